#include "commands/safe_destination.h"

#include "commands/temporary_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <random>

namespace varnel {

namespace {

DestinationStatus Failed(DestinationFault fault, int error) { return {fault, error != 0 ? error : EIO}; }

// Follows symbolic links from path to the file they finally name, which
// may not exist yet. *info receives its lstat, *exists whether it is there.
int ResolveLinks(const std::string& path, std::string* target, struct stat* info, bool* exists) {
  std::string current = path;
  for (int hops = 0; hops <= 40; ++hops) {
    if (::lstat(current.c_str(), info) != 0) {
      if (errno != ENOENT) return errno;
      *exists = false;
      *target = current;
      return 0;
    }
    if (!S_ISLNK(info->st_mode)) {
      *exists = true;
      *target = current;
      return 0;
    }
    std::string link(static_cast<size_t>(info->st_size > 0 ? info->st_size : PATH_MAX), '\0');
    for (;;) {
      ssize_t got = ::readlink(current.c_str(), link.data(), link.size());
      if (got < 0) return errno;
      if (static_cast<size_t>(got) < link.size()) {
        link.resize(static_cast<size_t>(got));
        break;
      }
      link.resize(link.size() * 2);
    }
    if (link.empty()) return ENOENT;
    if (link[0] == '/') {
      current = link;
    } else {
      size_t slash = current.rfind('/');
      current = (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) + link;
    }
  }
  return ELOOP;
}

// A name for a new file beside target: hidden, unlikely to be taken, and
// within the file system's name length.
std::string TemporaryName(const std::string& target) {
  static std::mt19937_64 random(std::random_device{}() ^
                                static_cast<uint64_t>(::getpid()) ^
                                static_cast<uint64_t>(
                                    std::chrono::steady_clock::now().time_since_epoch().count()));
  size_t slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  std::string base = target.substr(slash == std::string::npos ? 0 : slash + 1);
  if (base.size() > 200) base.resize(200);
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".varnel-%012llx",
                static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
  return dir + "." + base + suffix;
}

// Renames from over to a name nobody has taken meanwhile; fails with
// EEXIST otherwise. File systems without the exclusive rename get a hard
// link and an unlink, which are exclusive too, and only those without hard
// links a plain rename.
int RenameWithoutReplacing(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (::link(from, to) == 0) {
    ::unlink(from);
    return 0;
  }
  if (errno != EPERM && errno != EOPNOTSUPP) return -1;
  return ::rename(from, to);
}

void SyncDirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // best effort: the rename itself has succeeded
  ::close(fd);
}

}  // namespace

SafeDestination::~SafeDestination() { Abandon(); }

DestinationStatus SafeDestination::Begin(const std::string& path) {
  if (fd_ >= 0 || done_) return Failed(DestinationFault::kCreate, EBUSY);
  if (path.empty()) return Failed(DestinationFault::kCreate, ENOENT);
  if (path.back() == '/') return Failed(DestinationFault::kCreate, EISDIR);

  struct stat info {};
  bool exists = false;
  if (int error = ResolveLinks(path, &target_, &info, &exists); error != 0)
    return Failed(DestinationFault::kCreate, error);

  if (exists && S_ISDIR(info.st_mode)) return Failed(DestinationFault::kCreate, EISDIR);
  if (exists && !S_ISREG(info.st_mode)) {
    // A device or FIFO takes the bytes as they come; there is nothing to
    // rename over.
    fd_ = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY | (may_wait_ ? 0 : O_NONBLOCK));
    if (fd_ < 0) return Failed(DestinationFault::kCreate, errno);
    direct_ = true;
    return {};
  }
  if (exists && keep_existing_) return Failed(DestinationFault::kCreate, EEXIST);
  if (exists) {
    // The rename would replace a file we may not write; refuse as a
    // direct write would have.
    int probe = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (probe < 0) return Failed(DestinationFault::kCreate, errno);
    ::close(probe);
  }

  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = TemporaryName(target_);
    int fd;
    int error;
    {
      FatalSignalBlock block;  // made and listed at once
      fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, exists ? 0600 : 0666);
      error = errno;
      if (fd >= 0) temp_slot_ = RememberTemporaryFile(temp.c_str());
    }
    if (fd < 0) {
      if (error == EEXIST) continue;
      return Failed(DestinationFault::kCreate, error);
    }
    if (exists) {
      // Owner first: a change of owner clears set-id bits.
      if (info.st_uid != ::geteuid() || info.st_gid != ::getegid()) {
        if (::fchown(fd, info.st_uid, info.st_gid) != 0) {
          // Not ours to give away; the file stays ours.
        }
      }
      ::fchmod(fd, info.st_mode & 07777);
    }
    fd_ = fd;
    temp_ = std::move(temp);
    replaces_ = exists;
    return {};
  }
  return Failed(DestinationFault::kCreate, EEXIST);
}

void SafeDestination::KeepTimes(const struct timespec& access, const struct timespec& modification) {
  keep_times_ = true;
  times_[0] = access;
  times_[1] = modification;
}

std::unique_ptr<BlockFile> SafeDestination::TakeFile() {
  if (fd_ < 0 || handed_out_) return nullptr;
  handed_out_ = true;
  return MakeFdFile(fd_, false);
}

std::unique_ptr<OutputStream> SafeDestination::TakeStream() {
  std::unique_ptr<BlockFile> file = TakeFile();
  if (!file) return nullptr;
  return std::make_unique<OutputStream>(std::move(file));
}

DestinationStatus SafeDestination::Commit() {
  if (fd_ < 0 || done_) return Failed(DestinationFault::kCommit, EBADF);
  if (direct_) {
    int rc = ::close(fd_);
    int error = errno;
    fd_ = -1;
    done_ = true;
    if (rc != 0 && error != EINTR) return Failed(DestinationFault::kCommit, error);
    return {};
  }
  // An old file about to be replaced must not give way to one whose bytes
  // are still in flight; a new file puts nothing at stake, so it skips the
  // wait for the disk.
  if (keep_times_ && ::futimens(fd_, times_) != 0) {
    int error = errno;
    Abandon();
    return Failed(DestinationFault::kCommit, error);
  }
  if (replaces_ && ::fsync(fd_) != 0) {
    int error = errno;
    Abandon();
    return Failed(DestinationFault::kCommit, error);
  }
  int rc = ::close(fd_);
  int error = errno;
  fd_ = -1;
  if (rc != 0 && error != EINTR) {
    Abandon();
    return Failed(DestinationFault::kCommit, error);
  }
  {
    FatalSignalBlock block;  // renamed and unlisted at once
    rc = replaces_ || !keep_existing_ ? ::rename(temp_.c_str(), target_.c_str())
                                      : RenameWithoutReplacing(temp_.c_str(), target_.c_str());
    error = errno;
    if (rc == 0) {
      ForgetTemporaryFile(temp_slot_);
      temp_slot_ = -1;
    }
  }
  if (rc != 0) {
    Abandon();
    return Failed(DestinationFault::kCommit, error);
  }
  temp_.clear();
  done_ = true;
  if (replaces_) SyncDirectoryOf(target_);
  return {};
}

void SafeDestination::CloseFd() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void SafeDestination::Abandon() {
  CloseFd();
  if (!temp_.empty()) {
    FatalSignalBlock block;
    ::unlink(temp_.c_str());
    ForgetTemporaryFile(temp_slot_);
    temp_slot_ = -1;
  }
  temp_.clear();
  done_ = true;
}

}  // namespace varnel
