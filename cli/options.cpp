#include "cli/options.h"

namespace varnel::cli {

namespace {

constexpr char kProgramUsage[] =
    "Usage: varnel-cli format [--unix | --mac] [-o DEST] [--force] [--quiet] SOURCE...\n"
    "       varnel-cli layout [--no-maintain-layout] [--no-cut-blanks] [--keep-tabs]\n"
    "                         [-o DEST] [--force] [--quiet] SOURCE...\n"
    "       varnel-cli detect FILE...\n"
    "       varnel-cli --help | --version\n"
    "\n"
    "Converts plain text files. The first line end of each source decides the\n"
    "direction of the conversion.\n"
    "\n"
    "Commands:\n"
    "  format   rewrite line ends between DOS (CR LF) and Unix (LF) or Macintosh (CR)\n"
    "  layout   reflow hard-wrapped text so that each paragraph becomes one line\n"
    "  detect   print the kind of each file's first line end: CRLF, LF, CR or none\n"
    "\n"
    "Without -o each SOURCE is written to its default name: the fifth character\n"
    "before the end of the name becomes '_' (format) or '$' (layout), so\n"
    "letter.txt gives lette_.txt. An existing file is replaced only with --force.\n"
    "\"-\" as SOURCE reads standard input and writes standard output.\n"
    "\n"
    "Run 'varnel-cli COMMAND --help' for the options of a command.\n";

constexpr char kCommonOptions[] =
    "  -o, --output DEST     write to DEST instead (\"-\": standard output);\n"
    "                        exactly one SOURCE\n"
    "  -f, --force           replace an existing destination; the old file stays\n"
    "                        whole until the new one is complete\n"
    "  -q, --quiet           show no progress bar\n"
    "  -h, --help            show this help\n"
    "  --                    end of options: every later argument is a SOURCE\n"
    "\n"
    "\"-\" as SOURCE reads standard input and writes standard output unless -o\n"
    "says otherwise. Exit status: 0 when every file was converted, 1 when one\n"
    "failed, 2 for a wrong command line.\n";

constexpr char kFormatUsage[] =
    "Usage: varnel-cli format [--unix | --mac] [-o DEST] [--force] [--quiet] SOURCE...\n"
    "\n"
    "Rewrites line ends. A source whose first line end is CR LF (DOS) is converted\n"
    "to the other convention of the pair; a source in the other convention to DOS.\n"
    "Without -o the result goes to the default name: the fifth character before\n"
    "the end of SOURCE becomes '_' (letter.txt gives lette_.txt).\n"
    "\n"
    "  --unix                the pair DOS (CR LF) and Unix (LF); the default\n"
    "  --mac                 the pair DOS (CR LF) and Macintosh (CR)\n";

constexpr char kLayoutUsage[] =
    "Usage: varnel-cli layout [--no-maintain-layout] [--no-cut-blanks] [--keep-tabs]\n"
    "                         [-o DEST] [--force] [--quiet] SOURCE...\n"
    "\n"
    "Reflows hard-wrapped text so that each paragraph becomes one line; an empty\n"
    "line stays a paragraph break and an indented line starts a new line. Every\n"
    "line end written is CR LF. Without -o the result goes to the default name:\n"
    "the fifth character before the end of SOURCE becomes '$' (letter.txt gives\n"
    "lette$.txt).\n"
    "\n"
    "  --no-maintain-layout  join the whole text into one line\n"
    "  --no-cut-blanks       keep runs of blanks instead of shrinking each to one\n"
    "  --keep-tabs           keep tabs instead of turning each into a blank\n";

constexpr char kDetectUsage[] =
    "Usage: varnel-cli detect FILE...\n"
    "\n"
    "Prints the kind of each file's first line end, the one that decides the\n"
    "direction of a conversion, as \"FILE: CRLF\", \"FILE: LF\", \"FILE: CR\" or\n"
    "\"FILE: none\". \"-\" reads standard input.\n"
    "\n"
    "  -h, --help            show this help\n"
    "  --                    end of options: every later argument is a FILE\n";

ParseResult Fail(std::string error) {
  ParseResult result;
  result.error = std::move(error);
  return result;
}

bool IsConverting(Command command) { return command == Command::kFormat || command == Command::kLayout; }

}  // namespace

std::string UsageText(Command command) {
  switch (command) {
    case Command::kFormat: return std::string(kFormatUsage) + kCommonOptions;
    case Command::kLayout: return std::string(kLayoutUsage) + kCommonOptions;
    case Command::kDetect: return kDetectUsage;
    case Command::kNone: break;
  }
  return kProgramUsage;
}

ParseResult ParseArguments(const std::vector<std::string>& args) {
  ParseResult result;
  CliOptions& o = result.options;
  if (args.empty()) return Fail("missing command");

  const std::string& first = args[0];
  if (first == "--help" || first == "-h") {
    o.help = true;
    return result;
  }
  if (first == "--version") {
    o.version = true;
    return result;
  }
  if (first == "format") {
    o.command = Command::kFormat;
  } else if (first == "layout") {
    o.command = Command::kLayout;
  } else if (first == "detect") {
    o.command = Command::kDetect;
  } else if (!first.empty() && first[0] == '-') {
    return Fail("unknown option '" + first + "'");
  } else {
    return Fail("unknown command '" + first + "'");
  }

  bool unix_given = false;
  bool options_done = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_done || arg == "-" || arg.empty() || arg[0] != '-') {
      o.sources.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      o.help = true;
      return result;
    }
    const bool converting = IsConverting(o.command);
    // -o DEST, -oDEST, --output DEST and --output=DEST.
    std::optional<std::string> dest;
    if (converting && (arg == "-o" || arg == "--output")) {
      if (i + 1 == args.size()) return Fail("option '" + arg + "' needs a file name");
      dest = args[++i];
    } else if (converting && arg.starts_with("--output=")) {
      dest = arg.substr(9);
    } else if (converting && arg.starts_with("-o")) {
      dest = arg.substr(2);
    }
    if (dest) {
      if (o.output) return Fail("only one -o may be given");
      if (dest->empty()) return Fail("option '-o' needs a file name");
      o.output = std::move(dest);
    } else if (converting && (arg == "--force" || arg == "-f")) {
      o.force = true;
    } else if (converting && (arg == "--quiet" || arg == "-q")) {
      o.quiet = true;
    } else if (o.command == Command::kFormat && arg == "--unix") {
      unix_given = true;
    } else if (o.command == Command::kFormat && arg == "--mac") {
      o.mac = true;
    } else if (o.command == Command::kLayout && arg == "--no-maintain-layout") {
      o.maintain_layout = false;
    } else if (o.command == Command::kLayout && arg == "--no-cut-blanks") {
      o.cut_blanks = false;
    } else if (o.command == Command::kLayout && arg == "--keep-tabs") {
      o.keep_tabs = true;
    } else {
      return Fail("unknown option '" + arg + "'");
    }
  }

  if (unix_given && o.mac) return Fail("--unix and --mac exclude each other");
  if (o.sources.empty()) return Fail(o.command == Command::kDetect ? "missing FILE" : "missing SOURCE");
  if (o.output && o.sources.size() != 1) return Fail("-o takes exactly one SOURCE");
  return result;
}

}  // namespace varnel::cli
