/*
 * Hands the commands' questions about a file to shared helpers, with pseudo files given the length
 * -1.
 */
#include "commands/command_files.h"

#include <fcntl.h>
#include <unistd.h>

#include "commands/file_helpers.h"
#include "destination/source_kind.h"
#include "engine/detection.h"

namespace varnel {

bool CommandFiles::Exists(const std::string& path) { return FileExists(path); }

int64_t CommandFiles::SourceLength(const std::string& path) {
  // O_NONBLOCK keeps a FIFO without a writer from blocking this probe; a failed open falls through
  // to GetSourceLength.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd >= 0) {
    bool pseudo = SizeIsNoLength(fd);
    ::close(fd);
    if (pseudo) return -1;
  }
  return GetSourceLength(path);
}

LineEnding CommandFiles::Detect(const std::string& path, std::unique_ptr<InputStream>& opened) {
  return DetectLineEnding(path, opened);
}

CommandFiles& RealCommandFiles() {
  static CommandFiles files;
  return files;
}

}  // namespace varnel
