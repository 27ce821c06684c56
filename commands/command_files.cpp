#include "commands/command_files.h"

#include "commands/file_helpers.h"
#include "engine/detection.h"

namespace varnel {

bool CommandFiles::Exists(const std::string& path) { return FileExists(path); }

int64_t CommandFiles::SourceLength(const std::string& path) { return GetSourceLength(path); }

std::unique_ptr<InputStream> CommandFiles::OpenSource(const std::string& path) {
  auto stream = std::make_unique<InputStream>();
  if (!stream->Open(path)) return nullptr;
  return stream;
}

LineEnding CommandFiles::Detect(ConversionUi& ui, const std::string& path) { return DetectLineEnding(ui, path); }

DestinationStatus CommandFiles::BeginDestination(SafeDestination& dest, const std::string& path,
                                                 std::unique_ptr<OutputStream>& stream) {
  DestinationStatus begun = dest.Begin(path);
  if (begun.ok()) stream = dest.TakeStream();
  return begun;
}

CommandFiles& RealCommandFiles() {
  static CommandFiles files;
  return files;
}

}  // namespace varnel
