#include "commands/default_name.h"

#include <cstddef>
#include <cstdint>

namespace varnel {

namespace {

bool IsContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// Length of the UTF-8 sequence a lead byte starts; 0 for a byte that
// starts none.
size_t SequenceLength(uint8_t lead) {
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

}  // namespace

std::string DefaultDestinationName(const std::string& source, char mark) {
  std::string name = source;
  const size_t n = name.size();
  if (n < 5 || name[n - 5] == '/') return name;
  const size_t at = n - 5;
  size_t first = at;
  size_t count = 1;
  // Look back at most three bytes for the lead byte of a well-formed
  // sequence that covers `at`; anything else is a lone byte.
  auto byte = [&](size_t i) { return static_cast<uint8_t>(name[i]); };
  size_t lead = at;
  while (lead > 0 && at - lead < 3 && IsContinuation(byte(lead))) --lead;
  size_t length = SequenceLength(byte(lead));
  if (length > 0 && lead + length > at && lead + length <= n) {
    bool whole = true;
    for (size_t i = lead + 1; i < lead + length; ++i) whole = whole && IsContinuation(byte(i));
    if (whole) {
      first = lead;
      count = length;
    }
  }
  name.replace(first, count, 1, mark);
  return name;
}

}  // namespace varnel
