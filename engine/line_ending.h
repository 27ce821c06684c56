#ifndef VARNEL_ENGINE_LINE_ENDING_H_
#define VARNEL_ENGINE_LINE_ENDING_H_

// The kinds of line end and the bytes that make them, named once for the
// whole engine.

#include <cstddef>
#include <cstdint>

namespace varnel {

// The convention of a source's first line end; it decides the direction of
// Convert Format and how Convert Layout pairs a CR.
enum LineEnding : int16_t {
  LE_NONE = -1,  // no CR or LF at all, or the source could not be opened
  LE_CRLF = 0,   // DOS: CR followed by LF
  LE_LF = 1,     // Unix: LF before any CR
  LE_CR = 2,     // Macintosh: CR followed by anything else, or last
};

inline constexpr uint8_t kCR = 0x0D;
inline constexpr uint8_t kLF = 0x0A;
inline constexpr uint8_t kBlank = 0x20;
inline constexpr uint8_t kTab = 0x09;

// "CRLF", "LF", "CR" or "none", as people read the kinds.
const char* LineEndingName(LineEnding kind);

// The kind of a source whose first line end starts at head[0]. head holds at
// least two bytes unless the input ends sooner.
inline LineEnding ClassifyLineEnd(const uint8_t* head, size_t size) {
  if (head[0] == kLF) return LE_LF;
  return size >= 2 && head[1] == kLF ? LE_CRLF : LE_CR;
}

}  // namespace varnel

#endif  // VARNEL_ENGINE_LINE_ENDING_H_
