#include "destination/road_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace varnel {

int RoadFiles::OpenSource(const std::string& path) {
  // Never waits for the writer of a FIFO put in the source's place; read
  // as usual once open.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

std::unique_ptr<BlockFile> RoadFiles::SourceFile(int fd, bool owns_fd) {
  // Conversions read each file once from start to end.
  return MakeFdFile(fd, owns_fd, FdReading::kSequential);
}

DestinationStatus RoadFiles::BeginDestination(SafeDestination& dest, const std::string& path) {
  return dest.Begin(path);
}

std::unique_ptr<BlockFile> RoadFiles::DestinationFile(std::unique_ptr<BlockFile> file) { return file; }

RoadFiles& RealRoadFiles() {
  static RoadFiles files;
  return files;
}

}  // namespace varnel
