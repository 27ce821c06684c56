/*
 * Finds the names and descriptors behind open files by asking the kernel: the links of /proc, its
 * path resolution and the status of each descriptor. OpenPlaceOf asks PlaceOf for the whole path
 * first and falls back to the link's text only when that path is too long. Nothing is cached, so
 * an answer may be out of date once given.
 */
#include "destination/open_file_names.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>

#include "destination/file_identity.h"

namespace varnel {

namespace {

// The directory and the name in it of the file open as fd, as the kernel
// names it; false with errno when it has no name (removed) or no such
// place.
bool PlaceOf(int fd, std::string* dir, std::string* name) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  std::string path(PATH_MAX, '\0');
  ssize_t length = ::readlink(link, path.data(), path.size());
  if (length < 0) return false;  // ENAMETOOLONG: deeper than a path can name
  // Set ahead for the refusals below, which are no failed calls. readlink cuts silently, so a full
  // buffer counts as cut.
  errno = ENOENT;
  if (length == 0 || static_cast<size_t>(length) >= path.size()) return false;
  path.resize(static_cast<size_t>(length));
  // A pipe or socket has link text without a leading slash.
  if (path[0] != '/') return false;
  size_t slash = path.rfind('/');
  *dir = slash == 0 ? "/" : path.substr(0, slash);
  *name = path.substr(slash + 1);
  return !name->empty();
}

}  // namespace

bool ThroughOpenFileLink(int dir_fd, const std::string& name) {
  struct open_how how = {};
  how.flags = O_PATH | O_CLOEXEC;
  // With this flag the kernel stops at a link like those of /proc/self/fd with ELOOP; O_PATH keeps
  // a FIFO or device from really being opened.
  how.resolve = RESOLVE_NO_MAGICLINKS;
  long fd = ::syscall(SYS_openat2, dir_fd, name.c_str(), &how, sizeof how);
  if (fd >= 0) {
    ::close(static_cast<int>(fd));
    return false;
  }
  return errno == ELOOP;
}

int OwnWritableDescriptor(const struct stat& info, int except) {
  const long limit = std::min(::sysconf(_SC_OPEN_MAX), 65536L);
  for (int fd = 0; fd < limit; ++fd) {
    if (fd == except) continue;
    int flags = ::fcntl(fd, F_GETFL);
    // A number that is not open fails F_GETFL and is passed over.
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY || (flags & O_PATH) != 0) continue;
    struct stat other;
    if (::fstat(fd, &other) == 0 && SameFile(other, info)) return fd;
  }
  return -1;
}

int OpenPlaceOf(int fd, int link_dir, const std::string& link_name, std::string* name) {
  std::string dir;
  if (PlaceOf(fd, &dir, name)) return ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (errno != ENAMETOOLONG) {
    errno = ENOENT;
    return -1;
  }
  std::string text(PATH_MAX, '\0');
  ssize_t length = ::readlinkat(link_dir, link_name.c_str(), text.data(), text.size());
  if (length <= 0 || static_cast<size_t>(length) >= text.size()) {
    errno = ENAMETOOLONG;
    return -1;
  }
  text.resize(static_cast<size_t>(length));
  const size_t slash = text.rfind('/');
  *name = slash == std::string::npos ? text : text.substr(slash + 1);
  // Text "sub/f" gives "sub" and "f", and "f" alone gives "."; openat takes a relative directory
  // from link_dir and ignores link_dir for an absolute one.
  dir = slash == std::string::npos ? "." : slash == 0 ? "/" : text.substr(0, slash);
  if (name->empty() || *name == "." || *name == "..") {
    errno = EISDIR;
    return -1;
  }
  return ::openat(link_dir, dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace varnel
