#include "destination/standard_descriptors.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace varnel {

namespace {

// A descriptor that reads and writes nothing, on a file no name reaches
// (an unnamed memory file, so that /dev/stdout finds nothing there, as for
// a closed descriptor); on /dev/null where there is no such file. -1 when
// neither can be had.
int OpenPlaceholder() {
  int memory = ::memfd_create("closed", MFD_CLOEXEC);
  if (memory >= 0) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", memory);
    int placeholder = ::open(link, O_PATH | O_CLOEXEC);
    ::close(memory);
    if (placeholder >= 0) return placeholder;
  }
  return ::open("/dev/null", O_PATH | O_CLOEXEC);
}

}  // namespace

void HoldClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    int placeholder = OpenPlaceholder();
    if (placeholder < 0 || placeholder == fd) continue;
    // Put in the free number; without close-on-exec, as it was (closed)
    // for a program we start.
    ::dup2(placeholder, fd);
    ::close(placeholder);
  }
}

}  // namespace varnel
