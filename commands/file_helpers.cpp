#include "commands/file_helpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnel {

namespace {

// A read-only descriptor on path that never waits for a FIFO's writer;
// -1 when it cannot be opened.
int OpenForQuery(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY); }

}  // namespace

bool FileExists(const std::string& path) {
  int fd = OpenForQuery(path);
  if (fd < 0) return false;
  struct stat info;
  bool exists = ::fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode);
  ::close(fd);
  return exists;
}

int64_t GetSourceLength(const std::string& path) {
  int fd = OpenForQuery(path);
  if (fd < 0) return 0;
  struct stat info;
  int64_t length = 0;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) length = info.st_size;
  ::close(fd);
  return length;
}

}  // namespace varnel
