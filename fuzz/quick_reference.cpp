#include "fuzz/quick_reference.h"

#include <algorithm>

#include "engine/reference_conversions.h"

namespace varnel::fuzz {

namespace {

template <typename Reading>
std::string Quick(const std::string& source, size_t filler, Reading reading) {
  filler = std::min(filler, source.size());
  if (filler < 2) return reading(source);
  return source.substr(0, filler - 1) + reading(source.substr(filler - 1));
}

}  // namespace

LineEnding QuickDetect(const std::string& source, size_t filler) {
  return reference::Detect(source.substr(std::min(filler, source.size())));
}

std::string QuickUnix(const std::string& source, size_t filler, LineEnding kind) {
  return Quick(source, filler, [kind](const std::string& s) { return reference::ConvertUnix(s, kind); });
}

std::string QuickMac(const std::string& source, size_t filler, LineEnding kind) {
  return Quick(source, filler, [kind](const std::string& s) { return reference::ConvertMac(s, kind); });
}

std::string QuickLayout(const std::string& source, size_t filler, const ConversionOptions& options,
                        LineEnding kind) {
  return Quick(source, filler,
               [&options, kind](const std::string& s) { return reference::ConvertLayout(s, options, kind); });
}

size_t DetectionEnd(const std::string& source, size_t filler) {
  const size_t size = source.size();
  for (size_t at = filler; at < size; ++at) {
    if (source[at] == '\n') return at + 1;
    if (source[at] == '\r') return std::min(at + 2, size);
  }
  return size;
}

}  // namespace varnel::fuzz
