#include "destination/safe_destination.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <utility>

#include "destination/commit_calls.h"
#include "destination/file_access.h"
#include "destination/file_identity.h"
#include "destination/kernel_protections.h"
#include "destination/open_file_names.h"
#include "destination/own_unlinks.h"
#include "destination/staging_file.h"
#include "destination/temporary_files.h"
#include "destination/unique_fd.h"

namespace varnel {

namespace {

DestinationStatus Failed(DestinationFault fault, int error) { return {fault, error != 0 ? error : EIO}; }
DestinationStatus CannotCreate(int error) { return Failed(DestinationFault::kCreate, error); }

const char* StateName(SafeDestination::State state) {
  switch (state) {
    case SafeDestination::State::kIdle: return "idle";
    case SafeDestination::State::kOpen: return "open";
    case SafeDestination::State::kWriting: return "writing";
    case SafeDestination::State::kFinished: return "finished";
    case SafeDestination::State::kCommitted: return "committed";
    case SafeDestination::State::kClosed: return "closed";
  }
  return "?";
}

// A block device, or a FIFO in a sticky directory that a shell
// redirection could not open, reached as fd (which may be O_PATH; its
// status info) through the link link_name of link_dir.
DestinationStatus RefusedWhereItLives(int fd, const struct stat& info, int link_dir, const std::string& link_name) {
  if (S_ISBLK(info.st_mode)) return Failed(DestinationFault::kBlockDevice, EPERM);
  if (!S_ISFIFO(info.st_mode)) return {};
  std::string name;
  UniqueFd dir(OpenPlaceOf(fd, link_dir, link_name, &name));
  struct stat there;
  if (dir.get() >= 0 && ::fstat(dir.get(), &there) == 0)
    if (int refused = ShellWouldBeRefused(there, info); refused != 0) return CannotCreate(refused);
  return {};
}

}  // namespace

SafeDestination::~SafeDestination() { Abandon(); }

void SafeDestination::Expect(std::initializer_list<State> allowed, const char* step) const {
  for (State state : allowed)
    if (state_ == state) return;
  std::fprintf(stderr, "SafeDestination: %s while %s\n", step, StateName(state_));
  std::abort();
}

DestinationStatus SafeDestination::Begin(const std::string& path) {
  Expect({State::kIdle}, "Begin");
  DestinationStatus begun = BeginPath(path);
  if (begun.ok()) state_ = State::kOpen;
  else Abandon();
  return begun;
}

DestinationStatus SafeDestination::BeginPath(const std::string& path) {
  if (path.empty()) return CannotCreate(ENOENT);
  if (path.back() == '/') {
    // Only a directory can be named so: say whether there is one.
    int dir = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return CannotCreate(errno);
    ::close(dir);
    return CannotCreate(EISDIR);
  }
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name == "." || name == "..") return CannotCreate(EISDIR);

