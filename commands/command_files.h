#ifndef VARNEL_COMMANDS_COMMAND_FILES_H_
#define VARNEL_COMMANDS_COMMAND_FILES_H_

#include <cstdint>
#include <memory>
#include <string>

#include "commands/safe_destination.h"
#include "engine/byte_stream.h"
#include "engine/line_ending.h"

namespace varnel {

// Every file-system operation the conversion commands perform, in one
// place, so tests can make any of them fail at any step (even as root,
// where permission bits stop nothing). The defaults are the real ones.
// One convention for failures in the commands' seams: a call that makes a
// descriptor fails as the system does (-1, errno); every other failure is
// a value that carries the errno (DestinationStatus, ConversionOutcome).
class CommandFiles {
 public:
  virtual ~CommandFiles() = default;
  // FileExists.
  virtual bool Exists(const std::string& path);
  // GetSourceLength; -1 for a file whose reported size is not its length
  // (a /proc or /sys file), which is read to its end like a pipe.
  virtual int64_t SourceLength(const std::string& path);
  // Opens the source for reading: a descriptor, or -1 with errno set.
  virtual int OpenSource(const std::string& path);
  // The file the engine reads through fd; owns_fd says who closes it.
  virtual std::unique_ptr<BlockFile> SourceFile(int fd, bool owns_fd);
  // DetectLineEnding: opens path into opened and reads it to its first line
  // end, or leaves opened empty; the caller tells the user.
  virtual LineEnding Detect(const std::string& path, std::unique_ptr<InputStream>& opened);
  // Begins dest for path.
  virtual DestinationStatus BeginDestination(SafeDestination& dest, const std::string& path);
  // The file the engine writes, from what dest hands out.
  virtual std::unique_ptr<BlockFile> DestinationFile(std::unique_ptr<BlockFile> file);
};

// The real file system.
CommandFiles& RealCommandFiles();

}  // namespace varnel

#endif  // VARNEL_COMMANDS_COMMAND_FILES_H_
