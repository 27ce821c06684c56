#ifndef VARNEL_ENGINE_LINE_END_COUNTS_H_
#define VARNEL_ENGINE_LINE_END_COUNTS_H_

// What a text holds in line ends, its byte order mark and whether it looks
// binary, counted in one pass for detect and check.

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/byte_stream.h"
#include "engine/line_ending.h"
#include "engine/text_units.h"

namespace varnel {

// A text's bytes up to here decide whether it is binary: it is when they
// hold a NUL byte.
inline constexpr size_t kBinaryWindow = 8000;

// True when the first kBinaryWindow bytes of head hold a NUL byte and head
// does not start with a UTF-16 byte order mark (whose text is full of them;
// a UTF-32 mark is none).
bool LooksBinary(std::span<const uint8_t> head);

// The byte order mark a text starts with.
enum class Bom { kNone, kUtf8, kUtf16Le, kUtf16Be, kUtf32Le, kUtf32Be };

// "UTF-8", "UTF-16 LE", "UTF-16 BE", "UTF-32 LE" or "UTF-32 BE"; null for
// kNone.
const char* BomName(Bom bom);

// What a whole text holds in line ends. A CR followed by LF is one CR LF;
// a CR followed by anything else, or last, is a CR of its own. A text that
// starts with a UTF-16 mark is counted in code units (a CR is the unit
// 000D, a blank 0020), and an odd last byte is none: it stands after the
// text, where the line properties leave it.
struct LineEndCounts {
  uint64_t crlf = 0;
  uint64_t lf = 0;  // LFs not after a CR
  uint64_t cr = 0;  // CRs not before an LF
  LineEnding first = LE_NONE;
  bool final_line_end = true;  // the text ends with a line end, or is empty
  // Its last unit that is no blank or TAB is a line end, or there is none.
  bool final_line_end_past_blanks = true;
  // Lines whose last unit is a blank or TAB: before a line end, and the
  // last line without one.
  uint64_t blank_ended_lines = 0;
  // Of those, the lines of blanks only between a lone CR and an LF, which
  // trimming leaves (without them the two would read as one CR LF), and
  // how many of these come after the text's last unit that is neither a
  // blank nor a line end (they go with the line ends a removal takes).
  uint64_t cr_lf_blank_lines = 0;
  uint64_t cr_lf_blank_lines_at_end = 0;
  TextUnits units = TextUnits::kBytes;
  bool binary = false;
  Bom bom = Bom::kNone;
  uint64_t bytes = 0;

  // More than one kind of line end.
  bool mixed() const { return (crlf != 0) + (lf != 0) + (cr != 0) > 1; }
  // UTF-32 text, which is never converted: its counts are not taken (the
  // counting stops at its mark).
  bool utf32() const { return bom == Bom::kUtf32Le || bom == Bom::kUtf32Be; }
};

// Counts a text handed over in pieces of any size.
class LineEndCounter {
 public:
  void Add(std::span<const uint8_t> piece);
  // The counts of everything added; a CR last is counted here.
  LineEndCounts Finish();
  // What is added so far is known to be binary: a NUL byte in the window,
  // and no UTF-16 mark.
  bool KnownBinary() const { return counts_.binary && decided_ && counts_.units == TextUnits::kBytes; }
  // What is added so far starts with a UTF-32 mark: nothing more counts.
  bool KnownUtf32() const { return counts_.bytes >= 4 && Utf32MarkOf({head_, 4}) != Utf32Mark::kNone; }

 private:
  // What the line at hand holds so far.
  enum class Line { kEmpty, kBlanks, kSolid };
  void Note(LineEnding kind);
  void AddBytes(const uint8_t* p, size_t n);
  // The line at hand with p[0, n) more of it.
  Line Grown(const uint8_t* p, size_t n) const;
  // It ends here with p[0, n) its last units, by an LF or a CR.
  void EndLine(const uint8_t* p, size_t n, bool lf);
  void AddUnits(const uint8_t* p, size_t n);

  LineEndCounts counts_;
  uint8_t head_[4] = {};
  bool decided_ = false;     // the units are known (two bytes seen)
  bool pending_cr_ = false;  // the last unit added is a CR, not yet counted
  Line line_ = Line::kEmpty;
  bool after_lone_cr_ = false;  // the line at hand follows a lone CR
  uint8_t last_ = 0;         // the last unit added, as a class
  bool has_carry_ = false;   // UTF-16: the first byte of a unit still to come
  uint8_t carry_ = 0;
};

// Reads source to its end (or its first read error, which source.failed()
// then tells) and counts what it held. Leaves the stream open.
LineEndCounts CountLineEnds(InputStream& source);

// What a text read only as far as one question takes says: does it hold
// a byte? A text all LF or without line ends holds no CR, so check --to lf
// asks only that, at the speed of memchr, and counts only a text that
// holds one.
struct ByteSearch {
  bool found = false;   // the byte is there (read no further)
  bool binary = false;  // a NUL byte in the binary window, and no UTF-16 mark
  // A UTF-16 or UTF-32 mark: the text's bytes say nothing of its units,
  // and it is read no further than the mark.
  bool units = false;
  uint64_t bytes = 0;  // read to the end: the text's size
};

// Reads source until it finds byte (past the binary window, which is
// decided on the way), its end, or a read error (source.failed()). Under
// the guard (guarded) it stops as soon as the text is known to be binary.
// Leaves the stream open.
ByteSearch SearchByte(InputStream& source, uint8_t byte, bool guarded);

}  // namespace varnel

#endif  // VARNEL_ENGINE_LINE_END_COUNTS_H_
