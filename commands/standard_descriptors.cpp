#include "commands/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace varnel {

void HoldClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number is this one; an O_PATH descriptor reads and
    // writes nothing.
    int placeholder = ::open("/dev/null", O_PATH);
    if (placeholder >= 0 && placeholder != fd) ::close(placeholder);
  }
}

}  // namespace varnel
