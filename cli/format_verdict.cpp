/*
 * Judges one reading of a text against the options and words the outcome. Judge first looks for
 * the two requests that would need transcoding and returns them as an error; otherwise it collects
 * shortfalls in a fixed order: line ends, final line end, trailing blanks, UTF-8 mark.
 * Verdict::Line then puts either the error or the shortfalls behind the quoted file name.
 * MostCommonEnding serves both Judge and ResolveAutoTarget, so both take the same kind for --to
 * auto.
 */
#include "cli/format_verdict.h"

#include <algorithm>

#include "cli/line_end_report.h"
#include "cli/name_quoting.h"

namespace varnel::cli {

namespace {

// The kinds a text holds: "CRLF 12, LF 3".
std::string Kinds(const LineEndCounts& c) {
  std::string kinds;
  auto add = [&kinds](const char* name, uint64_t n) {
    // Kinds that do not occur are left out, so a text without line ends gives an empty string.
    if (n == 0) return;
    if (!kinds.empty()) kinds += ", ";
    kinds += std::string(name) + " " + std::to_string(n);
  };
  add("CRLF", c.crlf);
  add("LF", c.lf);
  add("CR", c.cr);
  return kinds;
}

const char* UnitsName(TextUnits units) {
  switch (units) {
    case TextUnits::kUtf16Le: return "a UTF-16 LE mark";
    case TextUnits::kUtf16Be: return "a UTF-16 BE mark";
    case TextUnits::kBytes: break;
  }
  return "no UTF-16 mark";
}

}  // namespace

// With CRLF 3, LF 3 and a first line end of LF the result is kLf, because the first kind reaches
// the maximum of 3.
std::optional<TargetEnding> MostCommonEnding(const LineEndCounts& c) {
  const uint64_t most = std::max({c.crlf, c.lf, c.cr});
  if (most == 0) return std::nullopt;
  const LineEnding tied_first = c.first;
  auto count_of = [&c](LineEnding kind) { return kind == LE_CRLF ? c.crlf : kind == LE_LF ? c.lf : c.cr; };
  if (tied_first != LE_NONE && count_of(tied_first) == most) {
    return tied_first == LE_CRLF ? TargetEnding::kCrLf : tied_first == LE_LF ? TargetEnding::kLf : TargetEnding::kCr;
  }
  // Reached when the first kind is not among the most common. With CR first but CR 1, CRLF 4 and
  // LF 4, this order settles the tie for CRLF.
  if (c.crlf == most) return TargetEnding::kCrLf;
  if (c.lf == most) return TargetEnding::kLf;
  return TargetEnding::kCr;
}

// Clears target_auto, so a second call changes nothing and the first text's kind stays.
void ResolveAutoTarget(CliOptions& options, const LineEndCounts& counts) {
  if (!options.target_auto) return;
  options.target_auto = false;
  options.target = MostCommonEnding(counts);
  if (!options.target) options.keep_line_ends = true;
}

Verdict Judge(const CliOptions& options, const LineEndCounts& c) {
  Verdict v;
  const LineProperties& line = options.line;
  if (options.charset_units && *options.charset_units != c.units) {
    v.error = std::string("charset ") + options.charset_name + " in .editorconfig, but " + UnitsName(c.units) +
              "; not transcoded";
    return v;
  }
  if (line.utf8_mark != Utf8Mark::kLeave && c.units != TextUnits::kBytes) {
    v.error = std::string(BomName(c.bom)) + " BOM: a UTF-8 byte order mark is not added or removed; not transcoded";
    return v;
  }

  std::optional<TargetEnding> target = options.target;
  if (options.target_auto) target = MostCommonEnding(c);
  // A target decides alone; --mixed counts only without one.
  const bool ends_short = target ? !AllOfKind(c, *target) : options.mixed && c.mixed();
  if (ends_short) v.shortfalls.push_back(Kinds(c));

  // Trimmed, a text ends where its last unit that is no blank stands.
  const bool ends_with_line_end = line.trim_trailing ? c.final_line_end_past_blanks : c.final_line_end;
  switch (line.final_line_end) {
    case FinalLineEnd::kAdd:
      if (!ends_with_line_end) v.shortfalls.push_back("no final line end");
      break;
    case FinalLineEnd::kRemove:
      if (c.bytes > 0 && ends_with_line_end) v.shortfalls.push_back("final line end");
      break;
    // Nothing was asked here, so a missing final line end alone does not fail the text.
    case FinalLineEnd::kLeave:
      // Told beside the line ends, as a hint.
      if (ends_short && !c.final_line_end) v.shortfalls.push_back("no final line end");
      break;
  }
  if (line.trim_trailing && c.blank_ended_lines > 0) {
    v.shortfalls.push_back("trailing blanks on " + std::to_string(c.blank_ended_lines) +
                           (c.blank_ended_lines == 1 ? " line" : " lines"));
  }
  // An empty text is not asked for a mark.
  if (line.utf8_mark == Utf8Mark::kAdd && c.bytes > 0 && c.bom != Bom::kUtf8) v.shortfalls.push_back("no UTF-8 BOM");
  if (line.utf8_mark == Utf8Mark::kRemove && c.bom == Bom::kUtf8) v.shortfalls.push_back("UTF-8 BOM");
  return v;
}

std::string Verdict::Line(const std::string& file) const {
  std::string line = QuoteName(file) + ": ";
  if (!error.empty()) return line + error;
  for (size_t i = 0; i < shortfalls.size(); ++i) line += (i ? ", " : "") + shortfalls[i];
  return line;
}

}  // namespace varnel::cli
