#ifndef VARNEL_BENCH_PROSE_TEXT_H_
#define VARNEL_BENCH_PROSE_TEXT_H_

// Hard-wrapped prose of any size and line end, the same bytes every time,
// so that the benchmarks convert text like people's.

#include <cstdint>
#include <string>

namespace varnel::bench {

// The line end a generated text uses; kNone writes a blank in its place, so
// that detection has to scan the whole file.
enum class TextEnding { kCrLf, kLf, kCr, kNone };

// Parses "crlf", "lf", "cr" or "none"; false for anything else.
bool ParseTextEnding(const std::string& name, TextEnding* ending);

// Writes `size` bytes of hard-wrapped prose to path: lines of up to 72
// columns, paragraphs of 2 to 12 lines parted by an empty line, some
// paragraphs indented by blanks or a TAB, now and then two blanks after a
// full stop. The same size and ending give the same bytes every time.
// Returns false with a message in *error when the file cannot be written.
bool WriteProseText(const std::string& path, uint64_t size, TextEnding ending, std::string* error);

}  // namespace varnel::bench

#endif  // VARNEL_BENCH_PROSE_TEXT_H_
