#include "cli/format_verdict.h"

#include <algorithm>

#include "cli/line_end_report.h"
#include "cli/name_quoting.h"

namespace varnel::cli {

namespace {

// The line ends of a kind and where the first stands.
struct KindSeen {
  const char* name;
  uint64_t count;
  TextSpot spot;
};

// The line ends of every kind but keep, the first of them where it stands:
// "CRLF" or "CRLF and CR", their number, their first spot.
struct Offending {
  std::string names;
  uint64_t count = 0;
  TextSpot spot;
};

bool Before(TextSpot a, TextSpot b) {
  if (!b.found()) return a.found();
  return a.found() && (a.line < b.line || (a.line == b.line && a.column < b.column));
}

Offending AllBut(const LineEndCounts& c, const TextSpots& spots, const char* keep) {
  const KindSeen kinds[] = {{"CRLF", c.crlf, spots.crlf}, {"LF", c.lf, spots.lf}, {"CR", c.cr, spots.cr}};
  Offending o;
  for (const KindSeen& k : kinds) {
    if (k.count == 0 || std::string(k.name) == keep) continue;
    o.names += (o.names.empty() ? "" : " and ") + std::string(k.name);
    o.count += k.count;
    if (Before(k.spot, o.spot)) o.spot = k.spot;
  }
  return o;
}

const char* TargetName(TargetEnding target) {
  switch (target) {
    case TargetEnding::kLf: return "LF";
    case TargetEnding::kCrLf: return "CRLF";
    case TargetEnding::kCr: return "CR";
  }
  return "";
}

// A finding at spot, at 1:1 where it was not found.
Finding At(TextSpot spot, std::string what, uint64_t lines = 0) {
  Finding f;
  if (spot.found()) {
    f.line = spot.line;
    f.column = spot.column;
  }
  f.what = std::move(what);
  f.lines = lines;
  return f;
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

namespace {

// The lines the markers exempt keep their line ends and blanks: only the
// others count.
void CountOnlyTheOthers(const KeptLines& k, LineEndCounts& c, TextSpots& spots) {
  c.crlf = k.crlf;
  c.lf = k.lf;
  c.cr = k.cr;
  c.blank_ended_lines = k.blank_ended_lines;
  c.cr_lf_blank_lines = k.cr_lf_blank_lines;
  c.cr_lf_blank_lines_at_end = k.cr_lf_blank_lines_at_end;
  c.final_line_end = k.final_line_end;
  c.final_line_end_past_blanks = k.final_line_end_past_blanks;
  spots.crlf = k.crlf_at;
  spots.lf = k.lf_at;
  spots.cr = k.cr_at;
  spots.trailing_blank = k.trailing_blank;
  spots.cr_lf_blank = k.cr_lf_blank;
  spots.last_line_end = k.last_line_end;
  spots.end = k.end;
}

// What the rules of lines found, which format leaves as it is.
void TellRulesLeft(const CliOptions& options, const RuleFindings& rules, Verdict& v) {
  if (rules.utf8.found())
    v.left.push_back(At(rules.utf8.first, "not UTF-8, as charset " + options.charset_name + " asks", rules.utf8.lines));
  if (rules.indent.found()) {
    std::string what = "indentation with spaces, not tabs";
    if (rules.indent_fault == IndentFault::kTab) what = "indentation with a tab, not spaces";
    if (rules.indent_fault == IndentFault::kWidth)
      what = "indentation not a multiple of " + std::to_string(options.rules.indent_size);
    v.left.push_back(At(rules.indent.first, what, rules.indent.lines));
  }
  if (rules.length.found())
    v.left.push_back(At(rules.length.first, "longer than " + std::to_string(options.rules.max_line_length) + " columns",
                        rules.length.lines));
}

// The line ends that are not the target's (or, with --mixed, not the
// first's).
void JudgeLineEnds(const CliOptions& options, const LineEndCounts& c, const TextSpots& spots, Verdict& v) {
  std::optional<TargetEnding> target = options.target;
  if (options.target_auto) target = MostCommonEnding(c);
  if (target && !AllOfKind(c, *target)) {
    const char* want = TargetName(*target);
    const Offending o = AllBut(c, spots, want);
    v.findings.push_back(
        At(o.spot, o.names + (o.names.find(' ') == std::string::npos ? " line end" : " line ends") + ", not " + want,
           o.count));
  } else if (!target && options.mixed && c.mixed()) {
    const char* first = LineEndingName(c.first);
    const Offending o = AllBut(c, spots, first);
    v.findings.push_back(At(o.spot,
                            o.names + (o.names.find(' ') == std::string::npos ? " line end" : " line ends") +
                                " in a file whose first is " + first,
                            o.count));
  }
}

// Trailing blanks. Lines of blanks between a lone CR and an LF keep them
// where the line ends stay as they are (ends_change false), but for those
// a removal takes with the line ends at the end.
void JudgeTrailingBlanks(const LineProperties& line, bool ends_change, const LineEndCounts& c, const TextSpots& spots,
                         Verdict& v) {
  const uint64_t kept =
      ends_change
          ? 0
          : c.cr_lf_blank_lines - (line.final_line_end == FinalLineEnd::kRemove ? c.cr_lf_blank_lines_at_end : 0);
  const uint64_t trimmed = c.blank_ended_lines - kept;
  const TextSpot first = kept < c.cr_lf_blank_lines && Before(spots.cr_lf_blank, spots.trailing_blank)
                             ? spots.cr_lf_blank
                             : spots.trailing_blank;
  if (trimmed > 0) v.findings.push_back(At(first, "trailing blanks", trimmed));
  if (kept > 0)
    v.left.push_back(
        At(spots.cr_lf_blank, "trailing blanks between a CR and an LF, which would join into one CR LF", kept));
}

// The final line end, trailing blanks and the UTF-8 mark; ends_change: the
// line ends are made one kind.
void JudgeProperties(const LineProperties& line, bool ends_change, const LineEndCounts& c, const TextSpots& spots,
                     Verdict& v) {
  // Trimmed, a text ends where its last unit that is no blank stands.
  const bool ends_with_line_end = line.trim_trailing ? c.final_line_end_past_blanks : c.final_line_end;
  if (line.final_line_end == FinalLineEnd::kAdd && !ends_with_line_end)
    v.findings.push_back(At(spots.end, "no final line end"));
  if (line.final_line_end == FinalLineEnd::kRemove && c.bytes > 0 && ends_with_line_end)
    v.findings.push_back(At(spots.last_line_end, "final line end"));
  if (line.trim_trailing) JudgeTrailingBlanks(line, ends_change, c, spots, v);
  if (line.utf8_mark == Utf8Mark::kAdd && c.bytes > 0 && c.bom != Bom::kUtf8)
    v.findings.push_back(At({1, 1}, "no UTF-8 BOM"));
  if (line.utf8_mark == Utf8Mark::kRemove && c.bom == Bom::kUtf8) v.findings.push_back(At({1, 1}, "UTF-8 BOM"));
}

}  // namespace

Verdict Judge(const CliOptions& options, const LineEndCounts& counts, const TextSpots& all_spots,
              const RuleFindings* rules) {
  Verdict v;
  // editorconfig-checker-disable-file: none of the rules' business.
  if (rules != nullptr && rules->whole_file_exempt) return v;
  LineEndCounts c = counts;
  TextSpots spots = all_spots;
  if (rules != nullptr && rules->exempt_lines > 0) CountOnlyTheOthers(rules->kept, c, spots);
  LineProperties line = options.line;
  if (options.charset_units && *options.charset_units != c.units) {
    // Left, and every other property judged: a UTF-16 text's mark is no
    // UTF-8 one, which is the charset's business.
    v.left.push_back(At({1, 1}, std::string("charset ") + options.charset_name + " in .editorconfig, but " +
                                    UnitsName(c.units) + "; not transcoded"));
    if (c.units != TextUnits::kBytes) line.utf8_mark = Utf8Mark::kLeave;
  }
  if (rules != nullptr) TellRulesLeft(options, *rules, v);
  if (line.utf8_mark != Utf8Mark::kLeave && c.units != TextUnits::kBytes) {
    v.error = std::string(BomName(c.bom)) + " BOM: a UTF-8 byte order mark is not added or removed; not transcoded";
    return v;
  }
  JudgeLineEnds(options, c, spots, v);
  const bool ends_change = options.target || (options.target_auto && MostCommonEnding(c));
  JudgeProperties(line, ends_change, c, spots, v);
  return v;
}

WantedSpots SpotsJudgeReads(const CliOptions& options, const LineEndCounts& counts) {
  WantedSpots wanted;
  wanted.crlf = counts.crlf > 0;
  wanted.lf = counts.lf > 0;
  wanted.cr = counts.cr > 0;
  wanted.trailing_blank = options.line.trim_trailing && counts.blank_ended_lines > counts.cr_lf_blank_lines;
  wanted.cr_lf_blank = options.line.trim_trailing && counts.cr_lf_blank_lines > 0;
  wanted.end = options.line.final_line_end != FinalLineEnd::kLeave;
  return wanted;
}

std::string Verdict::Line(const std::string& file) const {
  std::string line = QuoteName(file) + ": ";
  if (!error.empty()) return line + error;
  for (size_t i = 0; i < findings.size(); ++i) line += (i ? ", " : "") + findings[i].what;
  return line;
}

std::string Verdict::LeftLine(const std::string& file) const {
  std::string line = QuoteName(file) + ": left as it is: ";
  for (size_t i = 0; i < left.size(); ++i) line += (i ? "; " : "") + left[i].what;
  return line;
}

std::vector<Finding> Verdict::Reported() const {
  std::vector<Finding> reported;
  if (!error.empty()) reported.push_back(At({1, 1}, error));
  reported.insert(reported.end(), left.begin(), left.end());
  reported.insert(reported.end(), findings.begin(), findings.end());
  return reported;
}

}  // namespace varnel::cli
