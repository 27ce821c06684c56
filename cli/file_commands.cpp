#include "cli/file_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "cli/line_end_report.h"
#include "cli/parallel_file.h"
#include "cli/progress_bar.h"
#include "destination/conversion_road.h"
#include "destination/source_kind.h"
#include "destination/unique_fd.h"
#include "engine/conversion_settings.h"
#include "engine/detection.h"
#include "engine/format_conversion.h"
#include "engine/layout_conversion.h"
#include "engine/line_end_counts.h"
#include "engine/line_end_target.h"
#include "engine/line_properties.h"
#include "engine/text_units.h"

namespace varnel::cli {

namespace {

constexpr char kStdinName[] = "standard input";
constexpr char kStdoutName[] = "standard output";
constexpr char kTakenText[] = ": destination exists (use --force to replace it)";

std::string Reason(int error) { return std::strerror(error != 0 ? error : EIO); }

// What OpenInput returns for a symbolic link it passes over.
constexpr int kPassedOver = -2;

// Opens a SOURCE or FILE of the command line ("-": standard input), or
// takes open_fd where it is open already, and refuses a directory; reports
// and returns -1 on failure, or kPassedOver with a note for a link that
// env says not to follow. *owned holds what was opened here.
int OpenInput(const std::string& name, const RunEnv& env, UniqueFd* owned, struct stat* info, int open_fd = -1) {
  int fd = open_fd >= 0 ? open_fd : env.stdin_fd;
  if (open_fd < 0 && name != "-") {
    owned->reset(::open(name.c_str(), O_RDONLY | O_CLOEXEC | (env.no_follow ? O_NOFOLLOW : 0)));
    fd = owned->get();
    if (fd < 0 && errno == ELOOP && env.no_follow) {
      if (env.note) env.note(name + ": skipped: symbolic link");
      return kPassedOver;
    }
    if (fd < 0) {
      env.error(name + ": " + Reason(errno));
      return -1;
    }
  }
  const std::string shown = name == "-" ? kStdinName : name;
  if (::fstat(fd, info) != 0) {
    env.error(shown + ": " + Reason(errno));
    return -1;
  }
  if (S_ISDIR(info->st_mode)) {
    env.error(shown + ": " + Reason(EISDIR));
    return -1;
  }
  return fd;
}

// Holds back the first bytes of a source until kBinaryWindow of them (or
// all there are) show whether it is binary; a binary one fails the read
// before the engine has written anything.
class BinaryGuardFile : public BlockFile {
 public:
  BinaryGuardFile(std::unique_ptr<BlockFile> file, bool* binary) : file_(std::move(file)), binary_(binary) {}
  long ReadBlock(uint8_t* buffer, size_t n) override {
    if (!looked_) {
      looked_ = true;
      head_.resize(kBinaryWindow);
      size_t have = 0;
      while (have < head_.size()) {
        long got = file_->ReadBlock(head_.data() + have, head_.size() - have);
        if (got < 0) return got;
        if (got == 0) break;
        have += static_cast<size_t>(got);
      }
      head_.resize(have);
      // UTF-32 text is the engine's to refuse, with its own words.
      if (Utf32MarkOf(head_) == Utf32Mark::kNone && LooksBinary(head_)) {
        *binary_ = true;
        errno = ECANCELED;
        return -1;
      }
    }
    if (at_ < head_.size()) {
      const size_t take = std::min(n, head_.size() - at_);
      std::memcpy(buffer, head_.data() + at_, take);
      at_ += take;
      return static_cast<long>(take);
    }
    return file_->ReadBlock(buffer, n);
  }
  long WriteBlock(const uint8_t* data, size_t n) override { return file_->WriteBlock(data, n); }
  int Close() override { return file_->Close(); }

 private:
  std::unique_ptr<BlockFile> file_;
  bool* binary_;
  bool looked_ = false;
  std::vector<uint8_t> head_;
  size_t at_ = 0;
};

// The bytes the checks read already, read again from memory.
class ReadAlready : public BlockFile {
 public:
  explicit ReadAlready(const std::string& bytes) : bytes_(bytes) {}
  long ReadBlock(uint8_t* buffer, size_t n) override {
    const size_t take = std::min(n, bytes_.size() - at_);
    std::memcpy(buffer, bytes_.data() + at_, take);
    at_ += take;
    return static_cast<long>(take);
  }
  long WriteBlock(const uint8_t*, size_t) override {
    errno = EBADF;
    return -1;
  }
  int Close() override { return 0; }

