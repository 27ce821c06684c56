#include "cli/options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace varnel::cli {

namespace {

constexpr char kProgramUsage[] =
    "Usage: varnel-cli format [--unix | --mac | --to KIND | --editorconfig]\n"
    "                         [--fix-indent] [--gitattributes]\n"
    "                         [--final-eol add|remove] [--trim-trailing]\n"
    "                         [--bom add|remove] [-i | -o DEST]\n"
    "                         [--force] [--keep-date] [--binary] [-r]\n"
    "                         [--files-from FILE [-0]] [-j N] [--quiet] SOURCE...\n"
    "       varnel-cli layout [--no-maintain-layout] [--no-cut-blanks] [--keep-tabs]\n"
    "                         [--final-eol add|remove] [--trim-trailing]\n"
    "                         [--bom add|remove] [-i | -o DEST] [--force]\n"
    "                         [--keep-date] [--binary] [-r] [--files-from FILE [-0]]\n"
    "                         [-j N] [--quiet] SOURCE...\n"
    "       varnel-cli check [--to KIND | --editorconfig | --mixed]\n"
    "                        [--gitattributes] [--final-eol add|remove]\n"
    "                        [--trim-trailing] [--bom add|remove] [--binary]\n"
    "                        [--json] [-r] [--files-from FILE [-0]] [-j N]\n"
    "                        [--quiet] FILE...\n"
    "       varnel-cli detect [--counts] [--json] [--gitattributes] [-r]\n"
    "                         [--files-from FILE [-0]] [-j N] [--quiet] FILE...\n"
    "       varnel-cli --help | --version\n"
    "\n"
    "Converts plain text files. The first line end of each source decides the\n"
    "direction of the conversion, unless --to names the kind to write. A file\n"
    "that starts with a UTF-16 byte order mark is converted in its 16-bit code\n"
    "units and stays UTF-16. UTF-32 (FF FE 00 00 or 00 00 FE FF) is never\n"
    "converted: \"skipped: UTF-32\", a note in place and in check, else a failure.\n"
    "\n"
    "Commands:\n"
    "  format   rewrite line ends between DOS (CR LF) and Unix (LF) or Macintosh\n"
    "           (CR), or make every line end one kind (--to); fix the final line\n"
    "           end, trailing blanks and the UTF-8 byte order mark\n"
    "  layout   reflow hard-wrapped text so that each paragraph becomes one line\n"
    "  check    report the files that format with the same options would change\n"
    "  detect   print the kind of each file's first line end: CRLF, LF, CR or none\n"
    "\n"
    "Without -o or -i each SOURCE is written to its default name beside it: the\n"
    "fifth character before the end of its file name (never of a folder of its\n"
    "path) becomes '_' (format) or '$' (layout), so docs/letter.txt gives\n"
    "docs/lette_.txt; a file name shorter than five characters stays, so its\n"
    "default name is the source itself, refused unless --force converts it in\n"
    "place. An existing file is replaced only with --force.\n"
    "\"-\" as SOURCE reads standard input and writes standard output.\n"
    "\n"
    "Run 'varnel-cli COMMAND --help' for the options of a command.\n";

constexpr char kBatchOptions[] =
    "  -r, --recursive       walk directories: regular files, dotfiles too, never\n"
    "                        .git, .hg or .svn; in a git work tree only what git\n"
    "                        lists (not what it ignores; a submodule is a note)\n"
    "  --no-ignore           with -r, visit what git ignores too\n"
    "  --exclude GLOB        leave out what GLOB names (repeatable; no '/': a name\n"
    "                        at any depth, '**': any number of folders)\n"
    "  --exclude-from FILE   the globs of FILE, one a line\n"
    "  --follow-links        follow symbolic links to regular files (as root only\n"
    "                        those of root or of the file's owner); otherwise a\n"
    "                        link is passed over with a note\n"
    "  --files-from FILE     read further names from FILE, one per line\n"
    "                        (\"-\": standard input)\n"
    "  -0, --null            names in --files-from end with NUL, not a line feed\n"
    "  -j, --jobs N          work on N files at once (default: one per processor,\n"
    "                        at least 8 that convert, at most 8 that check or\n"
    "                        detect); one large file converts on N threads\n"
    "                        (default: 2 for format, 4 for layout), and fails\n"
    "                        when another program writes to it while its parts\n"
    "                        are read\n";

constexpr char kWritingOptions[] =
    "  -i, --in-place        replace each SOURCE by its converted text; a file\n"
    "                        whose text would not change is left untouched, a\n"
    "                        save another program made meanwhile kept; each\n"
    "                        hard link given gets its own file, unlinked\n"
    "  -o, --output DEST     write to DEST instead (\"-\": standard output);\n"
    "                        exactly one SOURCE\n"
    "  -f, --force           replace an existing destination; the old file stays\n"
    "                        whole until the new one is complete, which gets its\n"
    "                        owner, mode, ACL and extended attributes (as root\n"
    "                        trusted.* and security.* labels too; never file\n"
    "                        capabilities or security.ima, security.evm)\n"
    "  --keep-date           give the written file the source's access and\n"
    "                        modification times from before the first reading\n"
    "  --binary              convert files that look binary too (a NUL byte in\n"
    "                        the first 8000, unless the file starts with a UTF-16\n"
    "                        mark; UTF-32 text never); otherwise -i, --to,\n"
    "                        --editorconfig and the options above pass them over\n"
    "                        in place with a note and fail them, writing\n"
    "                        nothing, elsewhere\n";

constexpr char kCommonTail[] =
    "  -q, --quiet           show no progress bar and no notes\n"
    "  -h, --help            show this help\n"
    "  --                    end of options: every later argument is a SOURCE\n"
    "\n"
    "\"-\" as SOURCE reads standard input and writes standard output unless -o\n"
    "says otherwise. Exit status: 0 when every file was converted, 1 when one\n"
    "failed (one that ran out of memory too: the others go on), 2 for a wrong\n"
    "command line or a --files-from list that cannot be read, 128+N when signal\n"
    "N ended the run.\n";

constexpr char kFormatUsage[] =
    "Usage: varnel-cli format [--unix | --mac | --to KIND | --editorconfig]\n"
    "                         [--fix-indent] [--gitattributes]\n"
    "                         [--final-eol add|remove] [--trim-trailing]\n"
    "                         [--bom add|remove] [-i | -o DEST]\n"
    "                         [--force] [--keep-date] [--binary] [-r]\n"
    "                         [--files-from FILE [-0]] [-j N] [--quiet] SOURCE...\n"
    "\n"
    "Rewrites line ends. A source whose first line end is CR LF (DOS) is converted\n"
    "to the other convention of the pair; a source in the other convention to DOS.\n"
    "With --to every line end, whatever its kind, becomes KIND, so a file already\n"
    "all KIND stays exactly as it is. Given only --final-eol, --trim-trailing or\n"
    "--bom, format leaves the line ends as they are. A file that starts with a\n"
    "UTF-16 byte order mark (FF FE or FE FF) is converted in its code units: its\n"
    "line ends are the units 000D and 000A, and it stays UTF-16. Without -o or -i\n"
    "the result goes to the default name beside SOURCE: the fifth character\n"
    "before the end of its file name becomes '_' (letter.txt gives lette_.txt;\n"
    "a name shorter than five characters stays, as the source itself).\n"
    "\n"
    "  --unix                the pair DOS (CR LF) and Unix (LF); the default\n"
    "  --mac                 the pair DOS (CR LF) and Macintosh (CR)\n"
    "  -t, --to KIND         make every line end KIND: lf, crlf or cr (also unix,\n"
    "                        dos, mac), or auto: the most common kind in the file\n"
    "                        (a tie goes to the first line end's kind)\n"
    "  -e, --editorconfig    do what the file's .editorconfig files say:\n"
    "                        end_of_line, insert_final_newline,\n"
    "                        trim_trailing_whitespace and charset's UTF-8 mark;\n"
    "                        what it cannot fix (indentation, max_line_length,\n"
    "                        charset as text) it names in a note and leaves,\n"
    "                        fixing the rest; files without any of them stay\n"
    "  --gitattributes       make the line ends what git writes when it checks\n"
    "                        the file out, as git reads its attributes (text,\n"
    "                        eol, binary, crlf) and core.eol and core.autocrlf;\n"
    "                        with --editorconfig git's line ends win wherever\n"
    "                        those speak; a file git cannot judge is an error\n"
    "  --fix-indent          with --editorconfig: rewrite leading blanks between\n"
    "                        tabs and spaces as indent_style asks, by tab_width\n"
    "                        (off by default: indentation is often meant)\n"
    "  --final-eol add       end a file that does not end with a line end with\n"
    "                        one (of the --to kind, else of the first line end's;\n"
    "                        LF in a file without any); an empty file stays empty;\n"
    "                        in UTF-16 it goes before an odd last byte\n"
    "  --final-eol remove    remove every line end at the very end of the file\n"
    "  --trim-trailing       remove blanks and tabs before each line end and at\n"
    "                        the very end of the file\n"
    "  --bom add|remove      add or remove the UTF-8 byte order mark (EF BB BF);\n"
    "                        a UTF-16 file is refused, never transcoded\n";

constexpr char kLayoutUsage[] =
    "Usage: varnel-cli layout [--no-maintain-layout] [--no-cut-blanks] [--keep-tabs]\n"
    "                         [--final-eol add|remove] [--trim-trailing]\n"
    "                         [--bom add|remove] [-i | -o DEST] [--force]\n"
    "                         [--keep-date] [--binary] [-r] [--files-from FILE [-0]]\n"
    "                         [-j N] [--quiet] SOURCE...\n"
    "\n"
    "Reflows hard-wrapped text so that each paragraph becomes one line; an empty\n"
    "line stays a paragraph break and an indented line starts a new line. Every\n"
    "line end written is CR LF. A UTF-16 file (with its byte order mark) is\n"
    "reflowed in its code units and stays UTF-16. Without -o or -i the result\n"
    "goes to the default name beside SOURCE: the fifth character before the end\n"
    "of its file name becomes '$' (letter.txt gives lette$.txt; a name shorter\n"
    "than five characters stays, as the source itself).\n"
    "\n"
    "  --no-maintain-layout  join the whole text into one line\n"
    "  --no-cut-blanks       keep runs of blanks instead of shrinking each to one\n"
    "  --keep-tabs           keep tabs instead of turning each into a blank\n"
    "  --final-eol add|remove, --trim-trailing, --bom add|remove\n"
    "                        as for format, on the reflowed text (an added final\n"
    "                        line end is CR LF)\n";

constexpr char kCheckUsage[] =
    "Usage: varnel-cli check [--to KIND | --editorconfig | --mixed]\n"
    "                        [--gitattributes] [--final-eol add|remove]\n"
    "                        [--trim-trailing] [--bom add|remove] [--binary]\n"
    "                        [--json] [-r] [--files-from FILE [-0]] [-j N]\n"
    "                        [--quiet] FILE...\n"
    "\n"
    "Writes nothing. Fails exactly the files that 'format OPTIONS -i' would\n"
    "rewrite (with --editorconfig also those that break what format leaves),\n"
    "with one line on standard output for each thing a file falls\n"
    "short in, at its first place: \"FILE:LINE:COLUMN: what (N lines)\", such as\n"
    "\"a.c:4:18: CRLF line end, not LF (12 lines)\", \"trailing blanks\",\n"
    "\"no final line end\", \"final line end\", \"UTF-8 BOM\", \"no UTF-8 BOM\"\n"
    "(columns count characters). Notes go to standard error. Exits 1 when any\n"
    "falls short, 0 when none does. At least one option below is needed.\n"
    "\n"
    "  -t, --to KIND         every line end must be KIND: lf, crlf or cr (also\n"
    "                        unix, dos, mac), or auto: the file's most common kind\n"
    "  -e, --editorconfig    the file must be what its .editorconfig files say:\n"
    "                        end_of_line, insert_final_newline,\n"
    "                        trim_trailing_whitespace, charset (its mark, and\n"
    "                        UTF-8 bytes under utf-8), indent_style, indent_size,\n"
    "                        tab_width, max_line_length; files without any of\n"
    "                        them pass\n"
    "  --gitattributes       the line ends must be what git writes when it checks\n"
    "                        the file out, as git reads its attributes (text,\n"
    "                        eol, binary, crlf) and core.eol and core.autocrlf:\n"
    "                        \"a.bat:2:4: LF line end, not CRLF (git: text\n"
    "                        eol=crlf) (3 lines)\"; with --editorconfig git's line\n"
    "                        ends win wherever those speak\n"
    "  -m, --mixed           a file may hold only one kind of line end\n"
    "  --final-eol add|remove, --trim-trailing, --bom add|remove\n"
    "                        as format would fix them\n"
    "  --binary              check files that look binary too (a NUL byte in the\n"
    "                        first 8000, unless the file starts with a UTF-16\n"
    "                        mark; UTF-32 text never); otherwise they pass with\n"
    "                        a note\n"
    "  --json                one JSON object a line for each file that falls\n"
    "                        short: {\"file\":...,\"findings\":[{\"line\":...,\n"
    "                        \"column\":...,\"what\":...,\"lines\":...}]}\n";

constexpr char kCheckTail[] =
    "  -q, --quiet           show no progress bar and no notes; findings and\n"
    "                        errors still print\n"
    "  -h, --help            show this help\n"
    "  --                    end of options: every later argument is a FILE\n"
    "\n"
    "Exit status: 0 when every file passed, 1 when one fell short or could not\n"
    "be read, 2 for a wrong command line, a --files-from list that cannot be\n"
    "read, or when a file's .editorconfig could not be read (or is no regular\n"
    "file) or git could not judge it (outside a work tree, git missing, a\n"
    "repository git refuses), 128+N when signal N ended the run.\n";

constexpr char kDetectUsage[] =
    "Usage: varnel-cli detect [--counts] [--json] [--gitattributes] [-r]\n"
    "                         [--files-from FILE [-0]] [-j N] [--quiet] FILE...\n"
    "\n"
    "Prints the kind of each file's first line end, the one that decides the\n"
    "direction of a conversion, as \"FILE: CRLF\", \"FILE: LF\", \"FILE: CR\" or\n"
    "\"FILE: none\"; UTF-32 text as \"FILE: UTF-32 LE\" or \"FILE: UTF-32 BE\".\n"
    "\"-\" reads standard input.\n"
    "\n"
    "  -c, --counts          read the whole file and count each kind:\n"
    "                        \"FILE: first CRLF; CRLF 120, LF 0, CR 0\", then\n"
    "                        \"; mixed\", \"; no final line end\", \"; binary\" and\n"
    "                        the byte order mark where they apply\n"
    "  --json                the same as one JSON object per line\n"
    "  --gitattributes       also what git writes when it checks the file out:\n"
    "                        \"FILE: LF; git writes CRLF (text eol=crlf)\",\n"
    "                        \"FILE: CRLF; git leaves it (-text)\"\n";

constexpr char kDetectTail[] =
    "  -q, --quiet           show no notes\n"
    "  -h, --help            show this help\n"
    "  --                    end of options: every later argument is a FILE\n";

// Long options without a short form.
enum LongOnly : int {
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

const char* CommandName(Command command) {
  for (const auto& [named, name] : kCommandNames) {
    if (named == command) return name;
  }
  return "";
}

ParseResult ParseCommandLine(const std::vector<std::string>& args);

bool IsConverting(Command command) { return command == Command::kFormat || command == Command::kLayout; }

// The options one command takes, as getopt_long wants them.
struct OptionTable {
  std::string short_options;
  std::vector<option> long_options;
};

OptionTable TableFor(Command command) {
  OptionTable t;
  // Leading ':' lets a missing argument be told from an unknown option.
  t.short_options = ":h";
  auto add = [&t](const char* name, int has_arg, int value) {
    t.long_options.push_back({name, has_arg, nullptr, value});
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
  t.long_options.push_back({nullptr, 0, nullptr, 0});
  return t;
}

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

FormatPair FormatPairOf(const CliOptions& options) { return options.mac ? FormatPair::kDosMac : FormatPair::kDosUnix; }

std::string UsageText(Command command) {
  const std::string batch = kBatchOptions;
  switch (command) {
    case Command::kFormat: return std::string(kFormatUsage) + kWritingOptions + batch + kCommonTail;
    case Command::kLayout: return std::string(kLayoutUsage) + kWritingOptions + batch + kCommonTail;
    case Command::kCheck: return std::string(kCheckUsage) + batch + kCheckTail;
    case Command::kDetect: return std::string(kDetectUsage) + batch + kDetectTail;
    case Command::kNone: break;
  }
  return kProgramUsage;
}

ParseResult ParseArguments(const std::vector<std::string>& args) {
  ParseResult result = ParseCommandLine(args);
  // A usage error keeps its command, whose help the hint names.
  if (!result.ok() && !args.empty()) result.options.command = CommandNamed(args[0]);
  return result;
}

std::string UsageHint(Command command) {
  const char* name = CommandName(command);
  return std::string("Try 'varnel-cli ") + (*name != '\0' ? std::string(name) + " " : "") +
         "--help' for more information.\n";
}

namespace {

ParseResult ParseCommandLine(const std::vector<std::string>& args) {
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
  o.command = CommandNamed(first);
  if (o.command == Command::kNone) {
    return Fail((!first.empty() && first[0] == '-' ? "unknown option '" : "unknown command '") + first + "'");
  }

  const OptionTable table = TableFor(o.command);
  // getopt_long reorders argv: it works on a copy. args[0], the command,
  // stands where it expects the program's name.
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& arg : copy) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(copy.size());

  std::lock_guard<std::mutex> lock(getopt_mutex);
  optind = 0;  // a full restart, also of the GNU extensions' state
  opterr = 0;
  bool unix_given = false;
  int selectors = 0;  // --to, --editorconfig, --mixed
  for (;;) {
    int index = -1;
    const int c = getopt_long(argc, argv.data(), table.short_options.c_str(), table.long_options.data(), &index);
    if (c == -1) break;
    const std::string arg = optind > 0 && optind <= argc ? argv[optind - 1] : "";
    switch (c) {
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
        errno = 0;
        const unsigned long n = std::strtoul(optarg, &end, 10);
        if (*optarg < '0' || *optarg > '9' || *end != '\0' || n == 0 || n > 1024 || errno != 0) {
          return Fail("invalid number of jobs '" + std::string(optarg) + "'");
        }
        o.jobs = static_cast<unsigned>(n);
        break;
      }
      case 'c': o.counts = true; break;
      case kJson: o.json = true; break;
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
  for (int i = optind; i < argc; ++i) o.sources.push_back(argv[i]);

  if (unix_given && o.mac) return Fail("--unix and --mac exclude each other");
  if (o.target && (unix_given || o.mac)) return Fail("--to excludes --unix and --mac");
  if (o.editorconfig && (unix_given || o.mac)) return Fail("--editorconfig excludes --unix and --mac");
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
  if (o.command == Command::kCheck && selectors == 0 && !o.line.any() && !o.gitattributes)
    return Fail("check needs --to, --editorconfig, --gitattributes, --mixed, --final-eol, --trim-trailing or --bom");
  // format with the properties alone leaves the line ends as they are.
  o.keep_line_ends = o.command == Command::kFormat && o.line.any() && !o.target && !o.target_auto && !o.editorconfig;
  if (o.in_place && o.output) return Fail("-i and -o exclude each other");
  if (o.null_names && !o.files_from) return Fail("-0 needs --files-from");
  if (o.json && o.command == Command::kDetect) o.counts = true;
  const bool reads_stdin_names = o.files_from && *o.files_from == "-";
  for (const std::string& s : o.sources) {
    if (s == "-" && reads_stdin_names) return Fail("'-' as a file and --files-from - exclude each other");
    if (s == "-" && o.in_place) return Fail("-i cannot replace standard input");
  }
  if (o.sources.empty() && !o.files_from) {
    return Fail(o.command == Command::kDetect || o.command == Command::kCheck ? "missing FILE" : "missing SOURCE");
  }
  if (o.output && (o.sources.size() != 1 || o.recursive || o.files_from)) return Fail("-o takes exactly one SOURCE");
  return result;
}

}  // namespace

}  // namespace varnel::cli
