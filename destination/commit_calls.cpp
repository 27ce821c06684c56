/*
 * Runs the real system calls and gives back 0 or the errno each one left. One atomic pointer
 * decides which object serves the callers: CommitCallsInUse reads it afresh at each call,
 * ReplaceCommitCalls swaps it. A reference taken before a swap still leads to the old object,
 * which must outlive its users.
 */
#include "destination/commit_calls.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace varnel {

namespace {

int Result(int rc) { return rc == 0 ? 0 : errno; }

std::atomic<CommitCalls*> replaced{nullptr};

}  // namespace

int CommitCalls::OpenExisting(int dir_fd, const char* name, int flags, int* fd) {
  *fd = ::openat(dir_fd, name, flags);
  return *fd >= 0 ? 0 : errno;
}

int CommitCalls::MakeUnnamed(int dir_fd, mode_t mode, int* fd) {
  *fd = ::openat(dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  return *fd >= 0 ? 0 : errno;
}

int CommitCalls::Flush(int fd) { return Result(::fsync(fd)); }

int CommitCalls::FlushFileSystem(int fd) { return Result(::syncfs(fd)); }

int CommitCalls::Exchange(int dir_fd, const char* from, const char* to) {
  return Result(::renameat2(dir_fd, from, dir_fd, to, RENAME_EXCHANGE));
}

int CommitCalls::RenameWithoutReplacing(int dir_fd, const char* from, const char* to) {
  return Result(::renameat2(dir_fd, from, dir_fd, to, RENAME_NOREPLACE));
}

int CommitCalls::Rename(int dir_fd, const char* from, const char* to) {
  return Result(::renameat(dir_fd, from, dir_fd, to));
}

int CommitCalls::Link(int fd, int dir_fd, const char* name) {
  char link[64];
  // The prefix takes 14 characters, an int at most 11 and the ending null one: 26 of 64.
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  // Without AT_SYMLINK_FOLLOW this would try to link the /proc entry itself, not the open file.
  if (::linkat(AT_FDCWD, link, dir_fd, name, AT_SYMLINK_FOLLOW) == 0) return 0;
  // A name already taken gives EEXIST and returns here, with no second try.
  if (errno != ENOENT) return errno;
  // No /proc: the same for a program that may.
  return Result(::linkat(fd, "", dir_fd, name, AT_EMPTY_PATH));
}

int CommitCalls::Unlink(int dir_fd, const char* name) { return Result(::unlinkat(dir_fd, name, 0)); }

CommitCalls& CommitCallsInUse() {
  static CommitCalls real;
  CommitCalls* calls = replaced.load(std::memory_order_acquire);
  return calls ? *calls : real;
}

CommitCalls* ReplaceCommitCalls(CommitCalls* calls) { return replaced.exchange(calls, std::memory_order_acq_rel); }

}  // namespace varnel
