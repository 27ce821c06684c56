#ifndef VARNEL_ENGINE_LINE_RULES_H_
#define VARNEL_ENGINE_LINE_RULES_H_

// The rules a text's lines are checked against beside their ends: how they
// are indented, how long they are, whether the bytes are UTF-8; and the
// markers people leave in their files to exempt lines from such checks
// (editorconfig-checker-disable-line and its kin, in any comment syntax:
// the marker text is what counts). Read in one pass over pieces of any
// size, in the text's own units (bytes, or UTF-16 code units after a
// UTF-16 mark), keeping only the line at hand's state.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/line_ending.h"
#include "engine/text_head.h"
#include "engine/text_spots.h"
#include "engine/text_units.h"

namespace varnel {

struct LineRules {
  enum class Indent { kAny, kTabs, kSpaces };
  Indent indent = Indent::kAny;
  // With spaces: an indentation's width is a multiple of it; 0: any width.
  uint32_t indent_size = 0;
  // The columns a tab reaches to; with tabs, fewer spaces than this may
  // align after them. 0: not known (any spaces align; a line's length
  // counts a tab to the next multiple of 8).
  uint32_t tab_width = 0;
  // A line holds at most this many columns (a tab reaching to the next
  // multiple of its width); 0: any.
  uint64_t max_line_length = 0;
  // Every byte belongs to a UTF-8 sequence (a UTF-16 text is not judged).
  bool utf8 = false;
  // The markers exempt lines (from the indentation and the length: a
  // whole-file marker exempts the text from every rule).
  bool markers = false;

  bool any() const { return indent != Indent::kAny || max_line_length != 0 || utf8; }
};

// Where a rule is first broken, and on how many lines.
struct RuleOffence {
  TextSpot first;
  uint64_t lines = 0;
  bool found() const { return lines != 0; }
};

// How an indentation breaks its rule where it first does.
enum class IndentFault {
  kNone,
  kSpaces,  // spaces where tabs are asked (or as many as a tab after them)
  kTab,     // a tab where spaces are asked
  kWidth,   // spaces, but not a multiple of the indentation's size
};

// The line markers, as found in a line's text.
struct LineMarkers {
  bool disable_line = false;       // editorconfig-checker-disable-line
  bool disable_next_line = false;  // editorconfig-checker-disable-next-line
  bool disable_file = false;       // editorconfig-checker-disable-file
  bool disable = false;            // editorconfig-checker-disable: a region begins
  bool enable = false;             // editorconfig-checker-enable: it ends
};

// Which lines the markers exempt, a line at a time: the line with
// disable-line, the one after disable-next-line, and every line from one
// with disable to one with enable, both included; disable-file in the
// first line exempts them all.
class MarkedLines {
 public:
  // Whether the next line, holding markers, is exempt.
  bool Exempt(const LineMarkers& markers);
  bool whole_file() const { return whole_file_; }

 private:
  uint64_t line_ = 0;
  bool whole_file_ = false;
  bool in_region_ = false;
  bool next_ = false;
};

// The line ends and trailing blanks of the lines the markers leave to the
// checks, as LineEndCounts counts them over every line, with where each
// first stands; and how the text ends once those lines lost their trailing
// blanks.
struct KeptLines {
  uint64_t crlf = 0, lf = 0, cr = 0;
  TextSpot crlf_at, lf_at, cr_at;
  uint64_t blank_ended_lines = 0;
  TextSpot trailing_blank;  // none of the lines below
  // Of those, the lines of blanks only between a lone CR and an LF, and
  // those of them after the last character that is no blank.
  uint64_t cr_lf_blank_lines = 0, cr_lf_blank_lines_at_end = 0;
  TextSpot cr_lf_blank;
  bool final_line_end = true;              // the text ends with a line end, or is empty
  bool final_line_end_past_blanks = true;  // the same once those lines are trimmed
  TextSpot last_line_end, end;
};

struct RuleFindings {
  KeptLines kept;  // with markers
  RuleOffence indent;
  IndentFault indent_fault = IndentFault::kNone;  // of the first
  RuleOffence length;
  RuleOffence utf8;
  // The first line holds editorconfig-checker-disable-file.
  bool whole_file_exempt = false;
  uint64_t exempt_lines = 0;
};

class LineRuleChecker {
 public:
  explicit LineRuleChecker(const LineRules& rules) : rules_(rules) {}
  void Add(std::span<const uint8_t> piece);
  RuleFindings Finish();

