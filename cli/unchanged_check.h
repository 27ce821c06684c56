#ifndef VARNEL_CLI_UNCHANGED_CHECK_H_
#define VARNEL_CLI_UNCHANGED_CHECK_H_

// Whether converting a file in place would give back its very bytes, and
// whether it was saved anew while it was read, so that a file that needs
// nothing is never written.

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>

#include "cli/options.h"
#include "engine/byte_stream.h"
#include "engine/conversion_result.h"
#include "engine/line_end_target.h"

namespace varnel::cli {

// Whether a conversion in place would give back the file's very bytes.
struct UnchangedCheck {
  bool unchanged = false;
  ConversionResult result;  // a failed reading: IoFault::kRead
};

// Runs the conversion of options and target against the file itself, open
// as fd and size bytes long, read through reading from its start; it stops
// at the first byte that would change, so a file that needs nothing is
// read once and never written. New text that is only the start of the old
// is a change.
UnchangedCheck ConvertsToItself(const CliOptions& options, std::optional<TargetEnding> target, int fd, off_t size,
                                std::unique_ptr<BlockFile> reading);

// Whether the file read through fd, found as found before the reading, has
// been saved anew meanwhile: written to, or no longer the file at name
// (an entry of dir_fd where that is set, else a path). A verdict of the
// checks is about the file they read, not about the one at the name now.
bool SavedAnewSince(int fd, int dir_fd, const std::string& name, const struct stat& found);

}  // namespace varnel::cli

#endif  // VARNEL_CLI_UNCHANGED_CHECK_H_
