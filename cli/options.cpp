/*
 * Turns the arguments into CliOptions or the text of one usage error. ParseArguments leaves the
 * work to ParseCommandLine, which finds the command, builds that command's getopt_long table with
 * TableFor, records the options in a loop and then tests their combinations. Those tests stand
 * after the loop because they need the whole line, whatever the order of its options. A few small
 * converters turn parsed options into the engine's types.
 */
#include "cli/options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace varnel::cli {

namespace {

// Long options without a short form.
enum LongOnly : int {
  // Starts past the range of a char, so that no value here meets a short option's letter; TableFor
  // tells the two sorts apart by this bound.
  kUnix = 256,
  kMac,
  kNoMaintain,
  kNoCut,
  kKeepTabs,
  kKeepDate,
  kBinary,
  kFilesFrom,
  kFollowLinks,
  kNoIgnore,
  kExclude,
  kExcludeFrom,
  kJson,
  kFinalEol,
  kTrimTrailing,
  kFixIndent,
  kBom,
  kGitAttributes,
};

// The commands by the names the command line gives them; kNone for any
// other word.
constexpr std::pair<Command, const char*> kCommandNames[] = {
    {Command::kFormat, "format"},
    {Command::kLayout, "layout"},
    {Command::kDetect, "detect"},
    {Command::kCheck, "check"},
};

Command CommandNamed(const std::string& word) {
  for (const auto& [command, name] : kCommandNames) {
    if (word == name) return command;
  }
  return Command::kNone;
}

// The empty string for kNone is what UsageHint tests to leave the command out.
const char* CommandName(Command command) {
  for (const auto& [named, name] : kCommandNames) {
    if (named == command) return name;
  }
  return "";
}

// Declared ahead because ParseArguments, outside the unnamed namespace, calls it before its
// definition further down.
ParseResult ParseCommandLine(const std::vector<std::string>& args);

bool IsConverting(Command command) { return command == Command::kFormat || command == Command::kLayout; }

// The options one command takes, as getopt_long wants them.
struct OptionTable {
  std::string short_options;
  std::vector<option> long_options;
};

// An option left out of a command's table is refused as unknown without a test of its own. Unique
// prefixes are settled within the table too, so a new long option can make a shortened one
// ambiguous for that command: check takes --mix for --mixed while no other name there begins so.
OptionTable TableFor(Command command) {
  OptionTable t;
  // Leading ':' lets a missing argument be told from an unknown option.
  t.short_options = ":h";
  auto add = [&t](const char* name, int has_arg, int value) {
    t.long_options.push_back({name, has_arg, nullptr, value});
    // A letter joins the short string as well, with a colon if it takes an argument: add("output",
    // required_argument, 'o') appends "o:".
    if (value < 256) {
      t.short_options += static_cast<char>(value);
      if (has_arg == required_argument) t.short_options += ':';
    }
  };
  add("help", no_argument, 'h');
  const bool converting = IsConverting(command);
  if (command == Command::kFormat) {
    add("unix", no_argument, kUnix);
    add("mac", no_argument, kMac);
  }
  if (command == Command::kFormat || command == Command::kCheck) {
    add("to", required_argument, 't');
    add("editorconfig", no_argument, 'e');
  }
  if (command == Command::kFormat) add("fix-indent", no_argument, kFixIndent);
  if (command == Command::kFormat || command == Command::kCheck || command == Command::kDetect)
    add("gitattributes", no_argument, kGitAttributes);
  if (command == Command::kCheck) add("mixed", no_argument, 'm');
  if (command != Command::kDetect) {
    add("final-eol", required_argument, kFinalEol);
    add("trim-trailing", no_argument, kTrimTrailing);
    add("bom", required_argument, kBom);
  }
  if (command == Command::kLayout) {
    add("no-maintain-layout", no_argument, kNoMaintain);
    add("no-cut-blanks", no_argument, kNoCut);
    add("keep-tabs", no_argument, kKeepTabs);
  }
  if (converting) {
    add("in-place", no_argument, 'i');
    add("output", required_argument, 'o');
    add("force", no_argument, 'f');
    add("keep-date", no_argument, kKeepDate);
  }
  if (converting || command == Command::kCheck) add("binary", no_argument, kBinary);
  add("quiet", no_argument, 'q');
  if (command == Command::kDetect) add("counts", no_argument, 'c');
  if (command == Command::kDetect || command == Command::kCheck) add("json", no_argument, kJson);
  add("recursive", no_argument, 'r');
  add("follow-links", no_argument, kFollowLinks);
  add("no-ignore", no_argument, kNoIgnore);
  add("exclude", required_argument, kExclude);
  add("exclude-from", required_argument, kExcludeFrom);
  add("files-from", required_argument, kFilesFrom);
  add("null", no_argument, '0');
  add("jobs", required_argument, 'j');
  // getopt_long finds the end of the table by this entry of zeros, so it must stay last.
  t.long_options.push_back({nullptr, 0, nullptr, 0});
  return t;
}

// Starts from a fresh result, so the options read so far are dropped, the command with them;
// ParseArguments puts the command back.
ParseResult Fail(std::string error) {
  ParseResult result;
  result.error = std::move(error);
  return result;
}

// What a missing argument of an option is called in the error line.
std::string ArgumentName(const std::string& option) {
  if (option == "-j" || option == "--jobs") return "a number";
  if (option == "-t" || option == "--to") return "a KIND";
  if (option == "--final-eol" || option == "--bom") return "add or remove";
  if (option == "--exclude") return "a GLOB";
  return "a file name";
}

// getopt_long keeps its state in globals.
std::mutex getopt_mutex;

}  // namespace

