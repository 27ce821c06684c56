/*
 * Judges a file's line end counts against a target kind and words them for print, as plain text or
 * as a JSON object. Both printers test utf32() first and return early, so such text shows no
 * counts, and both leave the line end to the caller.
 */
#include "cli/line_end_report.h"

#include "cli/name_quoting.h"

namespace varnel::cli {

// Looks at the two other kinds and not at the target's own count, so a file without line ends
// passes for each target, while CRLF 3 and LF 1 fail for kCrLf.
bool AllOfKind(const LineEndCounts& c, TargetEnding target) {
  switch (target) {
    case TargetEnding::kLf: return c.crlf == 0 && c.cr == 0;
    case TargetEnding::kCrLf: return c.lf == 0 && c.cr == 0;
    case TargetEnding::kCr: return c.crlf == 0 && c.lf == 0;
  }
  return false;
}

std::string CountsLine(const std::string& file, const LineEndCounts& c) {
  if (c.utf32()) return QuoteName(file) + ": " + BomName(c.bom) + " BOM; not counted";
  std::string line = QuoteName(file) + ": first " + LineEndingName(c.first) + "; CRLF " + std::to_string(c.crlf) +
                     ", LF " + std::to_string(c.lf) + ", CR " + std::to_string(c.cr);
  if (c.mixed()) line += "; mixed";
  if (!c.final_line_end) line += "; no final line end";
  if (c.binary) line += "; binary";
  if (c.bom != Bom::kNone) line += std::string("; ") + BomName(c.bom) + " BOM";
  return line;
}

std::string JsonCountsLine(const std::string& file, const LineEndCounts& c) {
  auto flag = [](bool b) { return b ? "true" : "false"; };
  if (c.utf32()) {
    return "{\"file\":" + JsonName(file) +
           ",\"first\":null,\"crlf\":null,\"lf\":null,\"cr\":null,\"mixed\":null,\"final_line_end\":null,"
           "\"binary\":true,\"bom\":\"" + BomName(c.bom) + "\"}";
  }
  std::string line = "{\"file\":" + JsonName(file) + ",\"first\":\"" + LineEndingName(c.first) +
                     "\",\"crlf\":" + std::to_string(c.crlf) + ",\"lf\":" + std::to_string(c.lf) +
                     ",\"cr\":" + std::to_string(c.cr) + ",\"mixed\":" + flag(c.mixed()) +
                     ",\"final_line_end\":" + flag(c.final_line_end) + ",\"binary\":" + flag(c.binary) + ",\"bom\":";
  // A JSON null stands bare, so the quotes are added in the branch with a name.
  line += c.bom == Bom::kNone ? std::string("null") : "\"" + std::string(BomName(c.bom)) + "\"";
  return line + "}";
}

}  // namespace varnel::cli
