#ifndef VARNEL_CLI_FILE_COMMANDS_H_
#define VARNEL_CLI_FILE_COMMANDS_H_

// The commands of varnel-cli on one file: convert it to its destination,
// or tell the kind of its first line end.

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cli/options.h"
#include "commands/pending_commit.h"
#include "engine/byte_stream.h"
#include "engine/conversion_result.h"
#include "engine/line_ending.h"

namespace varnel::cli {

// Where one run of the program reads, writes and reports.
struct RunEnv {
  int stdin_fd = 0;
  int stdout_fd = 1;
  // One error line, without the program name in front.
  std::function<void(const std::string&)> error;
  // Normal output of detect, a whole line with its line feed.
  std::function<void(const std::string&)> output;
  // Where a progress bar is drawn; empty for none (standard error is no
  // terminal, or --quiet).
  std::function<void(const std::string&)> progress;
  // Wraps the file a conversion reads, where tests put a failing disk.
  std::function<std::unique_ptr<BlockFile>(std::unique_ptr<BlockFile>)> wrap_source;
  // Set: a finished replacement of an existing file is held here instead
  // of being flushed and put in place, for CommitHeld.
  PendingCommit* hold = nullptr;
  // The source's status before the batch's own checks first read it.
  std::optional<struct stat> source_found;
};

// Converts source into dest as options say and closes both. With kind the
// line-ending kind is already known (a file detected beforehand); without
// it the kind is found on the way, in one pass, for input read only once.
ConversionResult ConvertStreams(const CliOptions& options, InputStream& source, OutputStream& dest,
                                std::optional<LineEnding> kind);

// Converts one SOURCE of the command line to its destination; every
// failure is one line through env.error. True on success.
bool ConvertFile(const CliOptions& options, const std::string& source, const RunEnv& env);

// Puts a replacement that ConvertFile held in place, once its file system
// was flushed: flush_error is 0, or the errno of that flush, which fails
// it as a write and leaves the old file. dest is the destination as
// ConvertFile was given it; failures are reported as ConvertFile would.
// True on success.
bool CommitHeld(PendingCommit& held, int flush_error, const std::string& dest, const RunEnv& env);

// Prints "FILE: KIND" for one FILE of detect. True on success.
bool DetectFile(const std::string& file, const RunEnv& env);

}  // namespace varnel::cli

#endif  // VARNEL_CLI_FILE_COMMANDS_H_
