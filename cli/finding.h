#ifndef VARNEL_CLI_FINDING_H_
#define VARNEL_CLI_FINDING_H_

// One thing check finds a file falling short in, at the place it first
// does: every property check looks at reports through this value, so that
// each is printed alike, as "FILE:LINE:COLUMN: what (N lines)" (the form
// editors and CI annotations read) or as JSON.

#include <cstdint>
#include <string>
#include <vector>

namespace varnel::cli {

struct Finding {
  // Line and column from 1; a column counts characters (a UTF-8 sequence
  // or a UTF-16 code unit as one).
  uint64_t line = 1;
  uint64_t column = 1;
  // What falls short there: "trailing blanks", "CRLF line end, not LF".
  std::string what;
  // The lines it holds for; 0 for what concerns the whole file (its
  // final line end, its byte order mark).
  uint64_t lines = 0;
};

// "FILE:LINE:COLUMN: what (N lines)", or without " (N lines)" for a
// whole-file finding; the name quoted as messages quote it.
std::string FindingLine(const std::string& file, const Finding& finding);

// check --json: {"file":FILE,"findings":[{"line":L,"column":C,"what":W,
// "lines":N},...]}, without a line end ("lines" only where it counts).
std::string FindingsJson(const std::string& file, const std::vector<Finding>& findings);

}  // namespace varnel::cli

#endif  // VARNEL_CLI_FINDING_H_
