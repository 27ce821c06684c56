#ifndef VARNEL_COMMANDS_COMMAND_FILES_H_
#define VARNEL_COMMANDS_COMMAND_FILES_H_

#include <cstdint>
#include <memory>
#include <string>

#include "commands/safe_destination.h"
#include "engine/byte_stream.h"
#include "engine/conversion_ui.h"
#include "engine/line_ending.h"

namespace varnel {

// Every file-system operation the conversion commands perform, in one
// place, so tests can make any of them fail at any step (even as root,
// where permission bits stop nothing). The defaults are the real ones.
class CommandFiles {
 public:
  virtual ~CommandFiles() = default;
  // FileExists.
  virtual bool Exists(const std::string& path);
  // GetSourceLength.
  virtual int64_t SourceLength(const std::string& path);
  // Opens the source for reading; null when it cannot be opened.
  virtual std::unique_ptr<InputStream> OpenSource(const std::string& path);
  // DetectLineEnding: fills State.SourceStream, or leaves it empty after
  // telling the user through ui.
  virtual LineEnding Detect(ConversionUi& ui, const std::string& path);
  // Begins dest for path and hands out the stream the engine writes.
  virtual DestinationStatus BeginDestination(SafeDestination& dest, const std::string& path,
                                             std::unique_ptr<OutputStream>& stream);
};

// The real file system.
CommandFiles& RealCommandFiles();

}  // namespace varnel

#endif  // VARNEL_COMMANDS_COMMAND_FILES_H_
