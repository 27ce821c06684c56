#ifndef VARNEL_CLI_FORMAT_VERDICT_H_
#define VARNEL_CLI_FORMAT_VERDICT_H_

// Whether format would change a file, told from one reading of it: check
// reports exactly these files, and format -i leaves every other one
// untouched, so the two cannot disagree.

#include <optional>
#include <string>
#include <vector>

#include "cli/finding.h"
#include "cli/options.h"
#include "engine/line_end_counts.h"
#include "engine/line_end_target.h"
#include "engine/line_rules.h"
#include "engine/text_spots.h"

namespace varnel::cli {

// What one reading of a file says about it under the options.
struct Verdict {
  // What falls short, as check words it ("CRLF line end, not LF",
  // "no final line end", "trailing blanks", "UTF-8 BOM", ...), each where
  // it first does.
  std::vector<Finding> findings;
  // Set when the text cannot be made what is asked without transcoding
  // it (a UTF-8 mark for a UTF-16 text, a charset its mark contradicts):
  // check fails it, format refuses it.
  std::string error;
  // What the text falls short in that format cannot mend and leaves, each
  // where it first does: a charset its mark contradicts, bytes that are no
  // UTF-8, indentation, long lines. Every other property is judged all
  // the same.
  std::vector<Finding> left;

  bool falls_short() const { return !findings.empty() || !error.empty() || !left.empty(); }
  // What format would change.
  bool mended_by_format() const { return !findings.empty(); }
  // "FILE: left as it is: " and what is left, joined by semicolons.
  std::string LeftLine(const std::string& file) const;
  // "FILE: " and the error (or what falls short, joined by commas).
  std::string Line(const std::string& file) const;
  // check's findings: the error first, at the file's start, then what is
  // left, then the rest.
  std::vector<Finding> Reported() const;
};

// The verdict on a text with these counts under options: its --to (auto
// included), --mixed, --final-eol, --trim-trailing, --bom and the charset
// asked by EditorConfig, and the rules its lines broke (rules: what a
// LineRuleChecker under options.rules found in the same text). A format
// run with the same options rewrites the text exactly when the verdict
// has findings. The findings stand at the spots of the same text; at 1:1
// where spots has none.
Verdict Judge(const CliOptions& options, const LineEndCounts& counts, const TextSpots& spots = {},
              const RuleFindings* rules = nullptr);

// The spots Judge reads for a text with these counts under options: a
// reader of the text may stop once it has them.
WantedSpots SpotsJudgeReads(const CliOptions& options, const LineEndCounts& counts);

// --to auto: the most common kind of line end; a tie goes to the kind of
// the first line end. None for a text without line ends.
std::optional<TargetEnding> MostCommonEnding(const LineEndCounts& counts);

// Puts the kind --to auto means for a text with these counts into options:
// its target, or no change of line ends for a text without any.
void ResolveAutoTarget(CliOptions& options, const LineEndCounts& counts);

}  // namespace varnel::cli

#endif  // VARNEL_CLI_FORMAT_VERDICT_H_
