// varnel-cli: the conversions from the shell.

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/options.h"
#include "destination/standard_descriptors.h"
#include "destination/temporary_files.h"

namespace {

// Why the first write to standard output that failed failed: the later
// flushes find nothing left to write and say nothing.
int stdout_error = 0;

// Keeps why the first write to standard output failed.
void Note(FILE* stream, bool written) {
  if (!written && stream == stdout && stdout_error == 0) stdout_error = errno != 0 ? errno : EIO;
}

// Writes out what stream holds.
void Flush(FILE* stream) {
  errno = 0;
  Note(stream, std::fflush(stream) == 0);
}

// Leaves text in stream's buffer: the lines of many files go out in one
// write (the batch flushes before it waits).
void Put(FILE* stream, const std::string& text) {
  errno = 0;
  Note(stream, std::fwrite(text.data(), 1, text.size(), stream) == text.size());
}

void Print(FILE* stream, const std::string& text) {
  Put(stream, text);
  Flush(stream);
}

// Standard error gets what is said after all that standard output has
// been given, so that the two read in order where they go to one place.
void PrintError(const std::string& text) {
  Flush(stdout);
  Print(stderr, text);
}

// Everything meant for standard output reached it; otherwise says so.
bool StdoutWritten() {
  errno = 0;
  if (std::fflush(stdout) != 0 && stdout_error == 0) stdout_error = errno != 0 ? errno : EIO;
  if (stdout_error == 0 && !std::ferror(stdout)) return true;
  const int error = stdout_error != 0 ? stdout_error : EIO;
  Print(stderr, std::string("varnel-cli: standard output: write failed: ") + std::strerror(error) + "\n");
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace varnel::cli;
  // Past a file size limit a write fails and is reported instead of
  // killing us; an interrupt ends us at once, even in a read that waits on
  // a quiet pipe, and the handler first removes an unfinished file.
  varnel::HoldClosedStandardDescriptors();
  varnel::PrepareSignalsForConversions();
  // Workers and held files budget by the limit of open files: as many as
  // the hard limit allows, as many tools take.
  if (struct rlimit limit; ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }

  ParseResult parsed = ParseArguments(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.ok()) {
    Print(stderr, "varnel-cli: " + parsed.error + "\n" + UsageHint(parsed.options.command));
    return 2;
  }
  const CliOptions& options = parsed.options;
  if (options.help || options.version) {
    const std::string text = options.help ? UsageText(options.command) : "varnel-cli " VARNEL_VERSION "\n";
    Put(stdout, text);  // longer than the stream's buffer, it is written here already
    return StdoutWritten() ? 0 : 1;
  }

  BatchIo io;
  io.out = [](const std::string& text) { Put(stdout, text); };
  io.flush_out = [] { Flush(stdout); };
  io.err = PrintError;
  if (!options.quiet && ::isatty(STDERR_FILENO)) io.progress = PrintError;
  // A file's work that runs out of memory fails that file alone; this is
  // for the batch's own bookkeeping.
  int status = 1;
  try {
    status = RunBatch(options, io);
  } catch (const std::bad_alloc&) {
    PrintError("varnel-cli: out of memory\n");
  }
  return StdoutWritten() ? status : 1;
}