 private:
  // The units and the mark, from the head; its bytes fed.
  void Begin();
  void Feed(std::span<const uint8_t> bytes);
  void Utf8Byte(uint8_t b);
  void Utf8Fault();
  void Unit(uint16_t u, bool starts_character);
  void Character(uint16_t u);
  // Character's steps: the indentation judged while the line is in it,
  // and the markers spotted as their last letter comes.
  void Indentation(uint16_t u);
  void Marker(uint16_t u);
  void EndLine(LineEnding kind);
  void Note(RuleOffence& offence, uint64_t column);

  LineRules rules_;
  RuleFindings found_;
  // The text.
  TextHead head_;
  TextUnits units_ = TextUnits::kBytes;
  int uncounted_ = 0;  // the mark: no character
  bool has_carry_ = false;
  uint8_t carry_ = 0;
  bool pending_cr_ = false;
  // UTF-8: continuation bytes still due, the range the next may take, and
  // the column of the sequence's first byte.
  int due_ = 0;
  uint8_t low_ = 0x80, high_ = 0xBF;
  uint64_t sequence_column_ = 0;
  // The line at hand.
  uint64_t line_ = 1;
  uint64_t column_ = 0;  // characters so far
  uint64_t width_ = 0;   // columns so far, tabs reaching to their stops
  bool in_indent_ = true;
  uint64_t spaces_ = 0;       // the spaces since the last tab of the indentation
  uint64_t spaces_from_ = 0;  // the column of the first of them
  uint64_t indent_at_ = 0;    // the column the line's indentation breaks its rule at; 0: it does not
  IndentFault fault_ = IndentFault::kNone;
  uint64_t long_at_ = 0;  // the column where the line grows too long; 0: it does not
  uint64_t blanks_from_ = 0;  // the column of the blanks the line ends in so far; 0: none
  bool other_ = false;        // the line holds a character that is no blank
  bool after_lone_cr_ = false;  // the line follows a lone CR
  uint64_t utf8_at_ = 0;  // the first column of a byte that is no UTF-8 on this line
  // The markers: the line's last characters, and what they held.
  char tail_[48] = {};
  uint64_t chars_ = 0;  // characters of the line put in tail_
  LineMarkers markers_;
  int plain_disables_ = 0;
  MarkedLines marked_;
};

// Whether a text handed over in pieces may hold a marker: its common
// start, in bytes or in either order of UTF-16. A quick look that spares
// the text without one the checker's reading.
class MarkerSpotter {
 public:
  void Add(std::span<const uint8_t> piece);
  bool found() const { return found_; }

 private:
  std::string tail_;  // the last bytes of the pieces so far, too few to hold the start
  bool found_ = false;
};

// The markers a line's text holds.
LineMarkers MarkersIn(std::span<const uint16_t> line);

// What format makes of each line the markers leave to it (every line
// without them): its line end of one kind, its trailing blanks gone, its
// indentation rewritten between tabs and spaces.
struct LineFixes {
  LineEnding line_end = LE_NONE;  // LE_NONE: each line end stays as it is
  bool trim_trailing = false;
  // The leading blanks become tabs (then fewer spaces than tab_width) or
  // spaces, by tab_width, the columns they reach kept; kAny, or no
  // tab_width: they stay. A line of blanks only keeps them.
  LineRules::Indent indent = LineRules::Indent::kAny;
  uint32_t tab_width = 0;
  bool markers = true;
  // Every line end at the very end goes afterwards: a line of blanks only
  // there loses them all the same, as its line end goes too.
  bool final_line_ends_go = false;
};

// The text with the fixes made, in its own units, its mark kept; a line
// the markers exempt stays exactly as it is, its line end included, and a
// text whose first line holds editorconfig-checker-disable-file stays whole.
std::string FixLines(const LineFixes& fixes, std::string_view text);

}  // namespace varnel

#endif  // VARNEL_ENGINE_LINE_RULES_H_
