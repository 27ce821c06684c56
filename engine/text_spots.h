#ifndef VARNEL_ENGINE_TEXT_SPOTS_H_
#define VARNEL_ENGINE_TEXT_SPOTS_H_

// Where a text first shows what its line-end counts say, as line and
// column: check names the place of each thing a file falls short in, so
// that an editor or a CI annotation can go there. Read only for a text
// that falls short, so one character at a time is enough.

#include <cstdint>
#include <span>

#include "engine/byte_stream.h"
#include "engine/text_head.h"
#include "engine/text_units.h"

namespace varnel {

// A place in a text: line and column from 1, a column counting characters
// (a UTF-8 sequence, or a UTF-16 code unit, as one; a byte order mark as
// none). Line 0: nowhere.
struct TextSpot {
  uint64_t line = 0;
  uint64_t column = 0;

  bool found() const { return line != 0; }
  bool operator==(const TextSpot&) const = default;
};

// The places of a text's first offences, by the counting rules of
// LineEndCounts (a CR before an LF is one CR LF).
struct TextSpots {
  TextSpot crlf, lf, cr;     // the first line end of each kind
  TextSpot trailing_blank;   // the first blank of the first blanks that end a line
  // The same of a line of blanks only between a lone CR and an LF (which
  // trimming leaves); trailing_blank is none of these.
  TextSpot cr_lf_blank;
  TextSpot last_line_end;    // the text's last line end
  TextSpot end;              // just past the last character
};

// The spots a reader asks for: once it has them, the rest of the text
// need not be read. end stands for end and last_line_end, which only the
// whole text tells.
struct WantedSpots {
  bool crlf = true, lf = true, cr = true;
  bool trailing_blank = true;
  bool cr_lf_blank = true;
  bool end = true;
};

// Finds the spots of a text handed over in pieces of any size.
class TextSpotFinder {
 public:
  TextSpotFinder() = default;
  explicit TextSpotFinder(WantedSpots wanted) : wanted_(wanted) {}
  void Add(std::span<const uint8_t> piece);
  TextSpots Finish();
  // Every wanted spot is found: what follows can change none of them.
  bool done() const { return done_; }

 private:
  // The units and the mark, from the head; its bytes fed.
  void Begin();
  void Feed(std::span<const uint8_t> bytes);
  // One unit as its class (CR, LF, blank, TAB or another), and whether it
  // begins a character.
  void Unit(uint8_t c, bool starts_character);
  // The line ends here, by an LF when lf: its trailing blanks are told.
  void EndOfLine(bool lf = false);
  // A line end of a kind whose first spot is first stands at at.
  void LineEnd(TextSpot& first, TextSpot at, bool lf = false);

  WantedSpots wanted_;
  bool done_ = false;
  TextSpots spots_;
  uint64_t line_ = 1;
  uint64_t column_ = 0;       // characters so far on this line
  uint64_t blanks_from_ = 0;  // the column of the blanks this line ends in so far; 0: none
  bool pending_cr_ = false;   // a CR waits for what follows it
  bool after_lone_cr_ = false;  // the line at hand follows a lone CR
  TextSpot cr_at_;
  TextHead head_;
  TextUnits units_ = TextUnits::kBytes;
  int uncounted_ = 0;  // the mark: a character not counted
  bool has_carry_ = false;  // UTF-16: the first byte of a unit still to come
  uint8_t carry_ = 0;
};

// Reads source until it has the wanted spots (by default to its end) and
// finds them. Leaves the stream open.
TextSpots FindTextSpots(InputStream& source, WantedSpots wanted = {});

}  // namespace varnel

#endif  // VARNEL_ENGINE_TEXT_SPOTS_H_
