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
// The file found at the destination's name gave way to another meanwhile,
// or was written to.
constexpr char kChangedText[] = ": changed meanwhile by another program; left as it is";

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

bool RunConversionJob(const ConversionJob& job, const RunEnv& env) {
  const CliOptions& options = *job.options;
  const bool from_stdin = job.source == "-";
  const std::string source_name = from_stdin ? kStdinName : job.source;
  // The kind --to auto means follows from a reading of the whole file,
  // which the batch makes of regular files before the conversion.
  if (options.target_auto && !job.target) {
    env.error(source_name + ": --to auto needs a regular file, read before it is converted");
    return false;
  }
  UniqueFd owned;
  struct stat info;
  int source_fd = job.source_fd;
  if (source_fd >= 0) {
    // A regular file is read from its start (from memory where the checks
    // kept its bytes); a pipe goes on where it is. Its status is the one
    // the batch took before the first reading.
    if (job.found) info = *job.found;
    if ((!job.found && ::fstat(source_fd, &info) != 0) ||
        (S_ISREG(info.st_mode) && !job.whole && ::lseek(source_fd, 0, SEEK_SET) != 0)) {
      env.error(source_name + ": " + Reason(errno));
      return false;
    }
  } else if ((source_fd = OpenInput(job.source, env, &owned, &info)) < 0) {
    return source_fd == kPassedOver;
  }
  // A named regular file is detected first and read again, as the desktop
  // commands do; standard input, pipes and files whose size is no length
  // (/proc, /sys) are converted in one pass.
  const bool regular_file = !from_stdin && S_ISREG(info.st_mode) && !SizeIsNoLength(source_fd, info);

  const bool to_stdout = job.dest == "-";
  const std::string dest_name = to_stdout ? kStdoutName : job.dest;

  ConversionRequest request;
  request.source = FileRef::Descriptor(source_fd);
  request.destination =
      to_stdout ? FileRef::Descriptor(env.stdout_fd)
      : job.dest_dir >= 0
          ? (job.dest_dir_outlives_hold ? FileRef::InOutlivingHold(job.dest_dir, job.dest_name, job.dest_dir_look)
                                        : FileRef::In(job.dest_dir, job.dest_name, job.dest_dir_look))
          : FileRef::Path(job.dest);
  request.replace = job.replace;
  request.in_place = job.in_place;
  request.source_found = job.found;
  // The batch's own look at the descriptor, which reads from its start
  // (set above), or from memory, all of it read already.
  if (job.found && regular_file) request.source_left = job.whole ? 0 : static_cast<uint64_t>(info.st_size);
  request.keep_times = job.keep_times;
  request.hold = job.hold;
  std::optional<LineEnding> kind;
  if (regular_file && !job.target && !options.git_trip) {
    request.prepare = [&] {
      InputStream probe(job.whole ? std::make_unique<ReadAlready>(*job.whole) : MakeFdFile(source_fd, false));
      kind = ScanFirstLineEnd(probe);
      if (probe.failed()) {
        env.error(source_name + ": read failed: " + Reason(probe.error()));
        return false;
      }
      if (::lseek(source_fd, 0, SEEK_SET) != 0) {
        env.error(source_name + ": read failed: " + Reason(errno));
        return false;
      }
      return true;
    };
  }
  // The bar outlives the stream that reports to it.
  std::unique_ptr<ProgressBar> bar;
  bool binary = false;
  request.wrap_source = [&](std::unique_ptr<BlockFile> file, const struct stat&, uint64_t left) {
    if (job.whole) file = std::make_unique<ReadAlready>(*job.whole);
    if (env.wrap_source) file = env.wrap_source(std::move(file));
    if (job.guard_binary) file = std::make_unique<BinaryGuardFile>(std::move(file), &binary);
    // A bar would be drawn into the text on a terminal that shows the output.
    if (env.progress && left >= kProgressThreshold && !(to_stdout && ::isatty(env.stdout_fd))) {
      bar = std::make_unique<ProgressBar>(source_name, left, env.progress);
      file = std::make_unique<ProgressFile>(std::move(file), *bar);
    }
    return file;
  };
  bool refused = false;  // a UTF-16 stream that --bom would have to transcode
  bool utf32 = false;    // UTF-32 text, which nothing converts
  request.engine = [&](InputStream& in, OutputStream& out) {
    if (PeekUtf32Mark(in) != Utf32Mark::kNone) {
      utf32 = true;
      CloseStreams(in, out);
      return ConversionResult{IoFault::kRead, ECANCELED};
    }
    if (options.line.utf8_mark != Utf8Mark::kLeave && PeekUnits(in) != TextUnits::kBytes) {
      refused = true;
      CloseStreams(in, out);
      return ConversionResult{IoFault::kRead, ECANCELED};
    }
    if (job.fixed) {
      for (std::span<const uint8_t> block; !(block = in.Buffered()).empty();) in.Skip(block.size());
      const int read_error = in.failed() ? in.error() : 0;
      in.Close();
      if (read_error != 0) {
        out.Close();
        return ConversionResult{IoFault::kRead, read_error};
      }
      InputStream fixed(std::make_unique<ReadAlready>(*job.fixed));
      ConversionResult result = ConvertStreams(options, job.target, fixed, out, kind);
      if (bar) bar->Finish();
      return result;
    }
    ConversionResult result = ConvertStreams(options, job.target, in, out, kind);
    if (bar) bar->Finish();
    return result;
  };
  // One large file: on several cores.
  PartsVerdict verdict = PartsVerdict::kConverted;
  request.file_engine = [&](int from, int to, uint64_t* read) {
    return !job.whole && !options.git_trip && (kind || job.target)
               ? ConvertFileInParallel(options, job.target, job.jobs, kind.value_or(LE_NONE), from, to, read,
                                       env.progress, source_name, &verdict, job.parts_decide ? 1 : kParallelThreshold)
               : std::nullopt;
  };
  const ConversionOutcome outcome = RunConversion(request);
  if (job.write_error && (outcome.stage == RoadStage::kWrite || outcome.stage == RoadStage::kCommit))
    *job.write_error = outcome.error;
  if (refused) {
    env.error(source_name + ": UTF-16 text: a UTF-8 byte order mark is not added or removed; not transcoded");
    return false;
  }
  if (utf32) {
    if (!job.in_place) {
      env.error(source_name + kSkippedUtf32Text);
      return false;
    }
    if (env.note) env.note(source_name + kSkippedUtf32Text);
    return true;
  }
  // A binary source under the guard: in place it is passed over; any other
  // destination gets nothing, which is a failure.
  if (binary || verdict == PartsVerdict::kBinary) {
    if (!job.in_place) {
      env.error(source_name + ": skipped: binary");
      return false;
    }
    if (env.note) env.note(source_name + ": skipped: binary");
    return true;
  }
  // The parts found the file already as asked: their new file is gone.
  if (verdict == PartsVerdict::kUnchanged) return true;
  // In place, the parts decide whether a large file changes under a plain
  // --to; where its replacement cannot even be begun (a folder we may not
  // write), one reading still tells that it needs none, as it does for a
  // small file.
  if (outcome.stage == RoadStage::kDestination && job.in_place && job.target && !options.line.any() &&
      !options.charset_units && regular_file && ::lseek(source_fd, 0, SEEK_SET) == 0) {
    InputStream in(MakeFdFile(source_fd, false));
    const LineEndCounts counts = CountLineEnds(in);
    if (!in.failed() && counts.utf32()) {
      if (env.note) env.note(source_name + kSkippedUtf32Text);
      return true;
    }
    if (!in.failed() && counts.binary && !options.binary) {
      if (env.note) env.note(source_name + ": skipped: binary");
      return true;
    }
    if (!in.failed() && AllOfKind(counts, *job.target)) return true;
  }
  const bool done = Reported(outcome, source_name, dest_name, env);
  if (done && kind && env.note) {
    const std::string note = ToggleNote(options, *kind);
    if (!note.empty()) env.note(source_name + ": " + note);
  }
  return done;
}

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
        env.error(dest_name + kChangedText);
      } else if (outcome.error == EISDIR) {
        env.error(dest_name + ": " + Reason(outcome.error));
      } else if (outcome.dest_fault == DestinationFault::kBlockDevice) {
        env.error(dest_name + ": is a block device; not written");
      } else {
        env.error(dest_name + ": cannot create: " + Reason(outcome.error));
      }
      return false;
    case RoadStage::kSameFile: env.error(source_name + ": input file is output file"); return false;
    case RoadStage::kChanged: env.error(dest_name + kChangedText); return false;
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
        env.error(dest_name + kChangedText);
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
