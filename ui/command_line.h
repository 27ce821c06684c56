#ifndef VARNEL_UI_COMMAND_LINE_H_
#define VARNEL_UI_COMMAND_LINE_H_

// The desktop program's own command line: --help and --version answered
// without a display, anything else refused.

#include <string>
#include <vector>

namespace varnel {

// What the desktop program's arguments ask for. It takes none: without
// any it opens its window; --help and --version are answered without a
// display, and anything else is refused in one line.
struct CommandLineAnswer {
  bool run_window = false;  // no arguments: open the window
  std::string out;          // for standard output (--help, --version)
  std::string err;          // for standard error (a refused argument)
  int status = 0;           // the exit status when the window is not run
};

// The answer to the arguments after the program's name.
CommandLineAnswer AnswerCommandLine(const std::vector<std::string>& args);

}  // namespace varnel

#endif  // VARNEL_UI_COMMAND_LINE_H_
