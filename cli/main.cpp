// varnel-cli: the conversions from the shell.

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <new>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/options.h"
#include "cli/standard_streams.h"
#include "destination/standard_descriptors.h"
#include "destination/temporary_files.h"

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

  StandardStreams streams;
  ParseResult parsed = ParseArguments(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.ok()) {
    streams.Err("varnel-cli: " + parsed.error + "\n" + UsageHint(parsed.options.command));
    streams.Flush();
    return 2;
  }
  const CliOptions& options = parsed.options;
  if (options.help || options.version) {
    const std::string text = options.help ? UsageText(options.command) : "varnel-cli " VARNEL_VERSION "\n";
    streams.Out(text);
    return streams.OutWritten() ? 0 : 1;
  }

  BatchIo io;
  io.out = [&streams](const std::string& text) { streams.Out(text); };
  io.flush_out = [&streams] { streams.Flush(); };
  io.err = [&streams](const std::string& text) { streams.Err(text); };
  if (!options.quiet && ::isatty(STDERR_FILENO))
    io.progress = [&streams](const std::string& text) { streams.Draw(text); };
  // A file's work that runs out of memory fails that file alone; this is
  // for the batch's own bookkeeping.
  int status = 1;
  try {
    status = RunBatch(options, io);
  } catch (const std::bad_alloc&) {
    streams.Draw("varnel-cli: out of memory\n");
  }
  return streams.OutWritten() ? status : 1;
}
