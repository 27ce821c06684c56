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

namespace {

// check, or detect --counts, on one file: its settings, one reading as far
// as the verdict needs, and its lines.
class FileCheck {
 public:
  FileCheck(const BatchContext& batch, Item& item)
      : batch_(batch), options_(batch.options), item_(item), from_stdin_(item.name == "-"), judged_(batch.settings) {}

  void Run() {
    if (!Open() || !TakeSettings()) return;
    if (options_.gitattributes && options_.command != Command::kDetect) {
      if (from_stdin_) return Fail(item_, shown() + ": --gitattributes needs a file name");
      return CheckAgainstGit(batch_, item_, fd_, shown(), judged_, editorconfig_speaks_);
    }
    if (!SearchOnlyByte()) return;
    Count();
  }

 private:
  // Worded only for a line that names it: most files pass.
  std::string shown() const { return from_stdin_ ? std::string(kStdinName) : QuoteName(item_.name); }
  bool Open() {
    if (!from_stdin_) {
      if (!OpenSource(batch_, item_, shown(), O_RDONLY | O_CLOEXEC | O_NOCTTY, &opened_, &info_, false,
                      " (add -r to walk it)"))
        return false;
      fd_ = opened_.fd.get();
      return true;
    }
    fd_ = batch_.io.stdin_fd;
    if (::fstat(fd_, &info_) != 0) return Fail(item_, shown() + ": " + Reason(errno)), false;
    if (S_ISDIR(info_.st_mode)) return Fail(item_, shown() + ": " + Reason(EISDIR) + " (add -r to walk it)"), false;
    return true;
  }
  // check --editorconfig: what the file's .editorconfig files ask; false
  // where nothing is, or they cannot be read.
  bool TakeSettings() {
    if (options_.command != Command::kCheck || !options_.editorconfig) return true;
    if (from_stdin_) return Fail(item_, shown() + ": --editorconfig needs a file name"), false;
    const EditorConfigSettings setting = EditorConfigOf(batch_, item_);
    item_.unjudged = !setting.error.empty();
    if (!setting.error.empty()) return Fail(item_, shown() + ": " + setting.error), false;
    if (!setting.any() && !options_.gitattributes) return false;  // nothing asked of it
    setting.ApplyTo(judged_);
    editorconfig_speaks_ = setting.any();
    return true;
  }
  // check --to lf (cr) asks only whether a CR (LF) is there; a regular
  // file that holds one is then read again and judged whole. False: the
  // search told.
  bool SearchOnlyByte() {
    const std::optional<uint8_t> wrong = OnlyByteThatFails(judged_);
    if (!wrong || from_stdin_ || !S_ISREG(info_.st_mode)) return true;
    InputStream look(SizedReading(fd_, info_));
    const ByteSearch search = SearchByte(look, *wrong, Guarded());
    if (look.failed()) return Fail(item_, shown() + ": read failed: " + Reason(look.error())), false;
    if (!search.units && search.binary && !options_.binary)
      return Note(batch_, item_, shown() + kSkippedBinaryText), false;
    if (!search.units && !search.found) return item_.bytes = search.bytes, false;
    if (::lseek(fd_, 0, SEEK_SET) != 0) return Fail(item_, shown() + ": read failed: " + Reason(errno)), false;
    return true;
  }
  bool Guarded() const { return options_.command == Command::kCheck && !options_.binary; }
  void Count();
  // The lines of a text that falls short, where its findings stand.
  void Report(const LineEndCounts& counts, const RuleFindings* rules, std::optional<TextSpotFinder>& finder);

  const BatchContext& batch_;
  const CliOptions& options_;
  Item& item_;
  const bool from_stdin_;
  OpenedItem opened_;
  int fd_ = -1;
  struct stat info_ {};
  CliOptions judged_;  // the file's own settings, judged
  bool editorconfig_speaks_ = false;
};

void FileCheck::Count() {
  const bool check = options_.command == Command::kCheck;
  InputStream in(SizedReading(fd_, info_));
  // Where check's findings stand is read again from a regular file that
  // falls short; what cannot be read again is looked at on the way.
  const bool rereadable = S_ISREG(info_.st_mode);
  std::optional<TextSpotFinder> finder;
  if (check && !rereadable) finder.emplace();
  // The lines' rules are read on the way; where only the markers may
  // speak, a quick look tells whether the text may hold any, and a file
  // that may is read again.
  std::optional<LineRuleChecker> checker;
  std::optional<MarkerSpotter> spotter;
  if (check && (judged_.rules.any() || (judged_.rules.markers && !rereadable))) {
    checker.emplace(judged_.rules);
  } else if (check && judged_.rules.markers) {
    spotter.emplace();
  }
  const LineEndCounts counts = CountSource(in, Guarded() ? Reach::kUnlessBinary : Reach::kWhole, nullptr,
                                           {.spots = finder ? &*finder : nullptr,
                                            .rules = checker ? &*checker : nullptr,
                                            .markers = spotter ? &*spotter : nullptr});
  if (in.failed()) return Fail(item_, shown() + ": read failed: " + Reason(in.error()));
  item_.bytes = counts.bytes;
  if (!check) {
    const std::string name = from_stdin_ ? "-" : item_.name;
    item_.messages.push_back({false, (options_.json ? JsonCountsLine(name, counts) : CountsLine(name, counts)) + "\n"});
    return;
  }
  if (counts.utf32()) return Note(batch_, item_, shown() + kSkippedUtf32Text);
  if (counts.binary && !options_.binary) return Note(batch_, item_, shown() + kSkippedBinaryText);
  if (spotter && spotter->found() && ::lseek(fd_, 0, SEEK_SET) == 0) {
    checker.emplace(judged_.rules);
    InputStream again(MakeFdFile(fd_, false));
    for (std::span<const uint8_t> block; !(block = again.Buffered()).empty(); again.Skip(block.size()))
      checker->Add(block);
    if (again.failed()) return Fail(item_, shown() + ": read failed: " + Reason(again.error()));
  }
  std::optional<RuleFindings> broken;
  if (checker) broken = checker->Finish();
  const RuleFindings* rules = broken ? &*broken : nullptr;
  if (!Judge(judged_, counts, {}, rules).falls_short()) return;
  Report(counts, rules, finder);
}

void FileCheck::Report(const LineEndCounts& counts, const RuleFindings* rules, std::optional<TextSpotFinder>& finder) {
  item_.ok = false;
  const std::string name = from_stdin_ ? "-" : item_.name;
  TextSpots spots;
  if (finder) {
    spots = finder->Finish();
  } else if (::lseek(fd_, 0, SEEK_SET) == 0) {
    InputStream again(MakeFdFile(fd_, false));
    spots = FindTextSpots(again, SpotsJudgeReads(judged_, counts));
  }
  const std::vector<Finding> findings = Judge(judged_, counts, spots, rules).Reported();
  if (options_.json) {
    item_.messages.push_back({false, FindingsJson(name, findings) + "\n"});
    return;
  }
  for (const Finding& f : findings) item_.messages.push_back({false, FindingLine(name, f) + "\n"});
}

}  // namespace

void CountFile(const BatchContext& batch, Item& item) { FileCheck(batch, item).Run(); }

void DetectWithGit(const BatchContext& batch, Item& item) {
  if (item.name == "-") return Fail(item, std::string(kStdinName) + ": --gitattributes needs a file name");
  const std::string shown = QuoteName(item.name);
  OpenedItem opened;
  struct stat info;
  if (!OpenSource(batch, item, shown, O_RDONLY | O_CLOEXEC | O_NOCTTY, &opened, &info)) return;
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
