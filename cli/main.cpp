// varnel-cli: the conversions from the shell.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/file_run.h"
#include "cli/options.h"
#include "commands/temporary_files.h"

namespace {

void Print(FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace varnel::cli;
  // Past a file size limit a write fails and is reported instead of
  // killing us; an interrupt ends us at once, even in a read that waits on
  // a quiet pipe, and the handler first removes an unfinished file.
  varnel::PrepareSignalsForConversions();

  ParseResult parsed = ParseArguments(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.ok()) {
    Print(stderr, "varnel-cli: " + parsed.error + "\nTry 'varnel-cli --help' for more information.\n");
    return 2;
  }
  const CliOptions& options = parsed.options;
  if (options.help) {
    Print(stdout, UsageText(options.command));
    return std::ferror(stdout) ? 1 : 0;
  }
  if (options.version) {
    Print(stdout, "varnel-cli " VARNEL_VERSION "\n");
    return 0;
  }

  RunEnv env;
  env.error = [](const std::string& line) { Print(stderr, "varnel-cli: " + line + "\n"); };
  env.output = [](const std::string& line) { Print(stdout, line); };
  if (!options.quiet && ::isatty(STDERR_FILENO)) {
    env.progress = [](const std::string& text) { Print(stderr, text); };
  }

  bool all_ok = true;
  for (const std::string& source : options.sources) {
    bool ok = options.command == Command::kDetect ? DetectFile(source, env) : ConvertFile(options, source, env);
    all_ok = all_ok && ok;
  }
  if (std::ferror(stdout) || std::fflush(stdout) != 0) {
    Print(stderr, "varnel-cli: standard output: write failed\n");
    return 1;
  }
  return all_ok ? 0 : 1;
}
