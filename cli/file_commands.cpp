#include "cli/file_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "cli/parallel_file.h"
#include "cli/progress_bar.h"
#include "commands/conversion_road.h"
#include "commands/default_name.h"
#include "commands/source_kind.h"
#include "engine/conversion_settings.h"
#include "engine/detection.h"
#include "engine/format_conversion.h"
#include "engine/layout_conversion.h"
#include "engine/line_end_target.h"
#include "engine/silent_ui.h"

namespace varnel::cli {

namespace {

constexpr char kStdinName[] = "standard input";
constexpr char kStdoutName[] = "standard output";
constexpr char kTakenText[] = ": destination exists (use --force to replace it)";
// The file found at the destination's name gave way to another meanwhile,
// or was written to.
constexpr char kChangedText[] = ": changed meanwhile by another program; left as it is";

std::string Reason(int error) { return std::strerror(error != 0 ? error : EIO); }

// A descriptor that is closed unless handed on.
class FdHolder {
 public:
  FdHolder(int fd, bool owns) : fd_(fd), owns_(owns) {}
  ~FdHolder() {
    if (owns_ && fd_ >= 0) ::close(fd_);
  }
  FdHolder(const FdHolder&) = delete;
  FdHolder& operator=(const FdHolder&) = delete;
  int fd() const { return fd_; }
  std::unique_ptr<BlockFile> Release() {
    bool owns = owns_;
    owns_ = false;
    return MakeFdFile(fd_, owns);
  }

 private:
  int fd_;
  bool owns_;
};

// Opens a SOURCE or FILE of the command line ("-": standard input) and
// refuses a directory; reports and returns false on failure.
bool OpenInput(const std::string& name, const RunEnv& env, std::unique_ptr<FdHolder>* holder, struct stat* info) {
  if (name == "-") {
    *holder = std::make_unique<FdHolder>(env.stdin_fd, false);
  } else {
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      env.error(name + ": " + Reason(errno));
      return false;
    }
    *holder = std::make_unique<FdHolder>(fd, true);
  }
  const std::string shown = name == "-" ? kStdinName : name;
  if (::fstat((*holder)->fd(), info) != 0) {
    env.error(shown + ": " + Reason(errno));
    return false;
  }
  if (S_ISDIR(info->st_mode)) {
    env.error(shown + ": " + Reason(EISDIR));
    return false;
  }
  return true;
}

// Tells the user what outcome came to, in one line; true when it is a
// success.
bool Reported(const ConversionOutcome& outcome, const std::string& source_name, const std::string& dest_name,
              const RunEnv& env);

}  // namespace

ConversionResult ConvertStreams(const CliOptions& options, InputStream& source, OutputStream& dest,
                                std::optional<LineEnding> kind) {
  SilentUi ui;
  if (options.target) return ConvertToEnding(*options.target, ui, source, dest);
  if (options.command == Command::kLayout) {
    const ConversionOptions layout = LayoutOptionsOf(options);
    if (!kind) return ConvertLayoutDetecting(layout, ui, source, dest, nullptr);
    return ConvertLayout(*kind, layout, ui, source, dest);
  }
  // The head before the first line end is the same in every direction.
  const LineEnding detected = kind ? *kind : CopyToFirstLineEnd(source, dest);
  return ConvertFormat(detected, FormatPairOf(options), ui, source, dest);
}

