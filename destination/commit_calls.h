#ifndef VARNEL_DESTINATION_COMMIT_CALLS_H_
#define VARNEL_DESTINATION_COMMIT_CALLS_H_

// The system calls that open and replace a file, in one table a test can
// count, fail or act between.

#include <sys/types.h>

namespace varnel {

// The system calls that open a file to be replaced and put a finished
// file in place, in one table, so that a test can count them, fail one or
// act between two of them: the promises "flushed before it replaces the
// old file" (one file's fsync, or one syncfs for many held files), "the
// old file is looked at again after the exchange" and "the file opened is
// the one looked at" are tested through it. Each returns 0 or the errno of
// the call.
class CommitCalls {
 public:
  virtual ~CommitCalls() = default;
  // openat(2) of the existing file name in dir_fd with flags (for
  // writing, as a shell would, never creating it): *fd.
  virtual int OpenExisting(int dir_fd, const char* name, int flags, int* fd);
  // Makes a file without a name in dir_fd for writing (O_TMPFILE): *fd,
  // or EOPNOTSUPP, EISDIR or EINVAL where the file system has none.
  virtual int MakeUnnamed(int dir_fd, mode_t mode, int* fd);
  // fsync(2) of the new file before it replaces an old one.
  virtual int Flush(int fd);
  // syncfs(2) of the file system fd is on: held replacements made durable
  // at once before they replace their old files.
  virtual int FlushFileSystem(int fd);
  // renameat2(2) RENAME_EXCHANGE of two names of one directory.
  virtual int Exchange(int dir_fd, const char* from, const char* to);
  // renameat2(2) RENAME_NOREPLACE; EINVAL or ENOSYS where the file system
  // has none.
  virtual int RenameWithoutReplacing(int dir_fd, const char* from, const char* to);
  // renameat(2), replacing: for file systems without the exchange.
  virtual int Rename(int dir_fd, const char* from, const char* to);
  // Gives the file open as fd (without a name, or with one) the name
  // `name` in dir_fd, only if the name is free (linkat(2)).
  virtual int Link(int fd, int dir_fd, const char* name);
  // unlinkat(2) of a file.
  virtual int Unlink(int dir_fd, const char* name);
};

// The table in use: the real calls unless a test put its own in place.
CommitCalls& CommitCallsInUse();
// Puts calls in place of the real ones (null: the real ones again); the
// previous table is returned. For tests, before any conversion starts.
CommitCalls* ReplaceCommitCalls(CommitCalls* calls);

}  // namespace varnel

#endif  // VARNEL_DESTINATION_COMMIT_CALLS_H_
