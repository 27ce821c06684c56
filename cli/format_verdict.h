#ifndef VARNEL_CLI_FORMAT_VERDICT_H_
#define VARNEL_CLI_FORMAT_VERDICT_H_

// Whether format would change a file, told from one reading of it: check
// reports exactly these files, and format -i leaves every other one
// untouched, so the two cannot disagree.

#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "engine/line_end_counts.h"
#include "engine/line_end_target.h"

namespace varnel::cli {

// What one reading of a file says about it under the options.
struct Verdict {
  // What falls short, as check words it: "CRLF 12, LF 3", "no final line
  // end", "trailing blanks on 4 lines", "UTF-8 BOM", ...
  std::vector<std::string> shortfalls;
  // Set when the text cannot be made what is asked without transcoding
  // it (a UTF-8 mark for a UTF-16 text, a charset its mark contradicts):
  // check fails it, format refuses it.
  std::string error;

  bool falls_short() const { return !shortfalls.empty() || !error.empty(); }
  // "FILE: " and the shortfalls (or the error).
  std::string Line(const std::string& file) const;
};

// The verdict on a text with these counts under options: its --to (auto
// included), --mixed, --final-eol, --trim-trailing, --bom and the charset
// asked by EditorConfig. A format run with the same options rewrites the
// text exactly when the verdict falls short.
Verdict Judge(const CliOptions& options, const LineEndCounts& counts);

// --to auto: the most common kind of line end; a tie goes to the kind of
// the first line end. None for a text without line ends.
std::optional<TargetEnding> MostCommonEnding(const LineEndCounts& counts);

// Puts the kind --to auto means for a text with these counts into options:
// its target, or no change of line ends for a text without any.
void ResolveAutoTarget(CliOptions& options, const LineEndCounts& counts);

}  // namespace varnel::cli

#endif  // VARNEL_CLI_FORMAT_VERDICT_H_