// "auto" is no kind and gives nullopt; the --to case tells it from a wrong word by itself. Case
// matters: "LF" is refused.
std::optional<TargetEnding> ParseTarget(const std::string& kind) {
  if (kind == "lf" || kind == "unix") return TargetEnding::kLf;
  if (kind == "crlf" || kind == "dos") return TargetEnding::kCrLf;
  if (kind == "cr" || kind == "mac") return TargetEnding::kCr;
  return std::nullopt;
}

LineEnding LineEndingOf(TargetEnding target) {
  switch (target) {
    case TargetEnding::kLf: return LE_LF;
    case TargetEnding::kCrLf: return LE_CRLF;
    case TargetEnding::kCr: return LE_CR;
  }
  return LE_NONE;
}

ConversionOptions LayoutOptionsOf(const CliOptions& options) {
  ConversionOptions layout;
  layout.MaintainLayout = options.maintain_layout ? 1 : 0;
  layout.CutMultipleBlanks = options.cut_blanks ? 1 : 0;
  layout.KeepTabs = options.keep_tabs ? 1 : 0;
  return layout;
}

// --unix needs no field of its own, since the DOS and Unix pair is what stands without --mac.
FormatPair FormatPairOf(const CliOptions& options) { return options.mac ? FormatPair::kDosMac : FormatPair::kDosUnix; }

ParseResult ParseArguments(const std::vector<std::string>& args) {
  ParseResult result = ParseCommandLine(args);
  // A usage error keeps its command, whose help the hint names.
  if (!result.ok() && !args.empty()) result.options.command = CommandNamed(args[0]);
  return result;
}

std::string UsageHint(Command command) {
  const char* name = CommandName(command);
  // For kFormat the text is "Try 'varnel-cli format --help' ..."; for kNone the word goes together
  // with its blank.
  return std::string("Try 'varnel-cli ") + (*name != '\0' ? std::string(name) + " " : "") +
         "--help' for more information.\n";
}

