#ifndef VARNEL_CLI_FILE_CHECK_H_
#define VARNEL_CLI_FILE_CHECK_H_

// check and detect on one file of a batch: one reading, as far as the
// verdict needs, and its lines.

#include <string>

#include "cli/batch_context.h"
#include "cli/format_verdict.h"
#include "cli/git_conversion.h"
#include "engine/line_end_counts.h"
#include "engine/line_rules.h"
#include "engine/text_spots.h"

namespace varnel::cli {

// check, or detect --counts, on item: its findings or counts as its lines.
void CountFile(const BatchContext& batch, Item& item);

// detect --gitattributes: the file's first line end (or its counts) and
// what git writes for it.
void DetectWithGit(const BatchContext& batch, Item& item);

// The verdict on a file read whole under git's line ends and, with
// --editorconfig, its other properties; puts the round trip into file_settings.
// Git's line ends win over end_of_line wherever the attributes or
// core.autocrlf decide them. *binary: EditorConfig's part alone is left,
// for a file that looks binary.
// EditorConfig's markers (in rules) exempt lines from its own findings
// only, never from git's.
Verdict JudgeWithGit(const CliOptions& options, const GitLineEnds& git, const GitTextStats& stats,
                     const LineEndCounts& counts, CliOptions& file_settings, std::string* note, bool* binary,
                     const TextSpots& spots = {}, const RuleFindings* rules = nullptr);

}  // namespace varnel::cli

#endif  // VARNEL_CLI_FILE_CHECK_H_
