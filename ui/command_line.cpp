/*
 * Turns the argument list into an answer without printing or exiting itself. Each call fills one
 * of three things: the flag to open the window, text for standard output, or an error line with
 * status 2.
 */
#include "ui/command_line.h"

namespace varnel {
namespace {

constexpr char kUsage[] =
    "Usage: varnel\n"
    "       varnel --help | --version\n"
    "\n"
    "Opens a small window that converts plain text files: File > Convert Format\n"
    "rewrites line ends between DOS (CR LF) and Unix (LF) or old Macintosh (CR),\n"
    "File > Convert Layout reflows hard-wrapped text so that each paragraph\n"
    "becomes one line. The source is only read; the copy goes to a new file.\n"
    "\n"
    "varnel takes no arguments. It needs a display; without one, run it under\n"
    "xvfb-run, or use varnel-cli, the same conversions from the shell.\n"
    "The manual: man varnel (and man varnel-cli).\n";

// The argument as it can stand in one line: control characters as '?'.
std::string Shown(std::string arg) {
  for (char& c : arg) {
    // The cast keeps bytes from 0x80 up, as in UTF-8 names, which a signed char would make
    // negative and so turn into '?'.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return arg;
}

}  // namespace

CommandLineAnswer AnswerCommandLine(const std::vector<std::string>& args) {
  CommandLineAnswer answer;
  if (args.empty()) {
    answer.run_window = true;
  } else if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    answer.out = kUsage;
  } else if (args.size() == 1 && args[0] == "--version") {
    answer.out = "varnel " VARNEL_VERSION "\n";
  } else {
    // One argument is quoted back, so "-x" gives "unknown argument '-x'"; with two or more, even
    // "--help" is refused.
    const std::string what = args.size() == 1 ? "unknown argument '" + Shown(args[0]) + "'" : "too many arguments";
    answer.err = "varnel: " + what + "; it takes none (try 'varnel --help')\n";
    answer.status = 2;
  }
  return answer;
}

}  // namespace varnel
