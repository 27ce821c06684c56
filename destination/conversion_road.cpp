#include "destination/conversion_road.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <utility>

#include "destination/file_identity.h"
#include "destination/pending_commit.h"
#include "destination/source_kind.h"
#include "destination/temporary_files.h"
#include "destination/unique_fd.h"

namespace varnel {

namespace {

ConversionOutcome Stopped(RoadStage stage, int error, DestinationFault fault = DestinationFault::kNone) {
  return {stage, error != 0 ? error : EIO, fault};
}

// The source's descriptor, closed on every road out when the road opened
// it, not when the caller lent it.
struct SourceFd {
  UniqueFd owned;
  int fd = -1;
  // Hands the descriptor on; *owns: the receiver is to close it.
  int Release(bool* owns) {
    *owns = owned.valid();
    owned.release();
    return std::exchange(fd, -1);
  }
};

// Opens the source of request into source; the stage failed, or kNone.
ConversionOutcome OpenSource(const ConversionRequest& request, RoadFiles& files, RoadStage stage, SourceFd& source,
                             struct stat* info) {
  if (request.source.fd >= 0) {
    source.owned.reset();
    source.fd = request.source.fd;
    if (request.source_left && request.source_found) {
      // The caller's own look at this very descriptor.
      *info = *request.source_found;
      return {};
    }
  } else {
    source.owned.reset(files.OpenSource(request.source.path));
    source.fd = source.owned.get();
    if (source.fd < 0) return Stopped(stage, errno);
  }
  if (::fstat(source.fd, info) != 0) return Stopped(stage, errno);
  if (S_ISDIR(info->st_mode)) return Stopped(stage, EISDIR);
  return {};
}

}  // namespace

ConversionOutcome CommitOutcome(const DestinationStatus& done) {
  if (done.ok()) return {};
  // The file found at the name gave way to another, or was written to.
  if (done.error == ESTALE) return {RoadStage::kChanged, ESTALE, done.fault};
  return Stopped(RoadStage::kCommit, done.error, done.fault);
}

namespace {

// One file on the road, a step at a time, each with what the steps before
// found.
class Road {
 public:
  explicit Road(const ConversionRequest& request)
      : request_(request), files_(request.files ? *request.files : RealRoadFiles()) {}

  ConversionOutcome Run() {
    if (ConversionOutcome opened = OpenAsFound(); !opened.ok()) return opened;
    if (ConversionOutcome begun = BeginDestination(); !begun.ok()) return begun;
    if (ConversionOutcome refused = RefuseTheSourceItself(); !refused.ok()) return refused;
    if (ConversionOutcome prepared = Prepare(); !prepared.ok()) return prepared;
    MeasureSource();
    if (request_.keep_times) dest().KeepTimes(found_.st_atim, found_.st_mtim);
    if (ConversionOutcome judged = Judge(Convert()); !judged.ok()) return judged;
    if (request_.destination.fd >= 0) return {};
    return HoldOrCommit();
  }

 private:
  SafeDestination& dest() { return *owned_dest_; }
  // Opens the source and holds it against its status as found before
  // anything read it.
  ConversionOutcome OpenAsFound();
  ConversionOutcome BeginDestination();
  // The source as its own destination, and a file in place that is no
  // longer the one found.
  ConversionOutcome RefuseTheSourceItself();
  ConversionOutcome Prepare();
  // What the source's size promises, where it means its length.
  void MeasureSource();
  ConversionResult Convert();
  // A failed conversion, and a source changed while it was read.
  ConversionOutcome Judge(const ConversionResult& result);
  ConversionOutcome HoldOrCommit();

