#include "cli/batch_item.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace varnel::cli {

int OpenItem(const Item& item, int flags, int* dir_fd) {
  *dir_fd = -1;
  if (item.root.empty()) return ::open(item.name.c_str(), flags);
  int dir = ::open(item.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  std::string_view rest(item.name);
  rest.remove_prefix(item.below);
  for (size_t slash; (slash = rest.find('/')) != std::string_view::npos; rest.remove_prefix(slash + 1)) {
    const int sub =
        ::openat(dir, std::string(rest.substr(0, slash)).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int error = errno;
    ::close(dir);
    if (sub < 0) {
      errno = error;
      return -1;
    }
    dir = sub;
  }
  const int fd = ::openat(dir, std::string(rest).c_str(), flags | O_NOFOLLOW);
  if (fd < 0) {
    const int error = errno;
    ::close(dir);
    errno = error;
    return -1;
  }
  *dir_fd = dir;
  return fd;
}

}  // namespace varnel::cli
