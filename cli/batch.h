#ifndef VARNEL_CLI_BATCH_H_
#define VARNEL_CLI_BATCH_H_

// A run of varnel-cli over every file it names, and what the run writes to,
// so that main and the tests drive the very same batch.

#include <functional>
#include <memory>
#include <string>

#include "cli/options.h"
#include "destination/pending_commit.h"
#include "engine/byte_stream.h"

namespace varnel::cli {

// Where a whole run writes: whole lines for standard output and standard
// error, and a progress line (empty: none) drawn in place on a terminal.
struct BatchIo {
  int stdin_fd = 0;
  int stdout_fd = 1;
  std::function<void(const std::string&)> out;
  // Writes out what out has been given, where out keeps it; called before
  // the batch waits for a file, so that no line waits with it. Null: out
  // writes at once.
  std::function<void()> flush_out;
  std::function<void(const std::string&)> err;
  std::function<void(const std::string&)> progress;
  // Flushes the file system of a finished replacement before it is put in
  // place; null for syncfs(2).
  FileSystemFlush flush_file_system;
  // Wraps every reading of a source (named as given), the checks before a
  // conversion and the conversion itself, where tests put a failing disk
  // or act while a file is read; null for none.
  std::function<std::unique_ptr<BlockFile>(std::unique_ptr<BlockFile>, const std::string& name)> wrap_source;
  // Told of each file a walk finds, as it finds it, where tests act
  // meanwhile; null for none.
  std::function<void(const std::string& name)> found;
  // Closes the old file of a replacement put in place, a close that frees
  // its blocks and may wait for the disk; null for close(2).
  std::function<void(int fd)> close_replaced;
};

// Runs the command of options over every file it names (the SOURCEs, the
// names of --files-from, the files under directories with -r), several at
// once with -j, the messages in the order of the names. Returns the exit
// status: 0, or 1 when a file failed (or, for check, fell short).
int RunBatch(const CliOptions& options, const BatchIo& io);

}  // namespace varnel::cli

#endif  // VARNEL_CLI_BATCH_H_
