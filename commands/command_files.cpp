#include "commands/command_files.h"

#include <fcntl.h>
#include <unistd.h>

#include "commands/file_helpers.h"
#include "commands/source_kind.h"
#include "engine/detection.h"

namespace varnel {

bool CommandFiles::Exists(const std::string& path) { return FileExists(path); }

int64_t CommandFiles::SourceLength(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd >= 0) {
    bool pseudo = SizeIsNoLength(fd);
    ::close(fd);
    if (pseudo) return -1;
  }
  return GetSourceLength(path);
}

int CommandFiles::OpenSource(const std::string& path) {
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

std::unique_ptr<BlockFile> CommandFiles::SourceFile(int fd, bool owns_fd) {
  // Conversions read each file once from start to end.
  return MakeFdFile(fd, owns_fd, FdReading::kSequential);
}

LineEnding CommandFiles::Detect(const std::string& path, std::unique_ptr<InputStream>& opened) {
  return DetectLineEnding(path, opened);
}

DestinationStatus CommandFiles::BeginDestination(SafeDestination& dest, const std::string& path) {
  return dest.Begin(path);
}

std::unique_ptr<BlockFile> CommandFiles::DestinationFile(std::unique_ptr<BlockFile> file) { return file; }

CommandFiles& RealCommandFiles() {
  static CommandFiles files;
  return files;
}

}  // namespace varnel
