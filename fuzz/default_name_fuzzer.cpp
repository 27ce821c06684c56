// The default destination name over arbitrary byte paths: only the byte five
// before the end gives way to the mark (or the whole UTF-8 character it
// belongs to), never a separator, nothing grows, and valid UTF-8 stays valid.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "destination/default_name.h"

namespace {

bool IsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// Strict UTF-8: shortest forms only, no surrogates, nothing past U+10FFFF.
bool IsValidUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    const uint8_t b = s[i];
    size_t length;
    uint32_t min, code;
    if (b < 0x80) {
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      length = 2, min = 0x80, code = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      length = 3, min = 0x800, code = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      length = 4, min = 0x10000, code = b & 0x07;
    } else {
      return false;
    }
    if (i + length > s.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const uint8_t c = s[i + k];
      if (!IsContinuation(c)) return false;
      code = code << 6 | (c & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

// One lead byte and the continuation bytes its form asks for, nothing else.
bool IsOneCharacter(const std::string& s) {
  const uint8_t lead = s[0];
  size_t length = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
  if (length != s.size()) return false;
  for (size_t k = 1; k < length; ++k)
    if (!IsContinuation(s[k])) return false;
  return true;
}

[[noreturn]] void Fail(const char* what, const std::string& source, const std::string& name) {
  std::fprintf(stderr, "default_name_fuzzer: %s\n  source %zu bytes, name %zu bytes\n", what, source.size(),
               name.size());
  __builtin_trap();
}

void Check(const std::string& source, char mark) {
  const std::string name = varnel::DefaultDestinationName(source, mark);
  const size_t n = source.size();
  if (n < 5 || source[n - 5] == '/') {
    if (name != source) Fail("a path too short for the rule changed", source, name);
    return;
  }
  if (name.size() > n) Fail("the name grew", source, name);
  // The removed bytes sit where the name and the source stop agreeing.
  const size_t removed = n - name.size() + 1;
  size_t first = 0;
  while (first < name.size() && name[first] == source[first]) ++first;
  // A mark that equals the byte it replaces agrees with it: the replaced
  // span then starts at or before the first difference.
  const size_t at = n - 5;
  const size_t start = removed == 1 ? at : first;
  if (start > at || start + removed <= at) Fail("the change misses the byte five before the end", source, name);
  if (name.compare(0, start, source, 0, start) != 0 || name[start] != mark ||
      name.compare(start + 1, std::string::npos, source, start + removed, std::string::npos) != 0)
    Fail("more than the one place changed", source, name);
  if (removed > 1 && !IsOneCharacter(source.substr(start, removed)))
    Fail("what gave way is no single UTF-8 character", source, name);
  if (IsValidUtf8(source) && !IsValidUtf8(name)) Fail("valid UTF-8 came out broken", source, name);
}

// varnel-cli's name: the folders of the path stay as they are, and the
// file's own name follows the rule above.
void CheckBeside(const std::string& source, char mark) {
  const std::string name = varnel::DefaultNameBeside(source, mark);
  const size_t leaf = source.rfind('/') + 1;
  if (name.compare(0, leaf, source, 0, leaf) != 0 || name.find('/', leaf) != std::string::npos)
    Fail("a folder of the path changed", source, name);
  if (name.substr(leaf) != varnel::DefaultDestinationName(source.substr(leaf), mark))
    Fail("the file's own name missed the rule", source, name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string source(reinterpret_cast<const char*>(data), size);
  Check(source, varnel::kFormatMark);
  Check(source, varnel::kLayoutMark);
  CheckBeside(source, varnel::kFormatMark);
  return 0;
}
