#include "cli/file_job.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "cli/file_check.h"
#include "cli/file_reading.h"
#include "cli/name_quoting.h"
#include "cli/unchanged_check.h"
#include "engine/detection.h"
#include "engine/text_units.h"

namespace varnel::cli {

namespace {

// The fixes of the lines themselves under a file's settings: its line
// ends, its trailing blanks and, with --fix-indent, its indentation.
LineFixes LineFixesFor(const CliOptions& settings, bool fix_indent) {
  LineFixes fixes;
  if (settings.target) fixes.line_end = LineEndingOf(*settings.target);
  fixes.trim_trailing = settings.line.trim_trailing;
  if (fix_indent) fixes.indent = settings.rules.indent;
  fixes.tab_width = settings.rules.tab_width;
  fixes.final_line_ends_go = settings.line.final_line_end == FinalLineEnd::kRemove;
  return fixes;
}

// The job takes the lines fixed in memory as its text: what is left to
// the conversion is the end of the text and its mark.
void TakeFixedLines(CliOptions& settings, ConversionJob& job, const std::string* whole, const std::string* fixed) {
  if (settings.target) settings.line.added_kind = LineEndingOf(*settings.target);
  settings.target.reset();
  settings.keep_line_ends = true;
  settings.line.trim_trailing = false;
  job.target.reset();
  job.whole = whole;
  job.fixed = fixed;
}

// editorconfig-checker-disable-file: EditorConfig asks nothing of the
// text, which is copied as it is (git's line ends aside).
void AskNothing(CliOptions& settings) {
  settings.target.reset();
  settings.keep_line_ends = true;
  settings.line = {};
  settings.charset_units.reset();
}

// Whether lines are fixed in memory: markers exempt some, or --fix-indent
// has indentation to rewrite.
bool FixesInMemory(const CliOptions& options, const CliOptions& settings, const std::optional<RuleFindings>& broken) {
  return broken &&
         (broken->exempt_lines > 0 || (options.fix_indent && broken->indent.found() && settings.rules.tab_width != 0));
}

}  // namespace

bool GuardsBinary(const CliOptions& options, const CliOptions& settings, bool git) {
  return !git &&
         (settings.target || settings.target_auto || settings.line.any() || settings.charset_units ||
          options.in_place) &&
         !options.binary;
}

ReadPlan PlanReading(const CliOptions& options, const CliOptions& settings, const PlanFacts& facts) {
  const bool guard = GuardsBinary(options, settings, facts.git);
  switch (facts.source) {
    case SourceKind::kStandardInput: return ReadPlan::kHandOver;
    case SourceKind::kNamed:
      // A copy to a name given, that nothing is asked of beforehand.
      if (!guard && !facts.git && !options.in_place && !options.keep_date && !settings.target_auto && !facts.walked &&
          options.output)
        return ReadPlan::kHandOver;
      return ReadPlan::kOpen;
    case SourceKind::kOther: return ReadPlan::kStream;
    case SourceKind::kRegular: break;
  }
  // The rules its lines keep, which format leaves, are read in the same
  // reading, so that its notes say what it left.
  if (facts.git || settings.target_auto || settings.rules.any() || settings.rules.markers) return ReadPlan::kCountWhole;
  const bool plain_target = settings.target && !settings.line.any() && !settings.charset_units;
  // Too large to keep, in place under a plain --to: read once by the parts.
  if (plain_target && options.in_place && facts.size > kKeptWhole) return ReadPlan::kParts;
  const bool to_kind = settings.target || settings.keep_line_ends;
  if (to_kind && options.in_place) return ReadPlan::kCountWhole;
  // The head is all the settings need: binary, and a mark they cannot keep.
  if (!plain_target && to_kind && guard) return ReadPlan::kCountHead;
  if (!settings.target && options.in_place) return ReadPlan::kAgainstItself;
  return guard ? ReadPlan::kHeadThenStream : ReadPlan::kStream;
}

FileJob::FileJob(const BatchContext& batch, Item& item)
    : batch_(batch),
      options_(batch.options),
      item_(item),
      shown_(item.name == "-" ? kStdinName : QuoteName(item.name)),
      settings_(batch.settings) {
  job_.options = &settings_;
  job_.jobs = batch.file_jobs;
  job_.source = item.name;
  job_.dest = item.dest;
  job_.replace = options_.force || options_.in_place;
  job_.in_place = item.in_place;
  job_.keep_times = options_.keep_date;
  if (batch.hold) job_.hold = &item.pending;
}

void FileJob::Run() {
  if (!TakeSettings()) return;
  job_.target = settings_.target;
  guard_ = GuardsBinary(options_, settings_, git_.has_value());
  job_.guard_binary = guard_;
  env_ = EnvFor(batch_, item_);
  const bool from_stdin = item_.name == "-";
  if (from_stdin) job_.source_fd = batch_.io.stdin_fd;
  if (PlanReading(options_, settings_, Facts(from_stdin ? SourceKind::kStandardInput : SourceKind::kNamed)) ==
      ReadPlan::kHandOver)
    return Convert(false);
  if (!Open()) return;
  if (!S_ISREG(info_.st_mode)) {
    if (options_.in_place) return Fail(item_, shown_ + ": not a regular file");
    if (git_) return Fail(item_, shown_ + ": --gitattributes needs a regular file");
    return Convert(false);
  }
  item_.bytes = static_cast<uint64_t>(info_.st_size);
  const ReadPlan plan = PlanReading(options_, settings_, Facts(SourceKind::kRegular));
  job_.parts_decide = plan == ReadPlan::kParts;
  // Where the batch reads the head before, binary is settled there, and
  // the conversion does not look again.
  job_.guard_binary = guard_ && (plan == ReadPlan::kStream || plan == ReadPlan::kParts);
  switch (plan) {
    case ReadPlan::kCountHead:
    case ReadPlan::kCountWhole: return CountThenConvert(plan);
    case ReadPlan::kHeadThenStream:
    case ReadPlan::kAgainstItself: return PeekThenConvert(plan);
    default: return Convert();
  }
}

bool FileJob::TakeSettings() {
  const bool from_stdin = item_.name == "-";
  if (options_.editorconfig) {
    if (from_stdin) return Fail(item_, shown_ + ": --editorconfig needs a file name"), false;
    const EditorConfigSettings setting = EditorConfigOf(batch_, item_);
    if (!setting.error.empty()) return Fail(item_, shown_ + ": " + setting.error), false;
    if (!setting.any() && !options_.gitattributes)
      return Note(batch_, item_, shown_ + ": no line property in .editorconfig: left as it is"), false;
    setting.ApplyTo(settings_);
  }
  if (options_.gitattributes) {
    if (from_stdin) return Fail(item_, shown_ + ": --gitattributes needs a file name"), false;
    git_ = GitLineEndsOf(batch_, item_);
    if (!git_->error.empty()) return Fail(item_, shown_ + ": " + git_->error), false;
  }
  return true;
}

PlanFacts FileJob::Facts(SourceKind source) const {
  return {.source = source, .size = item_.bytes, .walked = !item_.root.empty(), .git = git_.has_value()};
}

bool FileJob::Open() {
  // A copy under its default name goes into the folder the source is read
  // from, opened once for both.
  const bool beside = item_.root.empty() && !options_.in_place && !options_.output;
  // With --keep-date our own reading must not move the access time kept.
  // -i refuses what is no regular file: a FIFO must not hold it up. Any
  // other run waits for a FIFO's writer, as a shell's reading would.
  // A regular file reads the same with O_NONBLOCK, which stays.
  const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | (options_.in_place ? O_NONBLOCK : 0);
  // Taken before anything reads it: what a replacement may replace, and
  // the times --keep-date keeps.
  if (!OpenSource(batch_, item_, shown_, flags | (options_.keep_date ? O_NOATIME : 0), &opened_, &info_, beside))
    return false;
  job_.source_fd = opened_.fd.get();
  job_.found = info_;
  const int dir_fd = opened_.dir_fd();
  if (dir_fd < 0) return true;
  // The destination in the directory the walk found, not wherever its
  // path leads now.
  const size_t slash = item_.name.rfind('/');
  if (item_.dest.size() > slash + 1 && item_.dest.compare(0, slash + 1, item_.name, 0, slash + 1) == 0 &&
      item_.dest.find('/', slash + 1) == std::string::npos) {
    job_.dest_dir = dir_fd;
    job_.dest_name = item_.dest.substr(slash + 1);
    // The item keeps the directory until it is finished, held or not.
    if (opened_.own) {
      item_.own_dir = std::move(opened_.own);
      item_.dir = item_.own_dir.get();
    }
    job_.dest_dir_outlives_hold = true;
    job_.dest_dir_look = &opened_.dir->look();
  }
  return true;
}

void FileJob::CountThenConvert(ReadPlan plan) {
  const bool guard = guard_;
  const int fd = opened_.fd.get();
  // One reading tells both: binary, and whether anything would change.
  InputStream in(Reading(batch_, fd, item_));
  const bool keep = plan == ReadPlan::kCountWhole && item_.bytes <= kKeptWhole;
  std::optional<GitTextCounter> git_counter;
  if (git_) git_counter.emplace(git_->encoding);
  std::optional<LineRuleChecker> checker;
  std::optional<MarkerSpotter> spotter;
  if (settings_.rules.any()) {
    checker.emplace(settings_.rules);
  } else if (settings_.rules.markers) {
    spotter.emplace();
  }
  const Reach reach = plan == ReadPlan::kCountHead ? Reach::kHead : guard ? Reach::kUnlessBinary : Reach::kWhole;
  const LineEndCounts counts = CountSource(in, reach, keep ? &read_whole_ : nullptr,
                                           {.git = git_counter ? &*git_counter : nullptr,
                                            .rules = checker ? &*checker : nullptr,
                                            .markers = spotter ? &*spotter : nullptr});
  if (in.failed()) return Fail(item_, shown_ + ": read failed: " + Reason(in.error()));
  // Its block goes back for the conversion's streams to take.
  in.Close();
  if (keep && read_whole_.size() == counts.bytes && counts.bytes > 0) job_.whole = &read_whole_;
  if (counts.utf32()) return Skip(kSkippedUtf32Text);
  bool read_all = job_.whole != nullptr;  // read_whole_ holds the whole text
  if (spotter && spotter->found() && !(guard && counts.binary)) {
    // It may hold markers: read whole, and the lines' rules read.
    if (!read_all && !HoldWhole(item_, fd, shown_, &read_whole_)) return;
    read_all = true;
    checker.emplace(settings_.rules);
    checker->Add({reinterpret_cast<const uint8_t*>(read_whole_.data()), read_whole_.size()});
  }
  std::optional<RuleFindings> broken;
  if (git_) {
    if (checker) broken = checker->Finish();
    return ConvertUnderGit(counts, git_counter->Finish(), broken, read_all);
  }
  if (guard && counts.binary) return Skip(kSkippedBinaryText);
  if (checker) broken = checker->Finish();
  ConvertUnderSettings(counts, broken, read_all);
}

void FileJob::ConvertUnderGit(const LineEndCounts& counts, const GitTextStats& stats,
                              const std::optional<RuleFindings>& broken, bool read_all) {
  std::string note;
  bool binary = false;
  const Verdict verdict =
      JudgeWithGit(options_, *git_, stats, counts, settings_, &note, &binary, {}, broken ? &*broken : nullptr);
  if (!note.empty()) Note(batch_, item_, shown_ + ": " + note);
  if (binary) return Skip(kSkippedBinaryText);
  if (!verdict.error.empty()) return Fail(item_, verdict.Line(item_.name));
  if (!verdict.left.empty()) Note(batch_, item_, verdict.LeftLine(item_.name));
  bool changes = verdict.mended_by_format();
  if (broken && broken->whole_file_exempt) {
    // Git's line ends still count.
    AskNothing(settings_);
    changes = settings_.git_trip && !RoundTripFindings(*settings_.git_trip, stats, git_->rule).empty();
  } else if (FixesInMemory(options_, settings_, broken)) {
    // Lines the markers exempt from EditorConfig's fixes (its line ends
    // included), fixed here in memory; git's round trip then takes the
    // whole text.
    if (!read_all && !HoldWhole(item_, opened_.fd.get(), shown_, &read_whole_)) return;
    fixed_lines_ = FixLines(LineFixesFor(settings_, options_.fix_indent), read_whole_);
    changes = changes || fixed_lines_ != read_whole_;
    TakeFixedLines(settings_, job_, &read_whole_, &fixed_lines_);
  }
  job_.target = settings_.target;
  if (options_.in_place && !changes) return LeftAsItIs();
  Convert();
}

void FileJob::ConvertUnderSettings(const LineEndCounts& counts, const std::optional<RuleFindings>& broken,
                                   bool read_all) {
  const Verdict verdict = Judge(settings_, counts, {}, broken ? &*broken : nullptr);
  if (!verdict.error.empty()) return Fail(item_, verdict.Line(item_.name));
  const CliOptions judged = settings_;
  if (broken && broken->whole_file_exempt) {
    AskNothing(settings_);
    job_.target.reset();
    if (options_.in_place) return LeftAsItIs();
    return Convert();
  }
  if (settings_.charset_units && *settings_.charset_units != counts.units) {
    // The charset is left; every other property is still made what is
    // asked.
    settings_.charset_units.reset();
    if (counts.units != TextUnits::kBytes) settings_.line.utf8_mark = Utf8Mark::kLeave;
  }
  ResolveAutoTarget(settings_, counts);
  job_.target = settings_.target;
  if (FixesInMemory(options_, settings_, broken)) return FixThenConvert(counts, verdict, judged, read_all);
  if (!verdict.left.empty()) Note(batch_, item_, verdict.LeftLine(item_.name));
  if (options_.in_place && !verdict.mended_by_format()) return LeftAsItIs();
  Convert();
}

void FileJob::FixThenConvert(const LineEndCounts& counts, const Verdict& verdict, const CliOptions& judged,
                             bool read_all) {
  // Too large to have been kept: read whole now.
  if (!read_all && !HoldWhole(item_, opened_.fd.get(), shown_, &read_whole_)) return;
  fixed_lines_ = FixLines(LineFixesFor(settings_, options_.fix_indent), read_whole_);
  // What is left is told of the text as it will be.
  LineRuleChecker again(settings_.rules);
  again.Add({reinterpret_cast<const uint8_t*>(fixed_lines_.data()), fixed_lines_.size()});
  const RuleFindings left = again.Finish();
  const Verdict after = Judge(judged, counts, {}, &left);
  if (!after.left.empty()) Note(batch_, item_, after.LeftLine(item_.name));
  if (options_.in_place && !verdict.mended_by_format() && fixed_lines_ == read_whole_) return LeftAsItIs();
  TakeFixedLines(settings_, job_, &read_whole_, &fixed_lines_);
  Convert();
}

void FileJob::PeekThenConvert(ReadPlan plan) {
  const int fd = opened_.fd.get();
  const bool guard = guard_;
  // The head tells binary, and UTF-32, which no check below may take for
  // text it would leave as it is.
  uint8_t head[kBinaryWindow];
  ssize_t got;
  while ((got = ::pread(fd, head, guard ? sizeof head : 4, 0)) < 0 && errno == EINTR) {}
  if (got < 0) return Fail(item_, shown_ + ": read failed: " + Reason(errno));
  if (Utf32MarkOf({head, static_cast<size_t>(got)}) != Utf32Mark::kNone) return Skip(kSkippedUtf32Text);
  if (guard && LooksBinary({head, static_cast<size_t>(got)})) return Skip(kSkippedBinaryText);
  if (plan == ReadPlan::kAgainstItself) {
    // The conversion run against the file itself: it stops at the first
    // byte that would change.
    const UnchangedCheck same = ConvertsToItself(settings_, job_.target, fd, info_.st_size, Reading(batch_, fd, item_));
    if (same.result.fault == IoFault::kRead) return Fail(item_, shown_ + ": read failed: " + Reason(same.result.error));
    if (same.unchanged) {
      // The toggle found nothing to convert: said so.
      if (::lseek(fd, 0, SEEK_SET) == 0) {
        InputStream probe(MakeFdFile(fd, false));
        const std::string note = ToggleNote(settings_, ScanFirstLineEnd(probe));
        if (!probe.failed() && !note.empty()) Note(batch_, item_, shown_ + ": " + note);
      }
      return LeftAsItIs();
    }
  }
  Convert();
}

void FileJob::Convert(bool retry) {
  if (!retry) {
    item_.ok = RunConversionJob(job_, env_) && item_.ok;
    return;
  }
  int write_error = 0;
  job_.write_error = &write_error;
  item_.ok = RunConversionJob(job_, env_) && item_.ok;
  item_.out_of_space = write_error == ENOSPC || write_error == EDQUOT;
}

void FileJob::LeftAsItIs() {
  if (SavedAnewSince(opened_.fd.get(), opened_.dir_fd(), item_.name, info_))
    Fail(item_, QuoteName(item_.name) + kChangedMeanwhileText);
}

void FileJob::Skip(const char* why) {
  SkippedSource(why, item_.in_place, item_.name == "-" ? kStdinName : item_.name, env_);
}

}  // namespace varnel::cli
