/*
 * Runs the reference rules on only the tail of a padded text and puts the rest of the padding back
 * in front, while detection skips the padding altogether.
 */
#include "fuzz/quick_reference.h"

#include <algorithm>

#include "testing/reference_conversions.h"

namespace varnel::fuzz {

namespace {

template <typename Reading>
std::string Quick(std::string_view source, size_t filler, Reading reading) {
  filler = std::min(filler, source.size());
  // With no filler, `filler - 1` below would wrap round.
  if (filler < 2) return reading(std::string(source));
  // One filler byte stays as the ordinary byte before the text: "xxxx\n" with filler 4 is read as
  // "x\n", and three 'x' go back in front.
  const std::string tail = reading(std::string(source.substr(filler - 1)));
  std::string out;
  out.reserve(filler - 1 + tail.size());
  out.assign(filler - 1, kFiller);
  out += tail;
  return out;
}

}  // namespace

LineEnding QuickDetect(std::string_view source, size_t filler) {
  // A source cut by a read error can end inside the filler, and `substr` throws past the end.
  return reference::Detect(std::string(source.substr(std::min(filler, source.size()))));
}

std::string QuickUnix(std::string_view source, size_t filler, LineEnding kind) {
  return Quick(source, filler, [kind](const std::string& s) { return reference::ConvertUnix(s, kind); });
}

std::string QuickMac(std::string_view source, size_t filler, LineEnding kind) {
  return Quick(source, filler, [kind](const std::string& s) { return reference::ConvertMac(s, kind); });
}

std::string QuickLayout(std::string_view source, size_t filler, const ConversionOptions& options, LineEnding kind) {
  return Quick(source, filler,
               [&options, kind](const std::string& s) { return reference::ConvertLayout(s, options, kind); });
}

size_t DetectionEnd(std::string_view source, size_t filler) {
  const size_t size = source.size();
  for (size_t at = filler; at < size; ++at) {
    if (source[at] == '\n') return at + 1;
    // A CR as the last byte has no byte after it: "a\r" gives 2, not 3.
    if (source[at] == '\r') return std::min(at + 2, size);
  }
  return size;
}

}  // namespace varnel::fuzz
