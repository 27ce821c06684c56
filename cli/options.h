#ifndef VARNEL_CLI_OPTIONS_H_
#define VARNEL_CLI_OPTIONS_H_

// The command line as one value, with its parser and its help texts.

#include <optional>
#include <string>
#include <vector>

#include "cli/git_conversion.h"
#include "engine/conversion_settings.h"
#include "engine/format_conversion.h"
#include "engine/line_end_target.h"
#include "engine/line_properties.h"
#include "engine/line_rules.h"

namespace varnel::cli {

// What the command line asks for.
enum class Command { kNone, kFormat, kLayout, kDetect, kCheck };

// The command line, parsed; the defaults are those of the desktop program.
struct CliOptions {
  Command command = Command::kNone;
  bool help = false;     // --help: print the usage of `command` (or of all)
  bool version = false;  // --version
  bool mac = false;      // format: the DOS and Macintosh pair instead of DOS and Unix
  bool maintain_layout = true;
  bool cut_blanks = true;
  bool keep_tabs = false;
  std::optional<TargetEnding> target;     // --to KIND: every line end becomes KIND
  bool target_auto = false;               // --to auto: KIND is each file's most common kind
  LineProperties line;                    // --final-eol, --trim-trailing, --bom
  // format: the line ends stay as they are (the properties alone, or --to
  // auto in a file without line ends) instead of the toggle.
  bool keep_line_ends = false;
  // EditorConfig's charset for one file (utf-16le, utf-16be, latin1): the
  // units its mark must say; never transcoded.
  std::optional<TextUnits> charset_units;
  std::string charset_name;
  // EditorConfig's rules for one file's lines (indentation, length, UTF-8,
  // the markers that exempt lines): checked, and left by format.
  LineRules rules;
  bool editorconfig = false;              // each file's target from its .editorconfig files
  bool fix_indent = false;                // format --editorconfig: leading blanks between tabs and spaces
  bool gitattributes = false;             // each file's line ends as git checks it out
  // One file's: git's round trip of its line ends, as its attributes and
  // its text decide it.
  std::optional<GitRoundTrip> git_trip;
  bool mixed = false;                     // check: more than one kind falls short
  bool in_place = false;                  // -i: each SOURCE replaced by its converted text
  bool keep_date = false;                 // the written file gets the source's times
  bool binary = false;                    // convert or check files that look binary too
  bool recursive = false;                 // -r: directories are walked
  // Symbolic links to regular files are followed, named, listed or met in
  // a walk; otherwise each is passed over with a note.
  bool follow_links = false;
  // -r: what git ignores is walked too (otherwise only what git lists, in
  // a git work tree).
  bool no_ignore = false;
  std::vector<std::string> excludes;      // --exclude GLOB: walked and listed names left out
  std::vector<std::string> exclude_from;  // --exclude-from FILE: such globs, one a line
  std::optional<std::string> files_from;  // further names from this file ("-": standard input)
  bool null_names = false;                // -0: those names end with NUL, not LF
  unsigned jobs = 0;                      // -j N; 0: one per processor
  bool counts = false;                    // detect: counts of each kind
  bool json = false;                      // detect, check: JSON Lines
  std::optional<std::string> output;      // -o DEST; "-" is standard output
  bool force = false;                     // replace an existing destination
  bool quiet = false;                     // no progress bar, no notes
  std::vector<std::string> sources;       // "-" is standard input
};

// The outcome of parsing: the options, or the text of a usage error (with
// options.command still the command it was in).
struct ParseResult {
  CliOptions options;
  std::string error;  // empty when the command line is valid
  bool ok() const { return error.empty(); }
};

// Parses the arguments after the program name. Options may stand anywhere
// among the files until "--"; "-" alone is a file.
ParseResult ParseArguments(const std::vector<std::string>& args);

// The line after a usage error: where to read the help of that command
// (of the program for Command::kNone).
std::string UsageHint(Command command);

// The help text of one command, or of the program for Command::kNone.
std::string UsageText(Command command);

// The engine's inputs that the command line sets: the layout options and
// the pair Convert Format works between.
ConversionOptions LayoutOptionsOf(const CliOptions& options);
FormatPair FormatPairOf(const CliOptions& options);

// The kind of line end a target writes.
LineEnding LineEndingOf(TargetEnding target);

// The kind a --to argument names: lf, crlf, cr, or unix, dos, mac.
std::optional<TargetEnding> ParseTarget(const std::string& kind);

}  // namespace varnel::cli

#endif  // VARNEL_CLI_OPTIONS_H_
