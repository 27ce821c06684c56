#ifndef VARNEL_CLI_LINE_END_REPORT_H_
#define VARNEL_CLI_LINE_END_REPORT_H_

// The lines detect --counts and detect --json print for one file.

#include <string>

#include "engine/line_end_counts.h"
#include "engine/line_end_target.h"

namespace varnel::cli {

// True when every line end counted is of the target's kind (or there is
// none): converting to the target would change nothing.
bool AllOfKind(const LineEndCounts& counts, TargetEnding target);

// detect --counts: "FILE: first CRLF; CRLF 120, LF 0, CR 0" and "; mixed",
// "; no final line end", "; binary", "; UTF-8 BOM" where they apply;
// "FILE: UTF-32 LE BOM; not counted" for UTF-32 text.
std::string CountsLine(const std::string& file, const LineEndCounts& counts);

// detect --json: the same as one JSON object, without a line end (for
// UTF-32 text the counts null, "binary" true and "bom" "UTF-32 LE").
std::string JsonCountsLine(const std::string& file, const LineEndCounts& counts);

}  // namespace varnel::cli

#endif  // VARNEL_CLI_LINE_END_REPORT_H_
