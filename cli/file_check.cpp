#include "cli/file_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <span>
#include <vector>

#include "cli/file_reading.h"
#include "cli/finding.h"
#include "cli/line_end_report.h"
#include "cli/name_quoting.h"
#include "engine/line_end_counts.h"
#include "engine/line_rules.h"
#include "engine/text_spots.h"

namespace varnel::cli {

namespace {

// The one byte whose presence fails a text under options, when nothing
// else asked can: a CR under a plain check --to lf, an LF under --to cr.
std::optional<uint8_t> OnlyByteThatFails(const CliOptions& options) {
  if (options.command != Command::kCheck || !options.target || options.target_auto || options.mixed ||
      options.line.any() || options.charset_units)
    return std::nullopt;
  if (*options.target == TargetEnding::kLf) return kCR;
  if (*options.target == TargetEnding::kCr) return kLF;
  return std::nullopt;
}

// check --gitattributes (with or without --editorconfig) on the file
// open as fd, whose own settings are judged.
void CheckAgainstGit(const BatchContext& batch, Item& item, int fd, const std::string& shown, CliOptions& judged,
                     bool editorconfig_speaks) {
  const GitLineEnds git = GitLineEndsOf(batch, item);
  if (!git.error.empty()) {
    item.unjudged = true;
    return Fail(item, shown + ": " + git.error);
  }
  // Nothing asked of it: git says nothing of its line ends or leaves them
  // (-text, binary), and EditorConfig says nothing.
  const bool git_leaves = git.kind == GitLineEnds::Kind::kLeave;
  if ((!git.decided || git_leaves) && !editorconfig_speaks) return;
  InputStream in(MakeFdFile(fd, false));
  GitTextCounter counter(git.encoding);
  // EditorConfig's findings need their places, found on the same reading.
  std::optional<TextSpotFinder> finder;
  if (editorconfig_speaks) finder.emplace();
  std::optional<LineRuleChecker> checker;
  if (editorconfig_speaks && (judged.rules.any() || judged.rules.markers)) checker.emplace(judged.rules);
  const LineEndCounts counts =
      CountSource(in, Reach::kWhole, nullptr,
                  {.spots = finder ? &*finder : nullptr,
                   .git = git_leaves ? nullptr : &counter,  // git's text decision unasked
                   .rules = checker ? &*checker : nullptr});
  if (in.failed()) return Fail(item, shown + ": read failed: " + Reason(in.error()));
  item.bytes = counts.bytes;
  if (counts.utf32()) return Note(batch, item, shown + kSkippedUtf32Text);
  std::optional<RuleFindings> broken;
  if (checker) broken = checker->Finish();
  std::string note;
  bool binary = false;
  const Verdict verdict = JudgeWithGit(batch.options, git, counter.Finish(), counts, judged, &note, &binary,
                                       finder ? finder->Finish() : TextSpots{}, broken ? &*broken : nullptr);
  if (!note.empty()) Note(batch, item, shown + ": " + note);
  if (binary) return Note(batch, item, shown + kSkippedBinaryText);
  if (!verdict.falls_short()) return;
  item.ok = false;
  const std::vector<Finding> findings = verdict.Reported();
  if (batch.options.json) {
    item.messages.push_back({false, FindingsJson(item.name, findings) + "\n"});
    return;
  }
  for (const Finding& f : findings) item.messages.push_back({false, FindingLine(item.name, f) + "\n"});
}

}  // namespace

Verdict JudgeWithGit(const CliOptions& options, const GitLineEnds& git, const GitTextStats& stats,
                     const LineEndCounts& counts, CliOptions& file_settings, std::string* note, bool* binary,
                     const TextSpots& spots, const RuleFindings* rules) {
  Verdict v;
  if (git.decided || !options.editorconfig) {
    file_settings.target.reset();
    file_settings.keep_line_ends = true;
  }
  file_settings.git_trip = RoundTripOf(git, stats, note);
  const bool others =
      file_settings.target || file_settings.line.any() || file_settings.charset_units || file_settings.rules.any();
  if (!file_settings.git_trip && counts.binary && !options.binary) {
    *binary = others;
    return v;
  }
  if (others) v = Judge(file_settings, counts, spots, rules);
  if (file_settings.git_trip) {
    const std::vector<Finding> trip = RoundTripFindings(*file_settings.git_trip, stats, git.rule);
    v.findings.insert(v.findings.begin(), trip.begin(), trip.end());
  }
  return v;
}

void CountFile(const BatchContext& batch, Item& item) {
  const bool from_stdin = item.name == "-";
  // Worded only for a line that names it: most files pass.
  auto shown = [&] { return from_stdin ? std::string(kStdinName) : QuoteName(item.name); };
  OpenedItem opened;
  if (!from_stdin) opened = OpenItem(item, O_RDONLY | O_CLOEXEC | O_NOCTTY | NoFollow(batch));
  const int fd = from_stdin ? batch.io.stdin_fd : opened.fd.get();
  if (fd < 0) return Unopened(batch, item, shown());
  struct stat info;
  if (::fstat(fd, &info) != 0) return Fail(item, shown() + ": " + Reason(errno));
  if (S_ISDIR(info.st_mode)) return Fail(item, shown() + ": " + Reason(EISDIR) + " (add -r to walk it)");

  CliOptions judged = batch.settings;
  bool editorconfig_speaks = false;
  if (batch.options.command == Command::kCheck && batch.options.editorconfig) {
    if (from_stdin) return Fail(item, shown() + ": --editorconfig needs a file name");
    const EditorConfigSettings setting = EditorConfigOf(batch, item);
    item.unjudged = !setting.error.empty();
    if (!setting.error.empty()) return Fail(item, shown() + ": " + setting.error);
    if (!setting.any() && !batch.options.gitattributes) return;  // nothing asked of it
    setting.ApplyTo(judged);
    editorconfig_speaks = setting.any();
  }
  if (batch.options.gitattributes && batch.options.command != Command::kDetect) {
    if (from_stdin) return Fail(item, shown() + ": --gitattributes needs a file name");
    return CheckAgainstGit(batch, item, fd, shown(), judged, editorconfig_speaks);
  }

  const bool guarded = batch.options.command == Command::kCheck && !batch.options.binary;
  // check --to lf (cr) asks only whether a CR (LF) is there; a regular
  // file that holds one is then read again and judged whole.
  if (const std::optional<uint8_t> wrong = OnlyByteThatFails(judged); wrong && !from_stdin && S_ISREG(info.st_mode)) {
    InputStream look(SizedReading(fd, info));
    const ByteSearch search = SearchByte(look, *wrong, guarded);
    if (look.failed()) return Fail(item, shown() + ": read failed: " + Reason(look.error()));
    if (!search.units && search.binary && !batch.options.binary)
      return Note(batch, item, shown() + kSkippedBinaryText);
    if (!search.units && !search.found) {
      item.bytes = search.bytes;
      return;
    }
    if (::lseek(fd, 0, SEEK_SET) != 0) return Fail(item, shown() + ": read failed: " + Reason(errno));
  }
  InputStream in(SizedReading(fd, info));
  // Where check's findings stand is read again from a regular file that
  // falls short; what cannot be read again is looked at on the way.
  const bool rereadable = S_ISREG(info.st_mode);
  std::optional<TextSpotFinder> finder;
  if (batch.options.command == Command::kCheck && !rereadable) finder.emplace();
  // The lines' rules are read on the way; where only the markers may
  // speak, a quick look tells whether the text may hold any, and a file
  // that may is read again.
  std::optional<LineRuleChecker> checker;
  std::optional<MarkerSpotter> spotter;
  if (batch.options.command == Command::kCheck && (judged.rules.any() || (judged.rules.markers && !rereadable))) {
    checker.emplace(judged.rules);
  } else if (batch.options.command == Command::kCheck && judged.rules.markers) {
    spotter.emplace();
  }
  const LineEndCounts counts = CountSource(in, guarded ? Reach::kUnlessBinary : Reach::kWhole, nullptr,
                                           {.spots = finder ? &*finder : nullptr,
                                            .rules = checker ? &*checker : nullptr,
                                            .markers = spotter ? &*spotter : nullptr});
  if (in.failed()) return Fail(item, shown() + ": read failed: " + Reason(in.error()));
  item.bytes = counts.bytes;
  const std::string name = from_stdin ? "-" : item.name;

  if (batch.options.command == Command::kDetect) {
    item.messages.push_back(
        {false, (batch.options.json ? JsonCountsLine(name, counts) : CountsLine(name, counts)) + "\n"});
    return;
  }
  if (counts.utf32()) return Note(batch, item, shown() + kSkippedUtf32Text);
  if (counts.binary && !batch.options.binary) return Note(batch, item, shown() + kSkippedBinaryText);
  std::optional<RuleFindings> broken;
  if (spotter && spotter->found() && ::lseek(fd, 0, SEEK_SET) == 0) {
    checker.emplace(judged.rules);
    InputStream again(MakeFdFile(fd, false));
    for (std::span<const uint8_t> block; !(block = again.Buffered()).empty(); again.Skip(block.size()))
      checker->Add(block);
    if (again.failed()) return Fail(item, shown() + ": read failed: " + Reason(again.error()));
  }
  if (checker) broken = checker->Finish();
  const RuleFindings* rules = broken ? &*broken : nullptr;
  if (!Judge(judged, counts, {}, rules).falls_short()) return;
  item.ok = false;
  TextSpots spots;
  if (finder) {
    spots = finder->Finish();
  } else if (::lseek(fd, 0, SEEK_SET) == 0) {
    InputStream again(MakeFdFile(fd, false));
    spots = FindTextSpots(again, SpotsJudgeReads(judged, counts));
  }
  const std::vector<Finding> findings = Judge(judged, counts, spots, rules).Reported();
  if (batch.options.json) {
    item.messages.push_back({false, FindingsJson(name, findings) + "\n"});
    return;
  }
  for (const Finding& f : findings) item.messages.push_back({false, FindingLine(name, f) + "\n"});
}

void DetectWithGit(const BatchContext& batch, Item& item) {
  if (item.name == "-") return Fail(item, std::string(kStdinName) + ": --gitattributes needs a file name");
  const std::string shown = QuoteName(item.name);
  const OpenedItem opened = OpenItem(item, O_RDONLY | O_CLOEXEC | O_NOCTTY | NoFollow(batch));
  if (!opened.fd.valid()) return Unopened(batch, item, shown);
  struct stat info;
  if (::fstat(opened.fd.get(), &info) != 0) return Fail(item, shown + ": " + Reason(errno));
  if (S_ISDIR(info.st_mode)) return Fail(item, shown + ": " + Reason(EISDIR));
  const GitLineEnds git = GitLineEndsOf(batch, item);
  if (!git.error.empty()) return Fail(item, shown + ": " + git.error);
  InputStream in(MakeFdFile(opened.fd.get(), false));
  GitTextCounter counter(git.encoding);
  const LineEndCounts counts = CountSource(in, Reach::kWhole, nullptr, {.git = &counter});
  if (in.failed()) return Fail(item, shown + ": read failed: " + Reason(in.error()));
  item.bytes = counts.bytes;
  std::string note;
  const std::optional<GitRoundTrip> trip = RoundTripOf(git, counter.Finish(), &note);
  std::string says;
  if (trip) {
    says = std::string("git writes ") + (trip->crlf ? "CRLF" : "LF") + " (" + git.rule + ")";
  } else if (!note.empty()) {
    says = "git's rule not followed: " + note;
  } else {
    says = "git leaves it (" + git.rule + (git.kind == GitLineEnds::Kind::kAuto ? ": binary" : "") + ")";
  }
  const std::string head =
      batch.options.counts ? CountsLine(item.name, counts) : item.name + ": " + LineEndingName(counts.first);
  item.messages.push_back({false, head + "; " + says + "\n"});
}

}  // namespace varnel::cli
