#include "destination/default_name.h"

#include <cstddef>
#include <cstdint>

#include "destination/utf8_sequence.h"

namespace varnel {

namespace {

bool IsContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

std::string DefaultDestinationName(const std::string& source, char mark) {
  std::string name = source;
  const size_t n = name.size();
  if (n < 5 || name[n - 5] == '/') return name;
  const size_t at = n - 5;
  size_t first = at;
  size_t count = 1;
  // Look back at most three bytes for the lead byte of a valid sequence
  // that covers `at`; anything else is a lone byte.
  auto byte = [&](size_t i) { return static_cast<uint8_t>(name[i]); };
  size_t lead = at;
  while (lead > 0 && at - lead < 3 && IsContinuation(byte(lead))) --lead;
  const size_t length = Utf8SequenceAt(name, lead);
  if (length > 1 && lead + length > at) {
    first = lead;
    count = length;
  }
  name.replace(first, count, 1, mark);
  return name;
}

std::string DefaultNameBeside(const std::string& path, char mark) {
  const size_t leaf = path.rfind('/') + 1;  // 0 without a slash
  return path.substr(0, leaf) + DefaultDestinationName(path.substr(leaf), mark);
}

}  // namespace varnel
