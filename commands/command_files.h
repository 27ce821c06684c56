#ifndef VARNEL_COMMANDS_COMMAND_FILES_H_
#define VARNEL_COMMANDS_COMMAND_FILES_H_

// Every file-system operation of the desktop's conversion commands behind
// one seam, so that tests can fail any of them at any step, even as root.

#include <cstdint>
#include <memory>
#include <string>

#include "destination/road_files.h"
#include "engine/byte_stream.h"
#include "engine/line_ending.h"

namespace varnel {

// Every file-system operation the conversion commands perform: the
// road's, and what the commands look at before it, so tests can make any
// of them fail at any step. The defaults are the real ones.
class CommandFiles : public RoadFiles {
 public:
  // FileExists.
  virtual bool Exists(const std::string& path);
  // GetSourceLength; -1 for a file whose reported size is not its length
  // (a /proc or /sys file), which is read to its end like a pipe.
  virtual int64_t SourceLength(const std::string& path);
  // DetectLineEnding: opens path into opened and reads it to its first line
  // end, or leaves opened empty; the caller tells the user.
  virtual LineEnding Detect(const std::string& path, std::unique_ptr<InputStream>& opened);
};

// The real file system.
CommandFiles& RealCommandFiles();

}  // namespace varnel

#endif  // VARNEL_COMMANDS_COMMAND_FILES_H_