bool ConvertFile(const CliOptions& options, const std::string& source, const RunEnv& env) {
  const bool from_stdin = source == "-";
  const std::string source_name = from_stdin ? kStdinName : source;
  std::unique_ptr<FdHolder> input;
  struct stat info;
  if (options.source_fd >= 0) {
    input = std::make_unique<FdHolder>(options.source_fd, false);
    // A regular file is read from its start; a pipe goes on where it is.
    if (::fstat(options.source_fd, &info) != 0 ||
        (S_ISREG(info.st_mode) && ::lseek(options.source_fd, 0, SEEK_SET) != 0)) {
      env.error(source_name + ": " + Reason(errno));
      return false;
    }
  } else if (!OpenInput(source, env, &input, &info)) {
    return false;
  }
  // A named regular file is detected first and read again, as the desktop
  // commands do; standard input, pipes and files whose size is no length
  // (/proc, /sys) are converted in one pass.
  const bool regular_file = !from_stdin && S_ISREG(info.st_mode) && !SizeIsNoLength(input->fd());
  if (regular_file && info.st_size == 0) {
    env.error(source_name + ": file is empty");
    return false;
  }

  const char mark = options.command == Command::kLayout ? kLayoutMark : kFormatMark;
  const std::string dest = options.output ? *options.output : from_stdin ? "-" : DefaultDestinationName(source, mark);
  const bool to_stdout = dest == "-";
  const std::string dest_name = to_stdout ? kStdoutName : dest;

  ConversionRequest request;
  request.source = FileRef::Descriptor(input->fd());
  request.destination = to_stdout ? FileRef::Descriptor(env.stdout_fd) : FileRef::Path(dest);
  request.replace = options.force;
  request.in_place = options.in_place || (!from_stdin && options.output &&
                                          std::filesystem::path(dest).lexically_normal() ==
                                              std::filesystem::path(source).lexically_normal());
  request.source_found = env.source_found;
  request.keep_times = options.keep_date;
  std::optional<LineEnding> kind;
  if (regular_file && !options.target) {
    request.prepare = [&] {
      InputStream probe(MakeFdFile(input->fd(), false));
      kind = ScanFirstLineEnd(probe);
      if (probe.failed()) {
        env.error(source_name + ": read failed: " + Reason(probe.error()));
        return false;
      }
      if (::lseek(input->fd(), 0, SEEK_SET) != 0) {
        env.error(source_name + ": read failed: " + Reason(errno));
        return false;
      }
      return true;
    };
  }
  // The bar outlives the stream that reports to it.
  std::unique_ptr<ProgressBar> bar;
  request.wrap_source = [&](std::unique_ptr<BlockFile> file, const struct stat&, uint64_t left) {
    if (env.wrap_source) file = env.wrap_source(std::move(file));
    // A bar would be drawn into the text on a terminal that shows the output.
    if (env.progress && left >= kProgressThreshold && !(to_stdout && ::isatty(env.stdout_fd))) {
      bar = std::make_unique<ProgressBar>(source_name, left, env.progress);
      file = std::make_unique<ProgressFile>(std::move(file), *bar);
    }
    return file;
  };
  request.engine = [&](InputStream& in, OutputStream& out) {
    ConversionResult result = ConvertStreams(options, in, out, kind);
    if (bar) bar->Finish();
    return result;
  };

  // One large file: on several cores.
  request.file_engine = [&](int source_fd, int dest_fd, uint64_t* read) {
    return kind || options.target ? ConvertFileInParallel(options, kind.value_or(LE_NONE), source_fd, dest_fd, read,
                                                          env.progress, source_name)
                                  : std::nullopt;
  };

  request.hold = env.hold;

  return Reported(RunConversion(request), source_name, dest_name, env);
}

bool CommitHeld(PendingCommit& held, int flush_error, const std::string& dest, const RunEnv& env) {
  const std::string dest_name = dest == "-" ? kStdoutName : dest;
  if (flush_error != 0) {
    held.Abandon();
    return Reported({RoadStage::kWrite, flush_error, DestinationFault::kNone}, std::string(), dest_name, env);
  }
  return Reported(held.Commit(SafeDestination::Flush::kDone), std::string(), dest_name, env);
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
    case RoadStage::kRead: env.error(source_name + ": read failed: " + Reason(outcome.error)); return false;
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

bool DetectFile(const std::string& file, const RunEnv& env) {
  std::unique_ptr<FdHolder> input;
  struct stat info;
  if (!OpenInput(file, env, &input, &info)) return false;
  InputStream probe(input->Release());
  LineEnding kind = ScanFirstLineEnd(probe);
  if (!probe.Close()) {
    env.error((file == "-" ? kStdinName : file) + ": read failed: " + Reason(probe.error()));
    return false;
  }
  env.output(file + ": " + LineEndingName(kind) + "\n");
  return true;
}

}  // namespace varnel::cli
