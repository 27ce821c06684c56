#ifndef VARNEL_CLI_GIT_CONVERSION_H_
#define VARNEL_CLI_GIT_CONVERSION_H_

// What git's round trip (add, commit, check out) makes of a text's line
// ends: on the way in every CR directly before an LF goes, and on the way
// out, towards CR LF, every LF without a CR before it gets one; a CR of
// its own stays as it is. Under text=auto git first decides whether the
// text is text at all, from all of it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/finding.h"
#include "engine/byte_stream.h"
#include "engine/conversion_result.h"
#include "engine/text_spots.h"
#include "engine/text_units.h"

namespace varnel::cli {

struct GitLineEnds;

// What git looks at in a text, counted in its units.
struct GitTextStats {
  uint64_t nul = 0;
  uint64_t lone_cr = 0;  // CRs not before an LF
  uint64_t lone_lf = 0;  // LFs not after a CR
  uint64_t crlf = 0;
  uint64_t cr_before_crlf = 0;  // CRs directly before a CR LF
  // Bytes of the text as UTF-8 that git counts as printable or not.
  uint64_t printable = 0;
  uint64_t nonprintable = 0;
  TextUnits units = TextUnits::kBytes;
  bool mark = false;  // it starts with a UTF-16 byte order mark (of units, where they are UTF-16)
  // Where the first of each stands (a CR before a CR LF: that CR).
  TextSpot first_lone_lf, first_crlf, first_cr_before_crlf;
};

// Counts a text handed over in pieces. With units UTF-16 the text is
// counted in those code units, a byte order mark first left out, and each
// unit's printable bytes are those of its UTF-8 form, as git counts a
// text it has turned from its working-tree-encoding into UTF-8.
class GitTextCounter {
 public:
  // For a file of this working-tree-encoding (empty: none), whose units
  // its first piece tells.
  explicit GitTextCounter(std::string encoding) : encoding_(std::move(encoding)) {}
  void Add(std::span<const uint8_t> piece);
  GitTextStats Finish();

 private:
  void Unit(uint32_t u);
  // Bytes from after the first two: whole lines counted a vector at a
  // time, the rest unit by unit.
  void AddBytes(const uint8_t* p, const uint8_t* end);
  // Whole lines, from a place where no CR waits to just after an LF.
  void AddLines(const uint8_t* p, const uint8_t* end);
  void AddUnitByUnit(const uint8_t* p, const uint8_t* end);
  // The place of the next unit on its line; a lone CR ends a line.
  TextSpot Here() const { return {line_, column_ + 1}; }
  void NewLine() {
    ++line_;
    column_ = 0;
  }
  std::string encoding_;
  uint64_t line_ = 1;
  uint64_t column_ = 0;  // characters so far on this line
  TextSpot cr_at_, cr_before_at_;  // the pending CRs' places
  bool decided_ = false;  // the units are known
  GitTextStats stats_;
  uint64_t seen_ = 0;      // bytes added
  uint8_t carry_ = 0;      // the first byte of a UTF-16 unit still to come
  int pending_cr_ = 0;     // CRs just before what comes next: 0, 1 or 2 (two or more)
  bool last_ctrl_z_ = false;
};

// Whether git's text=auto takes a text with these counts for binary: a
// NUL, a lone CR, or more than one unprintable byte in 128 printable ones
// (a Ctrl-Z last is not counted).
bool GitTakesForBinary(const GitTextStats& stats);

// The round trip one file gets, decided from its line ends and its text.
struct GitRoundTrip {
  bool crlf = false;                     // out towards CR LF, else LF
  TextUnits units = TextUnits::kBytes;  // UTF-16: in those code units
};

// What to do with one file under ends: the round trip, or nothing; a note
// says why a file is left where git's rule would damage it or cannot be
// followed (UTF-16 without a working-tree-encoding, an encoding that is
// not UTF-16 or UTF-8).
std::optional<GitRoundTrip> RoundTripOf(const GitLineEnds& ends, const GitTextStats& stats, std::string* note);

// The units a file of this working-tree-encoding is counted in, from its
// first bytes: UTF-16 for a UTF-16 encoding, else bytes.
TextUnits GitUnitsOf(const std::string& encoding, std::span<const uint8_t> head);

// What the round trip changes in a text with these counts, as check's
// findings at their first places ("LF line end, not CRLF (git: text
// eol=crlf)"); none where it changes nothing. rule: what decided it.
std::vector<Finding> RoundTripFindings(const GitRoundTrip& trip, const GitTextStats& stats, const std::string& rule);

// Writes the round trip of source into dest and closes both.
ConversionResult WriteRoundTrip(const GitRoundTrip& trip, InputStream& source, OutputStream& dest);

}  // namespace varnel::cli

#endif  // VARNEL_CLI_GIT_CONVERSION_H_