  // From here to the last of the members below, a fatal signal ends the
  // program at once and takes the unfinished file along.
  ConversionUnderWay under_way_;
  const ConversionRequest& request_;
  RoadFiles& files_;
  SourceFd source_;
  struct stat source_info_ {};
  struct stat found_ {};  // the source as it was before anything read it
  std::unique_ptr<SafeDestination> owned_dest_;
  std::unique_ptr<BlockFile> dest_file_;
  int direct_fd_ = -1;
  bool in_place_ = false;
  uint64_t left_ = 0;
  bool sized_ = false;
  uint64_t read_ = 0;
  bool converted_ = false;  // by the file engine
};

ConversionOutcome Road::OpenAsFound() {
  if (ConversionOutcome opened = OpenSource(request_, files_, RoadStage::kSourceOpen, source_, &source_info_);
      !opened.ok())
    return opened;
  found_ = request_.source_found.value_or(source_info_);
  if (!SameFile(found_, source_info_))
    return Stopped(request_.in_place ? RoadStage::kChanged : RoadStage::kSourceReopen, ESTALE);
  return {};
}

ConversionOutcome Road::BeginDestination() {
  owned_dest_ = std::make_unique<SafeDestination>(
      request_.replace ? SafeDestination::Existing::kReplace : SafeDestination::Existing::kKeep,
      request_.may_wait ? SafeDestination::Wait::kMay : SafeDestination::Wait::kNever);
  if (request_.destination.fd >= 0) {
    direct_fd_ = request_.destination.fd;
    dest_file_ = MakeFdFile(direct_fd_, false);
    return {};
  }
  DestinationStatus begun =
      request_.destination.dir_fd >= 0
          ? dest().Begin(request_.destination.dir_fd, request_.destination.path, request_.destination.look)
          : files_.BeginDestination(dest(), request_.destination.path);
  if (!begun.ok()) return Stopped(RoadStage::kDestination, begun.error, begun.fault);
  if (dest().direct()) direct_fd_ = dest().descriptor();
  dest_file_ = dest().TakeFile();
  return {};
}

ConversionOutcome Road::RefuseTheSourceItself() {
  // Written in place, the source as destination would be read while it is
  // overwritten, or grow without end; a replace reads it whole first.
  if (direct_fd_ >= 0) {
    struct stat dest_info;
    if (::fstat(direct_fd_, &dest_info) == 0 && S_ISREG(dest_info.st_mode) && SameFile(dest_info, source_info_))
      return Stopped(RoadStage::kSameFile, EINVAL);
  }
  // A name for one of our descriptors (/dev/fd/3 that the shell never
  // opened) reaching the source is the source's descriptor, not a stream
  // to write: never the source converted in place.
  if (const struct stat* reached = dest().replaced_open_file(); reached && SameFile(*reached, source_info_))
    return Stopped(RoadStage::kSameFile, EINVAL);
  // Converted in place, the file replaced must be the one read, as it was
  // found: a name saved anew before now already holds another file.
  in_place_ =
      request_.destination.fd < 0 && (request_.in_place || (dest().replaced() && SameFile(*dest().replaced(), found_)));
  if (in_place_) {
    if (DestinationStatus expected = dest().ReplaceOnly(found_); !expected.ok())
      return Stopped(RoadStage::kChanged, expected.error);
  }
  return {};
}

ConversionOutcome Road::Prepare() {
  if (!request_.prepare) return {};
  const bool named = request_.source.fd < 0;
  // Held meanwhile, so that its inode number cannot pass to another file
  // and fool the look at what the name reaches afterwards.
  UniqueFd first;
  const struct stat first_info = source_info_;
  if (named) first = std::move(source_.owned);
  if (!request_.prepare()) return Stopped(RoadStage::kPrepare, ECANCELED);
  if (!named) return {};
  if (ConversionOutcome opened = OpenSource(request_, files_, RoadStage::kSourceReopen, source_, &source_info_);
      !opened.ok())
    return opened;
  // Another file put at the name meanwhile is not the one chosen.
  if (!SameFile(source_info_, first_info))
    return Stopped(in_place_ ? RoadStage::kChanged : RoadStage::kSourceReopen, ESTALE);
  return {};
}

void Road::MeasureSource() {
  const bool told = request_.source_left && request_.source_found && request_.source.fd >= 0;
  sized_ = told || (S_ISREG(source_info_.st_mode) && !SizeIsNoLength(source_.fd, source_info_));
  if (told) {
    left_ = *request_.source_left;
  } else if (sized_) {
    off_t at = ::lseek(source_.fd, 0, SEEK_CUR);
    if (at >= 0 && at < source_info_.st_size) left_ = static_cast<uint64_t>(source_info_.st_size - at);
  }
}

ConversionResult Road::Convert() {
  std::optional<ConversionResult> converted;
  if (request_.file_engine && sized_ && direct_fd_ < 0) {
    try {
      converted = request_.file_engine(source_.fd, dest().descriptor(), &read_);
    } catch (const std::bad_alloc&) {
      converted = ConversionResult{IoFault::kRead, ENOMEM};
    }
  }
  converted_ = converted.has_value();
  ConversionResult result;
  if (converted) {
    result = *converted;
    int closed = dest_file_->Close();
    if (result.ok() && closed != 0) result = {IoFault::kWrite, closed};
    return result;
  }
  bool owned = false;
  int fd = source_.Release(&owned);
  std::unique_ptr<BlockFile> source_file = files_.SourceFile(fd, owned);
  if (request_.wrap_source) source_file = request_.wrap_source(std::move(source_file), source_info_, left_);
  InputStream in(std::move(source_file));
  OutputStream out(files_.DestinationFile(std::move(dest_file_)));
  // Memory that runs out ends this conversion alone, as a failed read.
  try {
    result = request_.engine(in, out);
  } catch (const std::bad_alloc&) {
    result = {IoFault::kRead, ENOMEM};
  }
  read_ = in.position();
  in.Close();
  out.Close();
  return result;
}

ConversionOutcome Road::Judge(const ConversionResult& result) {
  if (!result.ok()) {
    dest().Abandon();
    return Stopped(result.fault == IoFault::kRead ? RoadStage::kRead : RoadStage::kWrite, result.error);
  }
  // Shortened by another program while we read it: the end is missing,
  // and a file converted in place has been saved anew meanwhile.
  if (sized_ && read_ < left_) {
    dest().Abandon();
    if (in_place_) return Stopped(RoadStage::kChanged, ESTALE);
    // Read in parts, a file written anew as long as it was stops where the
    // parts no longer join.
    struct stat now;
    if (converted_ && ::fstat(source_.fd, &now) == 0 && now.st_size >= source_info_.st_size)
      return Stopped(RoadStage::kChangedWhileRead, EIO);
    return Stopped(RoadStage::kShrank, EIO);
  }
  // Read in parts, a file written to between the first reading and the
  // last, its length kept or not, gives parts of two texts: its size, its
  // modification and change times tell (the parts check the bytes where
  // they cannot).
  if (converted_ && ChangedSince(source_.fd, found_)) {
    dest().Abandon();
    return Stopped(in_place_ ? RoadStage::kChanged : RoadStage::kChangedWhileRead, in_place_ ? ESTALE : EIO);
  }
  return {};
}

ConversionOutcome Road::HoldOrCommit() {
  // Held, it outlives this call: a directory lent for it that may close
  // before the commit is copied first; without a copy it is committed now.
  if (request_.hold && dest().replaces() && dest().unnamed() &&
      (request_.destination.dir_outlives_hold || dest().OwnDirectory() == 0)) {
    // Nothing but a file without a name until the caller commits it.
    DestinationStatus finished = dest().Finish();
    if (!finished.ok()) return Stopped(RoadStage::kCommit, finished.error, finished.fault);
    *request_.hold = PendingCommit(std::move(owned_dest_));
    return {};
  }
  return CommitOutcome(dest().Commit());
}

}  // namespace

ConversionOutcome RunConversion(const ConversionRequest& request) { return Road(request).Run(); }

}  // namespace varnel
