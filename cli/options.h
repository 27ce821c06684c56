#ifndef VARNEL_CLI_OPTIONS_H_
#define VARNEL_CLI_OPTIONS_H_

#include <optional>
#include <string>
#include <vector>

namespace varnel::cli {

// What the command line asks for.
enum class Command { kNone, kFormat, kLayout, kDetect };

// The command line, parsed; the defaults are those of the desktop program.
struct CliOptions {
  Command command = Command::kNone;
  bool help = false;     // --help: print the usage of `command` (or of all)
  bool version = false;  // --version
  bool mac = false;      // format: the DOS and Macintosh pair instead of DOS and Unix
  bool maintain_layout = true;
  bool cut_blanks = true;
  bool keep_tabs = false;
  std::optional<std::string> output;  // -o DEST; "-" is standard output
  bool force = false;                 // replace an existing destination
  bool quiet = false;                 // no progress bar
  int jobs = 0;                       // threads for one large file; 0: the default
  std::vector<std::string> sources;   // "-" is standard input
};

// The outcome of parsing: the options, or the text of a usage error.
struct ParseResult {
  CliOptions options;
  std::string error;  // empty when the command line is valid
  bool ok() const { return error.empty(); }
};

// Parses the arguments after the program name. Options may stand anywhere
// among the files until "--"; "-" alone is a file.
ParseResult ParseArguments(const std::vector<std::string>& args);

// The help text of one command, or of the program for Command::kNone.
std::string UsageText(Command command);

}  // namespace varnel::cli

#endif  // VARNEL_CLI_OPTIONS_H_
