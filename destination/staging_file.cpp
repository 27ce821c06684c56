#include "destination/staging_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <random>
#include <utility>

#include "destination/commit_calls.h"
#include "destination/temporary_files.h"

namespace varnel {

namespace {

// A name for the unfinished file beside name: hidden, unlikely to be
// taken, and within the file system's name length.
std::string HiddenName(const std::string& name) {
  static thread_local std::mt19937_64 random(
      std::random_device{}() ^ static_cast<uint64_t>(::getpid()) ^
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".varnel-%012llx",
                static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
  const size_t room = NAME_MAX - 1 - std::char_traits<char>::length(suffix);
  return "." + name.substr(0, std::min(name.size(), room)) + suffix;
}

// A descriptor's close: 0, or the errno of a write it reports lost.
int Closed(int fd) {
  if (::close(fd) == 0 || errno == EINTR) return 0;
  return errno;
}

constexpr int kAttempts = 100;  // hidden names tried before giving up

}  // namespace

int StagingFile::Make(int dir_fd, const std::string& name, mode_t mode, bool hidden_only, bool may_hide) {
  if (state_ != State::kNone) return EBUSY;
  dir_fd_ = dir_fd;
  name_ = name;
  if (!hidden_only) {
    int fd = -1;
    const int error = CommitCallsInUse().MakeUnnamed(dir_fd_, mode, &fd);
    if (error == 0) {
      fd_ = fd;
      state_ = State::kUnnamed;
      return 0;
    }
    // Only a file system without unnamed files gets the hidden name.
    if (error != EOPNOTSUPP && error != EISDIR && error != EINVAL) return error;
  }
  if (!may_hide) return EPERM;
  return TakeHiddenName([&](const std::string& hidden) {
    // Made before its inode is known, so listed under the block.
    FatalSignalBlock block;
    const int fd =
        ::openat(dir_fd_, hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
    if (fd < 0) return errno;
    struct stat made;
    if (::fstat(fd, &made) != 0) {
      const int error = errno;
      ::unlinkat(dir_fd_, hidden.c_str(), 0);
      ::close(fd);
      return error;
    }
    fd_ = fd;
    slot_ = RememberTemporaryFile(dir_fd_, hidden.c_str(), made);
    return 0;
  });
}

int StagingFile::Rehome(int dir_fd) {
  if (state_ != State::kNone && state_ != State::kUnnamed) return EINVAL;
  dir_fd_ = dir_fd;
  return 0;
}

int StagingFile::Name(const struct stat& self) {
  if (state_ != State::kUnnamed) return EINVAL;
  return TakeHiddenName([&](const std::string& hidden) {
    return NameTemporaryFile(
        dir_fd_, hidden.c_str(), self, [&] { return CommitCallsInUse().Link(fd_, dir_fd_, hidden.c_str()); }, &slot_);
  });
}

int StagingFile::TakeHiddenName(const std::function<int(const std::string& hidden)>& place) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string hidden = HiddenName(name_);
    if (const int error = place(hidden); error != 0) {
      if (error != EEXIST) return error;
      continue;
    }
    hidden_ = std::move(hidden);
    state_ = State::kHidden;
    return 0;
  }
  return EEXIST;
}

int StagingFile::Link() {
  if (state_ != State::kUnnamed) return EINVAL;
  if (int error = CommitCallsInUse().Link(fd_, dir_fd_, name_.c_str()); error != 0) return error;
  state_ = State::kPlaced;
  if (int error = Closed(std::exchange(fd_, -1)); error != 0) {
    // In place, but the system reports a lost write: take it back.
    CommitCallsInUse().Unlink(dir_fd_, name_.c_str());
    state_ = State::kDropped;
    return error;
  }
  return 0;
}

int StagingFile::Close() {
  if (fd_ < 0 || state_ == State::kUnnamed) return EBADF;
  return Closed(std::exchange(fd_, -1));
}

int StagingFile::Rename() {
  if (state_ != State::kHidden || fd_ >= 0) return EINVAL;
  CommitCalls& calls = CommitCallsInUse();
  // Unlisted after the rename: a signal in between finds the hidden name
  // free, or holding a file that is not ours, and leaves it.
  int error = calls.RenameWithoutReplacing(dir_fd_, hidden_.c_str(), name_.c_str());
  if (error == EINVAL || error == ENOSYS) {
    // No exclusive rename here: a hard link and an unlink are exclusive too.
    error = ::linkat(dir_fd_, hidden_.c_str(), dir_fd_, name_.c_str(), 0) == 0 ? calls.Unlink(dir_fd_, hidden_.c_str())
                                                                               : errno;
  }
  if (error != 0) return error;
  Unlist();
  state_ = State::kPlaced;
  return 0;
}

int StagingFile::Exchange() {
  if (state_ != State::kHidden) return EINVAL;
  if (int error = CommitCallsInUse().Exchange(dir_fd_, hidden_.c_str(), name_.c_str()); error != 0) return error;
  state_ = State::kExchanged;
  return 0;
}

int StagingFile::ExchangeBack() {
  if (state_ != State::kExchanged) return EINVAL;
  if (int error = CommitCallsInUse().Exchange(dir_fd_, hidden_.c_str(), name_.c_str()); error != 0) return error;
  state_ = State::kHidden;
  return 0;
}

int StagingFile::RemoveReplaced() {
  if (state_ != State::kExchanged) return EINVAL;
  const int error = CommitCallsInUse().Unlink(dir_fd_, hidden_.c_str());
  Unlist();
  state_ = State::kPlaced;
  return error;
}

int StagingFile::RenameOver() {
  if (state_ != State::kHidden || fd_ >= 0) return EINVAL;
  if (int error = CommitCallsInUse().Rename(dir_fd_, hidden_.c_str(), name_.c_str()); error != 0) return error;
  Unlist();
  state_ = State::kPlaced;
  return 0;
}

void StagingFile::Drop() {
  if (state_ == State::kExchanged && ExchangeBack() != 0) {
    // The file that was at the name is under ours; it stays, unlisted.
    Unlist();
    state_ = State::kPlaced;
  }
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));  // an unnamed file goes with it
  if (state_ == State::kHidden) {
    CommitCallsInUse().Unlink(dir_fd_, hidden_.c_str());
    Unlist();
  }
  if (state_ != State::kPlaced && state_ != State::kNone) state_ = State::kDropped;
}

void StagingFile::Unlist() {
  ForgetTemporaryFile(slot_);
  slot_ = -1;
  hidden_.clear();
}

}  // namespace varnel