 private:
  const std::string& bytes_;
  size_t at_ = 0;
};

// Tells the user what outcome came to, in one line; true when it is a
// success.
bool Reported(const ConversionOutcome& outcome, const std::string& source_name, const std::string& dest_name,
              const RunEnv& env);

}  // namespace

ConversionResult ConvertStreams(const CliOptions& options, std::optional<TargetEnding> target, InputStream& source,
                                OutputStream& dest, std::optional<LineEnding> kind) {
  // Git's round trip in a UTF-16 working-tree-encoding: in its code units,
  // the properties' stage included.
  if (options.git_trip && options.git_trip->units != TextUnits::kBytes) {
    CliOptions in_units = options;
    in_units.git_trip->units = TextUnits::kBytes;
    return ConvertInUnits(
        options.git_trip->units, source, dest,
        [&](InputStream& in, OutputStream& out) { return ConvertStreams(in_units, target, in, out, kind); },
        options.line.any() ? OddLastByte::kAfterText : OddLastByte::kInText);
  }
  const TextUnits units = PeekUnits(source);
  // The final line end, trailing blanks and the mark: a stage behind it,
  // in the text's units. A UTF-16 text's mark is no UTF-8 one to add or
  // remove (the callers refuse that first); an odd last byte is no unit and
  // stays after the text, where no property moves it: a final line end
  // goes before it, and once there stays (check's counts leave it out too).
  if (options.line.any()) {
    CliOptions bare = options;
    bare.line = {};
    LineProperties line = options.line;
    if (target) line.added_kind = LineEndingOf(*target);
    if (options.git_trip) line.added_kind = options.git_trip->crlf ? LE_CRLF : LE_LF;
    if (options.command == Command::kLayout) line.added_kind = LE_CRLF;  // the only kind it writes
    return ConvertWithProperties(
        line, source, dest,
        [&](InputStream& in, OutputStream& out) { return ConvertStreams(bare, target, in, out, kind); }, units);
  }
  if (options.git_trip) return WriteRoundTrip(*options.git_trip, source, dest);
  // Everything else, UTF-16 included, in the text's own units.
  if (target) return ConvertToEnding(*target, source, dest, nullptr, units);
  if (options.keep_line_ends) return CopyText(source, dest);
  if (options.command == Command::kLayout) {
    const ConversionOptions layout = LayoutOptionsOf(options);
    if (!kind) return ConvertLayoutDetecting(layout, source, dest, nullptr, units);
    return ConvertLayout(*kind, layout, source, dest, units);
  }
  // The head before the first line end is the same in every direction.
  const LineEnding detected = kind ? *kind : CopyToFirstLineEnd(source, dest, units);
  return ConvertFormat(detected, FormatPairOf(options), source, dest, units);
}

std::string ToggleNote(const CliOptions& options, LineEnding first) {
  if (options.command != Command::kFormat || options.target || options.target_auto || options.keep_line_ends ||
      options.editorconfig)
    return {};
  if (options.mac && first == LE_LF)
    return "first line end LF, not of the pair DOS and Macintosh: nothing to convert (--to names a kind)";
  if (!options.mac && first == LE_CR)
    return "first line end CR, not of the pair DOS and Unix: nothing to convert (--to names a kind)";
  return {};
}

namespace {

// One conversion job on the road: the source opened (or lent), the
// request built, and what the engine found told afterwards.
class ConversionRun {
 public:
  ConversionRun(const ConversionJob& job, const RunEnv& env)
      : job_(job),
        env_(env),
        options_(*job.options),
        source_name_(job.source == "-" ? kStdinName : job.source),
        to_stdout_(job.dest == "-"),
        dest_name_(to_stdout_ ? kStdoutName : job.dest) {}

  bool Run();