namespace {

// Returns at the first error, so of several mistakes the one met first is reported, options before
// combinations.
ParseResult ParseCommandLine(const std::vector<std::string>& args) {
  ParseResult result;
  CliOptions& o = result.options;
  if (args.empty()) return Fail("missing command");

  const std::string& first = args[0];
  // Before a command these words count as the first argument alone, and whatever follows them is
  // not looked at.
  if (first == "--help" || first == "-h") {
    o.help = true;
    return result;
  }
  if (first == "--version") {
    o.version = true;
    return result;
  }
  o.command = CommandNamed(first);
  if (o.command == Command::kNone) {
    return Fail((!first.empty() && first[0] == '-' ? "unknown option '" : "unknown command '") + first + "'");
  }

  const OptionTable table = TableFor(o.command);
  // getopt_long reorders argv: it works on a copy. args[0], the command,
  // stands where it expects the program's name.
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  // The pointers lead into copy's strings, so copy must not change or go before the sources are
  // taken from argv at the end.
  for (std::string& arg : copy) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(copy.size());

  // Held until the function returns, since optind, optarg and optopt are read after each call, and
  // optind once more after the loop.
  std::lock_guard<std::mutex> lock(getopt_mutex);
  optind = 0;  // a full restart, also of the GNU extensions' state
  // Silences getopt's own messages; the errors are worded here instead.
  opterr = 0;
  bool unix_given = false;
  // Counts different selectors, not repeats: each case raises it the first time its option is
  // seen, so "-e -e" leaves it at 1.
  int selectors = 0;  // --to, --editorconfig, --mixed
  for (;;) {
    int index = -1;
    const int c = getopt_long(argc, argv.data(), table.short_options.c_str(), table.long_options.data(), &index);
    if (c == -1) break;
    const std::string arg = optind > 0 && optind <= argc ? argv[optind - 1] : "";
    switch (c) {
      // Leaves at once, past the rest of the line and all combination tests: "layout a --help
      // --bogus" shows help, while "layout a --bogus --help" is an error.
      case 'h': o.help = true; return result;
      case kUnix: unix_given = true; break;
      case kMac: o.mac = true; break;
      case kNoMaintain: o.maintain_layout = false; break;
      case kNoCut: o.cut_blanks = false; break;
      case kKeepTabs: o.keep_tabs = true; break;
      case 't': {
        const bool automatic = std::string(optarg) == "auto";
        std::optional<TargetEnding> target = ParseTarget(optarg);
        if (!target && !automatic)
          return Fail("invalid KIND '" + std::string(optarg) + "' (lf, crlf, cr, also unix, dos, mac, or auto)");
        // A repeat passes when it means the same: "--to lf --to unix" gives kLf twice. "--to auto
        // --to lf" fails, as the first left target empty and the second sets it.
        if ((o.target || o.target_auto) && (o.target != target || o.target_auto != automatic))
          return Fail("only one --to may be given");
        if (!o.target && !o.target_auto) ++selectors;
        o.target = target;
        o.target_auto = automatic;
        break;
      }
      case kFinalEol:
      case kBom: {
        const std::string value = optarg;
        if (value != "add" && value != "remove")
          return Fail("invalid value '" + value + "' for '" + (c == kBom ? "--bom" : "--final-eol") + "' (add or remove)");
        if (c == kBom) {
          // Each --bom overwrites the one before, so the last one given counts; --final-eol works
          // alike.
          o.line.utf8_mark = value == "add" ? Utf8Mark::kAdd : Utf8Mark::kRemove;
        } else {
          o.line.final_line_end = value == "add" ? FinalLineEnd::kAdd : FinalLineEnd::kRemove;
        }
        break;
      }
      case kTrimTrailing: o.line.trim_trailing = true; break;
      case kFixIndent: o.fix_indent = true; break;
      case 'e':
        if (!o.editorconfig) ++selectors;
        o.editorconfig = true;
        break;
      case kGitAttributes: o.gitattributes = true; break;
      case 'm':
        if (!o.mixed) ++selectors;
        o.mixed = true;
        break;
      case 'i': o.in_place = true; break;
      case 'o':
        if (o.output) return Fail("only one -o may be given");
        // Catches "--output=", where getopt_long hands over an empty argument rather than report a
        // missing one.
        if (*optarg == '\0') return Fail("option '-o' needs a file name");
        o.output = optarg;
        break;
      case 'f': o.force = true; break;
      case 'q': o.quiet = true; break;
      case kKeepDate: o.keep_date = true; break;
      case kBinary: o.binary = true; break;
      case 'r': o.recursive = true; break;
      case kFollowLinks: o.follow_links = true; break;
      case kNoIgnore: o.no_ignore = true; break;
      case kExclude:
        if (*optarg == '\0') return Fail("option '--exclude' needs a GLOB");
        o.excludes.push_back(optarg);
        break;
      case kExcludeFrom:
        if (*optarg == '\0') return Fail("option '--exclude-from' needs a file name");
        o.exclude_from.push_back(optarg);
        break;
      case kFilesFrom:
        if (o.files_from) return Fail("only one --files-from may be given");
        if (*optarg == '\0') return Fail("option '--files-from' needs a file name");
        o.files_from = optarg;
        break;
      case '0': o.null_names = true; break;
      case 'j': {
        char* end = nullptr;
        // strtoul sets errno on overflow but does not clear it on success, so an older error would
        // otherwise count against a good number.
        errno = 0;
        const unsigned long n = std::strtoul(optarg, &end, 10);
        // The first character must be a digit because strtoul itself skips blanks and takes a
        // sign, turning "-3" into a huge number. *end refuses "3x", and the bound of 1024 makes
        // the cast to unsigned lossless.
        if (*optarg < '0' || *optarg > '9' || *end != '\0' || n == 0 || n > 1024 || errno != 0) {
          return Fail("invalid number of jobs '" + std::string(optarg) + "'");
        }
        o.jobs = static_cast<unsigned>(n);
        break;
      }
      case 'c': o.counts = true; break;
      case kJson: o.json = true; break;
      // The colon that leads the short string brings a missing argument here: "format a --to"
      // gives "option '--to' needs a KIND".
      case ':': {
        const std::string name = arg.starts_with("--") ? arg : std::string("-") + static_cast<char>(optopt);
        return Fail("option '" + name + "' needs " + ArgumentName(name));
      }
      default:
        // A short option inside a group shows alone.
        if (arg.starts_with("--")) return Fail("unknown option '" + arg.substr(0, arg.find('=')) + "'");
        return Fail("unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'");
    }
  }
  // By now getopt_long has moved the files behind the options, in their own order, so they run
  // from optind to the end, with those after "--" among them.
  for (int i = optind; i < argc; ++i) o.sources.push_back(argv[i]);

  if (unix_given && o.mac) return Fail("--unix and --mac exclude each other");
  if (o.target && (unix_given || o.mac)) return Fail("--to excludes --unix and --mac");
  if (o.editorconfig && (unix_given || o.mac)) return Fail("--editorconfig excludes --unix and --mac");
  // Two selectors would each name a different wish for the line ends. The message leaves out
  // --mixed for format, which does not take it.
  if (selectors > 1) {
    return Fail(o.command == Command::kCheck ? "--to, --editorconfig and --mixed exclude each other"
                                             : "--to and --editorconfig exclude each other");
  }
  if (o.line.any() && (unix_given || o.mac)) return Fail("--unix and --mac exclude --final-eol, --trim-trailing and --bom");
  if (o.line.any() && o.editorconfig) return Fail("--editorconfig excludes --final-eol, --trim-trailing and --bom");
  if (o.fix_indent && !o.editorconfig) return Fail("--fix-indent needs --editorconfig");
  if (o.gitattributes && (o.target || o.target_auto)) return Fail("--gitattributes excludes --to");
  if (o.gitattributes && o.mixed) return Fail("--gitattributes excludes --mixed");
  if (o.gitattributes && (unix_given || o.mac)) return Fail("--gitattributes excludes --unix and --mac");
  if (o.gitattributes && o.line.any()) return Fail("--gitattributes excludes --final-eol, --trim-trailing and --bom");
  if (o.gitattributes && o.command == Command::kDetect && o.json) return Fail("--gitattributes excludes --json");
  // Without one of these check would have nothing to hold a file against; "--to auto" counts
  // through selectors.
  if (o.command == Command::kCheck && selectors == 0 && !o.line.any() && !o.gitattributes)
    return Fail("check needs --to, --editorconfig, --gitattributes, --mixed, --final-eol, --trim-trailing or --bom");
  // format with the properties alone leaves the line ends as they are.
  o.keep_line_ends = o.command == Command::kFormat && o.line.any() && !o.target && !o.target_auto && !o.editorconfig;
  if (o.in_place && o.output) return Fail("-i and -o exclude each other");
  if (o.null_names && !o.files_from) return Fail("-0 needs --files-from");
  // The JSON object is made of the counts, so detect --json implies --counts; check --json leaves
  // counts alone.
  if (o.json && o.command == Command::kDetect) o.counts = true;
  // Standard input can be read once, either as the list of names or as a file's text.
  const bool reads_stdin_names = o.files_from && *o.files_from == "-";
  for (const std::string& s : o.sources) {
    if (s == "-" && reads_stdin_names) return Fail("'-' as a file and --files-from - exclude each other");
    if (s == "-" && o.in_place) return Fail("-i cannot replace standard input");
  }
  // Stands before the -o test so that "format -o x" reports the missing SOURCE and not the number
  // of them.
  if (o.sources.empty() && !o.files_from) {
    return Fail(o.command == Command::kDetect || o.command == Command::kCheck ? "missing FILE" : "missing SOURCE");
  }
  // A single SOURCE is not enough by itself: with -r it may be a directory, and --files-from may
  // add names, so one destination could face many files.
  if (o.output && (o.sources.size() != 1 || o.recursive || o.files_from)) return Fail("-o takes exactly one SOURCE");
  return result;
}

}  // namespace

}  // namespace varnel::cli
