/*
 * Opens a folder or file for root and then checks the open descriptor rather than the path, so
 * what was checked is what the caller gets. OpenRootFolder gives a descriptor that OpenRootFile
 * can open names in, and the caller closes both. ParseSavedSwitches works on text alone and skips
 * lines that don't fit.
 */
#include "testing/root_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

namespace varnel::testing {

namespace {

// Closes fd and fails with EPERM.
int Refuse(int fd) {
  ::close(fd);
  // Set after the close, which may change errno itself.
  errno = EPERM;
  return -1;
}

// Takes fd's status; where that fails, closes fd and keeps the errno.
bool StatOrClose(int fd, struct stat* info) {
  if (::fstat(fd, info) == 0) return true;
  const int error = errno;
  ::close(fd);
  errno = error;
  return false;
}

bool IsDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool IsSwitchPath(const std::string& path) {
  static const std::string kPrefix = "/proc/sys/fs/protected_";
  if (path.compare(0, kPrefix.size(), kPrefix) != 0 || path.size() == kPrefix.size()) return false;
  // Only a to z may follow the prefix, so no '/' or '.' can lead the path elsewhere.
  for (size_t i = kPrefix.size(); i < path.size(); ++i)
    if (path[i] < 'a' || path[i] > 'z') return false;
  return true;
}

}  // namespace

int OpenRootFolder(const std::string& path) {
  if (::geteuid() != 0) {
    errno = EPERM;
    return -1;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info;
  if (!StatOrClose(fd, &info)) return -1;
  if (!S_ISDIR(info.st_mode) || info.st_uid != 0 || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return Refuse(fd);
  return fd;
}

int OpenRootFile(int dir_fd, const std::string& name) {
  // Without O_EXCL or O_TRUNC, a file already there opens with its bytes kept, and the checks
  // below decide whether it will do.
  const int fd = ::openat(dir_fd, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat info;
  if (!StatOrClose(fd, &info)) return -1;
  // Another name for it elsewhere could be reached by others.
  if (!S_ISREG(info.st_mode) || info.st_uid != 0 || (info.st_mode & 077) != 0 || info.st_nlink != 1)
    return Refuse(fd);
  return fd;
}

std::vector<std::pair<std::string, std::string>> ParseSavedSwitches(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> saved;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string path, value, more;
    // A third field rules the line out, as does a missing value.
    if (!(fields >> path >> value) || (fields >> more)) continue;
    if (IsSwitchPath(path) && IsDigits(value)) saved.emplace_back(path, value);
  }
  return saved;
}

}  // namespace varnel::testing