 private:
  // Opens the source or takes the one lent; false with *passed where that
  // told its outcome already (a link passed over is no failure).
  bool OpenSource(bool* passed);
  ConversionRequest Request();
  // The first line end of a regular file, read before the conversion.
  bool Prepare();
  std::unique_ptr<BlockFile> WrapSource(std::unique_ptr<BlockFile> file, uint64_t left);
  ConversionResult Engine(InputStream& in, OutputStream& out);
  std::optional<ConversionResult> FileEngine(int from, int to, uint64_t* read);
  // In place under a plain --to, a replacement that cannot even be begun
  // (a folder we may not write): one reading still tells a file that
  // needs none, as it does for a small file; true: told so.
  bool NeedsNone();
  bool Report(const ConversionOutcome& outcome);

  const ConversionJob& job_;
  const RunEnv& env_;
  const CliOptions& options_;
  const std::string source_name_;
  const bool to_stdout_;
  const std::string dest_name_;
  UniqueFd owned_;
  struct stat info_ {};
  int source_fd_ = -1;
  bool regular_file_ = false;
  std::optional<LineEnding> kind_;
  std::unique_ptr<ProgressBar> bar_;  // outlives the stream that reports to it
  bool binary_ = false;
  bool refused_ = false;  // a UTF-16 stream that --bom would have to transcode
  bool utf32_ = false;    // UTF-32 text, which nothing converts
  PartsVerdict verdict_ = PartsVerdict::kConverted;
};

bool ConversionRun::Run() {
  // The kind --to auto means follows from a reading of the whole file,
  // which the batch makes of regular files before the conversion.
  if (options_.target_auto && !job_.target) {
    env_.error(source_name_ + ": --to auto needs a regular file, read before it is converted");
    return false;
  }
  bool passed = false;
  if (!OpenSource(&passed)) return passed;
  // A named regular file is detected first and read again, as the desktop
  // commands do; standard input, pipes and files whose size is no length
  // (/proc, /sys) are converted in one pass.
  regular_file_ = job_.source != "-" && S_ISREG(info_.st_mode) && !SizeIsNoLength(source_fd_, info_);
  const ConversionOutcome outcome = RunConversion(Request());
  if (job_.write_error && (outcome.stage == RoadStage::kWrite || outcome.stage == RoadStage::kCommit))
    *job_.write_error = outcome.error;
  return Report(outcome);
}

bool ConversionRun::OpenSource(bool* passed) {
  source_fd_ = job_.source_fd;
  if (source_fd_ < 0) {
    source_fd_ = OpenInput(job_.source, env_, &owned_, &info_);
    *passed = source_fd_ == kPassedOver;
    return source_fd_ >= 0;
  }
  // A regular file is read from its start (from memory where the checks
  // kept its bytes); a pipe goes on where it is. Its status is the one
  // the batch took before the first reading.
  if (job_.found) info_ = *job_.found;
  if ((!job_.found && ::fstat(source_fd_, &info_) != 0) ||
      (S_ISREG(info_.st_mode) && !job_.whole && ::lseek(source_fd_, 0, SEEK_SET) != 0)) {
    env_.error(source_name_ + ": " + Reason(errno));
    return false;
  }
  return true;
}

ConversionRequest ConversionRun::Request() {
  ConversionRequest request;
  request.source = FileRef::Descriptor(source_fd_);
  request.destination =
      to_stdout_ ? FileRef::Descriptor(env_.stdout_fd)
      : job_.dest_dir >= 0
          ? (job_.dest_dir_outlives_hold ? FileRef::InOutlivingHold(job_.dest_dir, job_.dest_name, job_.dest_dir_look)
                                         : FileRef::In(job_.dest_dir, job_.dest_name, job_.dest_dir_look))
          : FileRef::Path(job_.dest);
  request.replace = job_.replace;
  request.in_place = job_.in_place;
  request.source_found = job_.found;
  // The batch's own look at the descriptor, which reads from its start
  // (set above), or from memory, all of it read already.
  if (job_.found && regular_file_) request.source_left = job_.whole ? 0 : static_cast<uint64_t>(info_.st_size);
  request.keep_times = job_.keep_times;
  request.hold = job_.hold;
  if (regular_file_ && !job_.target && !options_.git_trip) request.prepare = [this] { return Prepare(); };
  request.wrap_source = [this](std::unique_ptr<BlockFile> file, const struct stat&, uint64_t left) {
    return WrapSource(std::move(file), left);
  };
  request.engine = [this](InputStream& in, OutputStream& out) { return Engine(in, out); };
  // One large file: on several cores.
  request.file_engine = [this](int from, int to, uint64_t* read) { return FileEngine(from, to, read); };
  return request;
}

bool ConversionRun::Prepare() {
  InputStream probe(job_.whole ? std::make_unique<ReadAlready>(*job_.whole) : MakeFdFile(source_fd_, false));
  kind_ = ScanFirstLineEnd(probe);
  if (probe.failed()) {
    env_.error(source_name_ + ": read failed: " + Reason(probe.error()));
    return false;
  }
  if (::lseek(source_fd_, 0, SEEK_SET) != 0) {
    env_.error(source_name_ + ": read failed: " + Reason(errno));
    return false;
  }
  return true;
}

std::unique_ptr<BlockFile> ConversionRun::WrapSource(std::unique_ptr<BlockFile> file, uint64_t left) {
  if (job_.whole) file = std::make_unique<ReadAlready>(*job_.whole);
  if (env_.wrap_source) file = env_.wrap_source(std::move(file));
  if (job_.guard_binary) file = std::make_unique<BinaryGuardFile>(std::move(file), &binary_);
  // A bar would be drawn into the text on a terminal that shows the output.
  if (env_.progress && left >= kProgressThreshold && !(to_stdout_ && ::isatty(env_.stdout_fd))) {
    bar_ = std::make_unique<ProgressBar>(source_name_, left, env_.progress);
    file = std::make_unique<ProgressFile>(std::move(file), *bar_);
  }
  return file;
}

ConversionResult ConversionRun::Engine(InputStream& in, OutputStream& out) {
  utf32_ = PeekUtf32Mark(in) != Utf32Mark::kNone;
  refused_ = !utf32_ && options_.line.utf8_mark != Utf8Mark::kLeave && PeekUnits(in) != TextUnits::kBytes;
  if (utf32_ || refused_) {
    CloseStreams(in, out);
    return ConversionResult{IoFault::kRead, ECANCELED};
  }
  if (job_.fixed) {
    for (std::span<const uint8_t> block; !(block = in.Buffered()).empty();) in.Skip(block.size());
    const int read_error = in.failed() ? in.error() : 0;
    in.Close();
    if (read_error != 0) {
      out.Close();
      return ConversionResult{IoFault::kRead, read_error};
    }
    InputStream fixed(std::make_unique<ReadAlready>(*job_.fixed));
    ConversionResult result = ConvertStreams(options_, job_.target, fixed, out, kind_);
    if (bar_) bar_->Finish();
    return result;
  }
  ConversionResult result = ConvertStreams(options_, job_.target, in, out, kind_);
  if (bar_) bar_->Finish();
  return result;
}

std::optional<ConversionResult> ConversionRun::FileEngine(int from, int to, uint64_t* read) {
  if (job_.whole || options_.git_trip || !(kind_ || job_.target)) return std::nullopt;
  return ConvertFileInParallel(options_, job_.target, job_.jobs, kind_.value_or(LE_NONE), from, to, read, env_.progress,
                               source_name_, &verdict_, job_.parts_decide ? 1 : kParallelThreshold);
}

bool ConversionRun::NeedsNone() {
  if (!job_.in_place || !job_.target || options_.line.any() || options_.charset_units || !regular_file_ ||
      ::lseek(source_fd_, 0, SEEK_SET) != 0)
    return false;
  InputStream in(MakeFdFile(source_fd_, false));
  const LineEndCounts counts = CountLineEnds(in);
  if (in.failed()) return false;
  if (counts.utf32()) return SkippedSource(kSkippedUtf32Text, true, source_name_, env_);
  if (counts.binary && !options_.binary) return SkippedSource(kSkippedBinaryText, true, source_name_, env_);
  return AllOfKind(counts, *job_.target);
}

bool ConversionRun::Report(const ConversionOutcome& outcome) {
  if (refused_) {
    env_.error(source_name_ + ": UTF-16 text: a UTF-8 byte order mark is not added or removed; not transcoded");
    return false;
  }
  if (utf32_) return SkippedSource(kSkippedUtf32Text, job_.in_place, source_name_, env_);
  if (binary_ || verdict_ == PartsVerdict::kBinary)
    return SkippedSource(kSkippedBinaryText, job_.in_place, source_name_, env_);
  // The parts found the file already as asked: their new file is gone.
  if (verdict_ == PartsVerdict::kUnchanged) return true;
  if (outcome.stage == RoadStage::kDestination && NeedsNone()) return true;
  const bool done = Reported(outcome, source_name_, dest_name_, env_);
  if (done && kind_ && env_.note) {
    const std::string note = ToggleNote(options_, *kind_);
    if (!note.empty()) env_.note(source_name_ + ": " + note);
  }
  return done;
}

}  // namespace

bool SkippedSource(const char* why, bool in_place, const std::string& name, const RunEnv& env) {
  if (!in_place) {
    env.error(name + why);
    return false;
  }
  if (env.note) env.note(name + why);
  return true;
}

bool RunConversionJob(const ConversionJob& job, const RunEnv& env) { return ConversionRun(job, env).Run(); }

bool CommitHeld(PendingCommit& held, int flush_error, const std::string& dest, const RunEnv& env, UniqueFd* replaced) {
  const std::string dest_name = dest == "-" ? kStdoutName : dest;
  if (flush_error != 0) {
    held.Abandon();
    return Reported({RoadStage::kWrite, flush_error, DestinationFault::kNone}, std::string(), dest_name, env);
  }
  return Reported(held.Commit(SafeDestination::Flush::kDone, replaced), std::string(), dest_name, env);
}

namespace {

bool Reported(const ConversionOutcome& outcome, const std::string& source_name, const std::string& dest_name,
              const RunEnv& env) {
  switch (outcome.stage) {
    case RoadStage::kNone: return true;
    case RoadStage::kPrepare:  // told already
      return false;
    case RoadStage::kSourceOpen:
    case RoadStage::kSourceReopen: env.error(source_name + ": " + Reason(outcome.error)); return false;
    case RoadStage::kDestination:
      if (outcome.error == EEXIST) {
        env.error(dest_name + kTakenText);
      } else if (outcome.error == ESTALE) {
        env.error(dest_name + kChangedMeanwhileText);
      } else if (outcome.error == EISDIR) {
        env.error(dest_name + ": " + Reason(outcome.error));
      } else if (outcome.dest_fault == DestinationFault::kBlockDevice) {
        env.error(dest_name + ": is a block device; not written");
      } else {
        env.error(dest_name + ": cannot create: " + Reason(outcome.error));
      }
      return false;
    case RoadStage::kSameFile: env.error(source_name + ": input file is output file"); return false;
    case RoadStage::kChanged: env.error(dest_name + kChangedMeanwhileText); return false;
    case RoadStage::kRead:
      env.error(source_name + (outcome.error == ENOMEM ? kOutOfMemoryText : ": read failed: " + Reason(outcome.error)));
      return false;
    case RoadStage::kShrank: env.error(source_name + ": read failed: file shrank while it was read"); return false;
    case RoadStage::kChangedWhileRead:
      env.error(source_name + ": read failed: changed while it was read");
      return false;
    case RoadStage::kWrite: env.error(dest_name + ": write failed: " + Reason(outcome.error)); return false;
    case RoadStage::kCommit:
      // Made or replaced by another program while we wrote: it stays.
      if (outcome.error == EEXIST) {
        env.error(dest_name + kTakenText);
      } else if (outcome.error == ESTALE) {
        env.error(dest_name + kChangedMeanwhileText);
      } else {
        env.error(dest_name + ": write failed: " + Reason(outcome.error));
      }
      return false;
  }
  return false;
}

}  // namespace

bool DetectFile(const std::string& file, const RunEnv& env, int open_fd) {
  UniqueFd owned;
  struct stat info;
  const int fd = OpenInput(file, env, &owned, &info, open_fd);
  if (fd < 0) return fd == kPassedOver;
  const bool owns = owned.valid();
  InputStream probe(MakeFdFile(owns ? owned.release() : fd, owns));
  // UTF-32 text has no line end this program reads: it is named instead.
  const Utf32Mark wide = PeekUtf32Mark(probe);
  const LineEnding kind = wide == Utf32Mark::kNone ? ScanFirstLineEnd(probe) : LE_NONE;
  if (!probe.Close()) {
    env.error((file == "-" ? kStdinName : file) + ": read failed: " + Reason(probe.error()));
    return false;
  }
  env.output(file + ": " + (wide != Utf32Mark::kNone ? Utf32MarkName(wide) : LineEndingName(kind)) + "\n");
  return true;
}

}  // namespace varnel::cli