  UniqueFd dir_fd(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (dir_fd.get() < 0) return CannotCreate(errno);
  const int fd = dir_fd.get();
  return BeginAt(std::move(dir_fd), fd, name);
}

DestinationStatus SafeDestination::Begin(int dir_fd, const std::string& name, DirectoryLook* look) {
  Expect({State::kIdle}, "Begin");
  look_ = look;
  look_fd_ = dir_fd;
  DestinationStatus begun = CannotCreate(EISDIR);
  if (name.empty() || name.find('/') != std::string::npos) {
    begun = CannotCreate(EINVAL);
  } else if (name != "." && name != "..") {
    begun = BeginAt(UniqueFd(), dir_fd, name);
  }
  if (begun.ok()) state_ = State::kOpen;
  else Abandon();
  return begun;
}

DestinationStatus SafeDestination::BeginAt(UniqueFd owned, int dir_fd, const std::string& name) {
  // What the name holds, looked at without opening it: a FIFO or a device
  // must not be opened before the checks below.
  struct stat info;
  if (::fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return CannotCreate(errno);
    KeepDirectory(std::move(owned), dir_fd);
    return BeginNew(name);
  }
  if (S_ISDIR(info.st_mode)) return CannotCreate(EISDIR);
  if (S_ISBLK(info.st_mode)) return Failed(DestinationFault::kBlockDevice, EPERM);
  if (S_ISLNK(info.st_mode)) return BeginThroughLink(dir_fd, name);
  if (S_ISREG(info.st_mode)) {
    if (existing_ == Existing::kKeep) return CannotCreate(EEXIST);
    // As a shell redirection would, we must be allowed to write it.
    int old_fd = -1;
    if (int error = CommitCallsInUse().OpenExisting(dir_fd, name.c_str(),
                                                    O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, &old_fd);
        error != 0)
      return CannotCreate(error);
    // Opened by name again: a FIFO or another file put in its place
    // meanwhile is no file to replace. Nothing holds the file looked at,
    // so one made afresh may have its inode number; it has its own times.
    struct stat opened;
    if (::fstat(old_fd, &opened) != 0 || !S_ISREG(opened.st_mode) || !SameFile(opened, info) ||
        ChangedBetween(info, opened)) {
      ::close(old_fd);
      return CannotCreate(ESTALE);
    }
    KeepDirectory(std::move(owned), dir_fd);
    return BeginReplace(name, old_fd, opened, Reached::kFound);
  }
  // A FIFO, a device or a socket: the bytes go straight to it.
  struct stat dir_info;
  if (::fstat(dir_fd, &dir_info) != 0) return CannotCreate(errno);
  if (int refused = ShellWouldBeRefused(dir_info, info); refused != 0) return CannotCreate(refused);
  int fd = ::openat(dir_fd, name.c_str(),
                    O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | (wait_ == Wait::kMay ? 0 : O_NONBLOCK));
  if (fd < 0) return CannotCreate(errno);
  return BeginDirect(fd, true);
}

void SafeDestination::KeepDirectory(UniqueFd owned, int dir_fd) {
  owned_dir_ = std::move(owned);
  dir_fd_ = dir_fd;
}

int SafeDestination::OwnDirectory() {
  Expect({State::kOpen, State::kWriting, State::kFinished}, "OwnDirectory");
  if (owned_dir_.valid() || dir_fd_ < 0) return 0;
  UniqueFd own(::fcntl(dir_fd_, F_DUPFD_CLOEXEC, 0));
  if (!own.valid()) return errno;
  if (int error = staging_.Rehome(own.get()); error != 0) return error;
  dir_fd_ = own.get();
  owned_dir_ = std::move(own);
  return 0;
}

DestinationStatus SafeDestination::BeginNew(const std::string& name) {
  name_ = name;
  if (name.size() > NAME_MAX) return CannotCreate(ENAMETOOLONG);
  // A hidden name in a folder that keeps what is made in it would stay
  // there for good; only a file without a name may go there.
  const bool keeps = DirectoryKeeps();
  const bool hidden_only = staging_place_ == Staging::kHidden;
  if (keeps && hidden_only) return CannotCreate(EPERM);
  if (int error = staging_.Make(dir_fd_, name_, 0666, hidden_only, !keeps); error != 0) return CannotCreate(error);
  kind_ = Kind::kNewName;
  return {};
}

DestinationStatus SafeDestination::BeginThroughLink(int dir_fd, const std::string& name) {
  // Opened as a shell redirection opens it, so that the kernel applies
  // protected_symlinks and the permissions, but without O_TRUNC: nothing
  // changes until Commit.
  const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | (wait_ == Wait::kMay ? 0 : O_NONBLOCK);
  // Looked at before it is opened, for what an open would already do: a
  // disk is never opened, a FIFO the shell may not open never waited on.
  // (Checked again on what the open reaches.)
  if (int ahead = ::openat(dir_fd, name.c_str(), O_PATH | O_CLOEXEC); ahead >= 0) {
    UniqueFd guard(ahead);
    struct stat info;
    if (::fstat(ahead, &info) != 0) return CannotCreate(errno);
    if (DestinationStatus refused = RefusedWhereItLives(ahead, info, dir_fd, name); !refused.ok()) return refused;
  }
  Reached reached_as = Reached::kFound;
  int fd = ::openat(dir_fd, name.c_str(), flags);
  if (fd < 0 && errno == ENXIO && ThroughOpenFileLink(dir_fd, name)) {
    // A socket of ours, which cannot be opened again: write to it as it is.
    struct stat info;
    if (::fstatat(dir_fd, name.c_str(), &info, 0) != 0) return CannotCreate(errno);
    int own = OwnWritableDescriptor(info, -1);
    if (own < 0) return CannotCreate(ENXIO);
    int copy = ::fcntl(own, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return CannotCreate(errno);
    return BeginDirect(copy, false);
  }
  if (fd < 0 && errno == ENOENT) {
    // The link names nothing yet: it counts as taken unless we may replace,
    // and then the kernel makes the file it names, as for a shell.
    if (existing_ == Existing::kKeep) return CannotCreate(EEXIST);
    fd = ::openat(dir_fd, name.c_str(), flags | O_CREAT, 0666);
    if (fd >= 0) reached_as = Reached::kMadeThroughLink;
  }
  if (fd < 0) return CannotCreate(errno);
  UniqueFd reached(fd);
  struct stat info;
  if (::fstat(fd, &info) != 0) return CannotCreate(errno);
  if (DestinationStatus refused = RefusedWhereItLives(fd, info, dir_fd, name); !refused.ok()) return refused;
  if (!S_ISREG(info.st_mode)) return BeginDirect(reached.release(), true);
  if (ThroughOpenFileLink(dir_fd, name)) {
    if (reached_as == Reached::kFound) reached_as = Reached::kOurOpenFile;
    // A file this program has open (standard output redirected by the
    // shell): written through that descriptor, at its offset, so text
    // before and after stays and an append stays an append.
    int own = OwnWritableDescriptor(info, fd);
    if (own >= 0) {
      int copy = ::fcntl(own, F_DUPFD_CLOEXEC, 0);
      if (copy < 0) return CannotCreate(errno);
      return BeginDirect(copy, false);
    }
  }
  if (existing_ == Existing::kKeep && reached_as != Reached::kMadeThroughLink) return CannotCreate(EEXIST);
  return BeginReplaceReached(dir_fd, name, reached.release(), info, reached_as);
}

DestinationStatus SafeDestination::BeginDirect(int fd, bool ours) {
  UniqueFd guard(fd);
  struct stat info;
  if (::fstat(fd, &info) != 0) return CannotCreate(errno);
  // A disk is never a text's destination; a planted link must not make
  // it one.
  if (S_ISBLK(info.st_mode)) return Failed(DestinationFault::kBlockDevice, EPERM);
  // Opened without waiting, it is written as any other; a descriptor we
  // share with the caller keeps the caller's flags.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return CannotCreate(errno);
  if (ours && (flags & O_NONBLOCK) != 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return CannotCreate(errno);
  fd_ = guard.release();
  kind_ = Kind::kDirect;
  return {};
}

DestinationStatus SafeDestination::BeginReplaceReached(int link_dir, const std::string& link_name, int old_fd,
                                                       const struct stat& info, Reached reached) {
  // The file the link reached is replaced in its own directory; the name
  // the kernel gives it is taken only if it still names that very file.
  UniqueFd old(old_fd);
  std::string name;
  UniqueFd dir_fd(OpenPlaceOf(old_fd, link_dir, link_name, &name));
  if (dir_fd.get() < 0) return CannotCreate(errno);
  struct stat there;
  if (::fstatat(dir_fd.get(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) return CannotCreate(errno);
  if (!SameFile(there, info)) return CannotCreate(ESTALE);
  const int dir = dir_fd.get();
  KeepDirectory(std::move(dir_fd), dir);
  return BeginReplace(name, old.release(), info, reached);
}

DestinationStatus SafeDestination::BeginReplace(const std::string& name, int old_fd, const struct stat& old,
                                                Reached reached) {
  // Held open to the end, so that its inode number cannot pass to another
  // file meanwhile and fool the last look at the name.
  old_fd_ = old_fd;
  old_ = old;
  name_ = name;
  reached_ = reached;
  struct stat dir;
  bool keeps = false;
  if (int error = LookAtDirectory(&dir, &keeps); error != 0) return CannotCreate(error);
  if (int refused = ShellWouldBeRefused(dir, old_); refused != 0) return CannotCreate(refused);
  if (int refused = RenameWouldBeRefused(dir, old_); refused != 0) return CannotCreate(refused);
  // The exchange could not happen there, and the staging name never go.
  if (keeps) return CannotCreate(EPERM);
  // Made closed to everybody; CopyAccess opens it as far as the old one.
  if (int error = staging_.Make(dir_fd_, name_, 0, staging_place_ == Staging::kHidden, true); error != 0)
    return CannotCreate(error);
  kind_ = Kind::kReplacement;
  if (int error = CopyAccess(old_fd_, staging_.fd(), old_, &made_); error != 0) return CannotCreate(error);
  return {};
}

int SafeDestination::LookAtDirectory(struct stat* status, bool* keeps) {
  if (look_ && dir_fd_ == look_fd_) return look_->Take(dir_fd_, status, keeps);
  if (::fstat(dir_fd_, status) != 0) return errno;
  *keeps = KeepsWhatIsMadeInIt(dir_fd_);
  return 0;
}

bool SafeDestination::DirectoryKeeps() {
  struct stat status;
  bool keeps = false;
  if (look_ && dir_fd_ == look_fd_) return look_->Take(dir_fd_, &status, &keeps) == 0 && keeps;
  return KeepsWhatIsMadeInIt(dir_fd_);
}

DestinationStatus SafeDestination::ReplaceOnly(const struct stat& found) {
  Expect({State::kOpen, State::kWriting}, "ReplaceOnly");
  DestinationStatus status;
  if (kind_ != Kind::kReplacement || !SameFile(old_, found)) {
    status = Failed(DestinationFault::kCreate, ESTALE);
  } else {
    // Begin looked at the file a moment ago (old_); what changes after
    // that is caught at the commit, which holds it against found.
    if (ChangedBetween(found, old_) && ChangedSince(old_fd_, found)) status = Failed(DestinationFault::kCreate, ESTALE);
    old_ = found;
  }
  if (!status.ok()) Abandon();
  return status;
}

void SafeDestination::KeepTimes(const struct timespec& access, const struct timespec& modification) {
  Expect({State::kIdle, State::kOpen, State::kWriting}, "KeepTimes");
  times_ = Times{{access, modification}};
}

std::unique_ptr<BlockFile> SafeDestination::TakeFile() {
  if (state_ == State::kClosed) return nullptr;
  Expect({State::kOpen}, "TakeFile");
  state_ = State::kWriting;
  return MakeFdFile(descriptor(), false);
}

DestinationStatus SafeDestination::Finish() {
  Expect({State::kOpen, State::kWriting, State::kFinished}, "Finish");
  if (state_ == State::kFinished) return {};
  if (kind_ != Kind::kDirect && times_ && ::futimens(staging_.fd(), times_->at) != 0)
    return Failed(DestinationFault::kCommit, errno);
  state_ = State::kFinished;
  return {};
}

DestinationStatus SafeDestination::Commit(Flush flush, UniqueFd* replaced) {
  Expect({State::kOpen, State::kWriting, State::kFinished}, "Commit");
  if (kind_ == Kind::kDirect) {
    int rc = ::close(fd_);
    int error = errno;
    fd_ = -1;
    state_ = State::kCommitted;
    if (rc != 0 && error != EINTR) return Failed(DestinationFault::kCommit, error);
    return {};
  }
  const bool replacing = kind_ == Kind::kReplacement;
  DestinationStatus status = Finish();
  if (!status.ok()) {
    // Nothing more to try.
  } else if (int error = replacing && flush == Flush::kNow ? CommitCallsInUse().Flush(staging_.fd()) : 0; error != 0) {
    // An old file about to be replaced must not give way to one whose
    // bytes are still in flight; a new file puts nothing at stake.
    status = Failed(DestinationFault::kCommit, error);
  } else {
    status = replacing ? ReplaceOld() : PutNewInPlace();
  }
  if (!status.ok()) {
    Abandon();
    return status;
  }
  state_ = State::kCommitted;
  if (replaced && replacing) replaced->reset(std::exchange(old_fd_, -1));
  Release();  // closes what is left; nothing is removed any more
  return status;
}

DestinationStatus SafeDestination::PutNewInPlace() {
  int error = 0;
  if (staging_.state() == StagingFile::State::kUnnamed) {
    error = staging_.Link();
  } else if ((error = staging_.Close()) == 0) {
    error = staging_.Rename();
  }
  if (error != 0) return Failed(DestinationFault::kCommit, error);
  return {};
}

DestinationStatus SafeDestination::ReplaceOld() {
  if (staging_.state() == StagingFile::State::kUnnamed) {
    if (int error = staging_.Name(made_); error != 0) return Failed(DestinationFault::kCommit, error);
  }
  if (int error = staging_.Close(); error != 0) return Failed(DestinationFault::kCommit, error);

  // An old file written meanwhile keeps what was written to it.
  struct stat now;
  if (ChangedSince(old_fd_, old_, false, &now)) return Failed(DestinationFault::kCommit, ESTALE);
  // From the exchange on, the hidden name holds the old file, or a save
  // another program put at the name meanwhile, until it is removed or
  // exchanged back: a signal then would leave the old file there, or end
  // with that save under our hidden name and ours in its place. The only
  // step of a replacement that keeps the fatal signals out.
  FatalSignalBlock block;
  // Its other names, if it has any, keep it: what we do to it here is
  // noted, so that a replacement under one of them takes it for no save.
  OwnUnlink own(old_fd_, now);
  struct stat found;
  if (int error = staging_.Exchange(); error == 0) {
    // The old file now has the hidden name, unless another one took its
    // place meanwhile, or it was written to since the look before: then
    // the file at the name goes back, and ours is dropped. The look at
    // the hidden name is a look at the old file itself when it holds it.
    if (::fstatat(dir_fd_, staging_.hidden().c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(found, old_) ||
        ChangedBetween(old_, found, true)) {
      staging_.ExchangeBack();
      return Failed(DestinationFault::kCommit, ESTALE);
    }
    // The old file, under the hidden name after the exchange.
    if (int removed = staging_.RemoveReplaced(); removed != 0) return Failed(DestinationFault::kCommit, removed);
    own.Done();
  } else if (error == EINVAL || error == ENOSYS) {
    // No exchange on this file system: the last look, then the rename.
    if (::fstatat(dir_fd_, name_.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0)
      return Failed(DestinationFault::kCommit, errno);
    if (!SameFile(found, old_)) return Failed(DestinationFault::kCommit, ESTALE);
    if (int renamed = staging_.RenameOver(); renamed != 0) return Failed(DestinationFault::kCommit, renamed);
    own.Done();
  } else {
    return Failed(DestinationFault::kCommit, error);
  }
  // The directory is not flushed: until the system writes it, a power cut
  // gives back the old file whole, the new one being on the disk already.
  return {};
}

void SafeDestination::Abandon() {
  if (state_ == State::kCommitted) return;
  staging_.Drop();
  if (reached_ == Reached::kMadeThroughLink && dir_fd_ >= 0) {
    // The empty file a dangling link made us create goes, if still ours.
    struct stat found;
    if (::fstatat(dir_fd_, name_.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(found, old_) &&
        found.st_size == 0)
      CommitCallsInUse().Unlink(dir_fd_, name_.c_str());
  }
  Release();
  state_ = State::kClosed;
}

void SafeDestination::Release() {
  staging_.Drop();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  owned_dir_.reset();
  dir_fd_ = -1;
  if (old_fd_ >= 0) ::close(old_fd_);
  old_fd_ = -1;
}

}  // namespace varnel
