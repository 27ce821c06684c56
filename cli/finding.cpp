/*
 * Writes a Finding as one line of text, or a file's findings as one JSON object; both leave out
 * the line count where it is 0, and neither ends in a newline.
 */
#include "cli/finding.h"

#include "cli/name_quoting.h"

namespace varnel::cli {

std::string FindingLine(const std::string& file, const Finding& f) {
  std::string line = QuoteName(file) + ":" + std::to_string(f.line) + ":" + std::to_string(f.column) + ": " + f.what;
  if (f.lines > 0) line += " (" + std::to_string(f.lines) + (f.lines == 1 ? " line)" : " lines)");
  return line;
}

std::string FindingsJson(const std::string& file, const std::vector<Finding>& findings) {
  std::string json = "{\"file\":" + JsonName(file) + ",\"findings\":[";
  for (size_t i = 0; i < findings.size(); ++i) {
    const Finding& f = findings[i];
    // The comma goes before every entry but the first, so an empty list gives "findings":[].
    json += (i ? ",{" : "{");
    json += "\"line\":" + std::to_string(f.line) + ",\"column\":" + std::to_string(f.column) +
            ",\"what\":" + JsonName(f.what);
    if (f.lines > 0) json += ",\"lines\":" + std::to_string(f.lines);
    json += "}";
  }
  return json + "]}";
}

}  // namespace varnel::cli
