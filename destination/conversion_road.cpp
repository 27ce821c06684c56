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

ConversionOutcome RunConversion(const ConversionRequest& request) {
  RoadFiles& files = request.files ? *request.files : RealRoadFiles();
  // From here a fatal signal ends the program at once and takes the
  // unfinished file along.
  ConversionUnderWay under_way;

  SourceFd source;
  struct stat source_info;
  if (ConversionOutcome opened = OpenSource(request, files, RoadStage::kSourceOpen, source, &source_info); !opened.ok())
    return opened;
  // The source as it was before anything read it.
  const struct stat found = request.source_found.value_or(source_info);
  if (!SameFile(found, source_info))
    return Stopped(request.in_place ? RoadStage::kChanged : RoadStage::kSourceReopen, ESTALE);

  auto owned_dest = std::make_unique<SafeDestination>(
      request.replace ? SafeDestination::Existing::kReplace : SafeDestination::Existing::kKeep,
      request.may_wait ? SafeDestination::Wait::kMay : SafeDestination::Wait::kNever);
  SafeDestination& dest = *owned_dest;
  std::unique_ptr<BlockFile> dest_file;
  int direct_fd = -1;
  if (request.destination.fd >= 0) {
    direct_fd = request.destination.fd;
    dest_file = MakeFdFile(direct_fd, false);
  } else {
    DestinationStatus begun = request.destination.dir_fd >= 0
                                  ? dest.Begin(request.destination.dir_fd, request.destination.path, request.destination.look)
                                  : files.BeginDestination(dest, request.destination.path);
    if (!begun.ok()) return Stopped(RoadStage::kDestination, begun.error, begun.fault);
    if (dest.direct()) direct_fd = dest.descriptor();
    dest_file = dest.TakeFile();
  }
  // Written in place, the source as destination would be read while it is
  // overwritten, or grow without end; a replace reads it whole first.
  if (direct_fd >= 0) {
    struct stat dest_info;
    if (::fstat(direct_fd, &dest_info) == 0 && S_ISREG(dest_info.st_mode) && SameFile(dest_info, source_info))
      return Stopped(RoadStage::kSameFile, EINVAL);
  }
  // A name for one of our descriptors (/dev/fd/3 that the shell never
  // opened) reaching the source is the source's descriptor, not a stream
  // to write: never the source converted in place.
  if (const struct stat* reached = dest.replaced_open_file(); reached && SameFile(*reached, source_info))
    return Stopped(RoadStage::kSameFile, EINVAL);

  // Converted in place, the file replaced must be the one read, as it was
  // found: a name saved anew before now already holds another file.
  const bool in_place =
      request.destination.fd < 0 && (request.in_place || (dest.replaced() && SameFile(*dest.replaced(), found)));
  if (in_place) {
    if (DestinationStatus expected = dest.ReplaceOnly(found); !expected.ok())
      return Stopped(RoadStage::kChanged, expected.error);
  }

  if (request.prepare) {
    const bool named = request.source.fd < 0;
    // Held meanwhile, so that its inode number cannot pass to another file
    // and fool the look at what the name reaches afterwards.
    UniqueFd first;
    const struct stat first_info = source_info;
    if (named) first = std::move(source.owned);
    if (!request.prepare()) return Stopped(RoadStage::kPrepare, ECANCELED);
    if (named) {
      if (ConversionOutcome opened = OpenSource(request, files, RoadStage::kSourceReopen, source, &source_info);
          !opened.ok())
        return opened;
      // Another file put at the name meanwhile is not the one chosen.
      if (!SameFile(source_info, first_info))
        return Stopped(in_place ? RoadStage::kChanged : RoadStage::kSourceReopen, ESTALE);
    }
  }

  // What the source's size promises, where it means its length.
  uint64_t left = 0;
  const bool told = request.source_left && request.source_found && request.source.fd >= 0;
  const bool sized = told || (S_ISREG(source_info.st_mode) && !SizeIsNoLength(source.fd, source_info));
  if (told) {
    left = *request.source_left;
  } else if (sized) {
    off_t at = ::lseek(source.fd, 0, SEEK_CUR);
    if (at >= 0 && at < source_info.st_size) left = static_cast<uint64_t>(source_info.st_size - at);
  }
  if (request.keep_times) dest.KeepTimes(found.st_atim, found.st_mtim);

  uint64_t read = 0;
  std::optional<ConversionResult> converted;
  if (request.file_engine && sized && direct_fd < 0) {
    try {
      converted = request.file_engine(source.fd, dest.descriptor(), &read);
    } catch (const std::bad_alloc&) {
      converted = ConversionResult{IoFault::kRead, ENOMEM};
    }
  }
  ConversionResult result;
  if (converted) {
    result = *converted;
    int closed = dest_file->Close();
    if (result.ok() && closed != 0) result = {IoFault::kWrite, closed};
  } else {
    bool owned = false;
    int fd = source.Release(&owned);
    std::unique_ptr<BlockFile> source_file = files.SourceFile(fd, owned);
    if (request.wrap_source) source_file = request.wrap_source(std::move(source_file), source_info, left);
    InputStream in(std::move(source_file));
    OutputStream out(files.DestinationFile(std::move(dest_file)));
    // Memory that runs out ends this conversion alone, as a failed read.
    try {
      result = request.engine(in, out);
    } catch (const std::bad_alloc&) {
      result = {IoFault::kRead, ENOMEM};
    }
    read = in.position();
    in.Close();
    out.Close();
  }
  if (!result.ok()) {
    dest.Abandon();
    return Stopped(result.fault == IoFault::kRead ? RoadStage::kRead : RoadStage::kWrite, result.error);
  }
  // Shortened by another program while we read it: the end is missing,
  // and a file converted in place has been saved anew meanwhile.
  if (sized && read < left) {
    dest.Abandon();
    if (in_place) return Stopped(RoadStage::kChanged, ESTALE);
    // Read in parts, a file written anew as long as it was stops where the
    // parts no longer join.
    struct stat now;
    if (converted && ::fstat(source.fd, &now) == 0 && now.st_size >= source_info.st_size)
      return Stopped(RoadStage::kChangedWhileRead, EIO);
    return Stopped(RoadStage::kShrank, EIO);
  }
  // Read in parts, a file written to between the first reading and the
  // last, its length kept or not, gives parts of two texts: its size, its
  // modification and change times tell (the parts check the bytes where
  // they cannot).
  if (converted && ChangedSince(source.fd, found)) {
    dest.Abandon();
    return Stopped(in_place ? RoadStage::kChanged : RoadStage::kChangedWhileRead, in_place ? ESTALE : EIO);
  }
  if (request.destination.fd >= 0) return {};
  // Held, it outlives this call: a directory lent for it that may close
  // before the commit is copied first; without a copy it is committed now.
  if (request.hold && dest.replaces() && dest.unnamed() &&
      (request.destination.dir_outlives_hold || dest.OwnDirectory() == 0)) {
    // Nothing but a file without a name until the caller commits it.
    DestinationStatus finished = dest.Finish();
    if (!finished.ok()) return Stopped(RoadStage::kCommit, finished.error, finished.fault);
    *request.hold = PendingCommit(std::move(owned_dest));
    return {};
  }
  return CommitOutcome(dest.Commit());
}

}  // namespace varnel
