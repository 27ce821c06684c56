/*
 * Tests the command line parser and the help texts against each other and against tables of whole
 * command lines. Split cuts a row into arguments, ParseArguments parses them, and Describe puts
 * the outcome on one line, so that a single string comparison covers all the fields it prints; the
 * table of errors compares the message alone. For the help, Synopsis cuts one command's part out
 * of a usage text and Shows looks for an option in it, and the answer must agree with what the
 * parser accepts.
 */
#include "cli/options.h"

#include "engine/line_end_target.h"

#include <gtest/gtest.h>

#include <sstream>

namespace varnel::cli {
namespace {

// Cuts at white space and knows no quoting, so a row cannot hold an empty argument or one with a
// blank; an empty row gives no arguments at all.
std::vector<std::string> Split(const std::string& line) {
  std::istringstream words(line);
  std::vector<std::string> args;
  for (std::string word; words >> word;) args.push_back(word);
  return args;
}

// The fields a command line sets, as one comparable line.
std::string Describe(const CliOptions& o) {
  // Words come in the fixed order below, not in that of the command line, so expected texts must
  // follow it: "--mac -o out.txt --force --quiet" reads "mac force quiet out=out.txt". A field
  // without a word here goes unseen by the table, so a new option needs one before its rows can
  // prove anything.
  std::string text;
  switch (o.command) {
    case Command::kNone: text = "none"; break;
    case Command::kFormat: text = "format"; break;
    case Command::kLayout: text = "layout"; break;
    case Command::kDetect: text = "detect"; break;
    case Command::kCheck: text = "check"; break;
  }
  // From here on a field adds its word when it differs from its default, so "format a.txt" comes
  // out as just the command and the file, and a field set by mistake shows up as an extra word.
  if (o.help) text += " help";
  if (o.version) text += " version";
  if (o.mac) text += " mac";
  // These two are true by default, so it is their being switched off that shows.
  if (!o.maintain_layout) text += " no-maintain";
  if (!o.cut_blanks) text += " no-cut";
  if (o.keep_tabs) text += " tabs";
  if (o.force) text += " force";
  if (o.quiet) text += " quiet";
  if (o.target) {
    // The kind is printed and not the word given, so "--to=dos" is expected as "to=crlf" and "-t
    // mac" as "to=cr".
    text += *o.target == TargetEnding::kLf ? " to=lf" : *o.target == TargetEnding::kCrLf ? " to=crlf" : " to=cr";
  }
  if (o.target_auto) text += " to=auto";
  if (o.line.final_line_end != FinalLineEnd::kLeave)
    text += o.line.final_line_end == FinalLineEnd::kAdd ? " final=add" : " final=remove";
  if (o.line.trim_trailing) text += " trim";
  if (o.line.utf8_mark != Utf8Mark::kLeave) text += o.line.utf8_mark == Utf8Mark::kAdd ? " bom=add" : " bom=remove";
  // Not an option itself but worked out by the parser from the others, so it has to show for
  // format with line properties alone and stay away once --to is given.
  if (o.keep_line_ends) text += " keep-ends";
  if (o.editorconfig) text += " editorconfig";
  if (o.mixed) text += " mixed";
  if (o.in_place) text += " in-place";
  if (o.keep_date) text += " keep-date";
  if (o.binary) text += " binary";
  if (o.recursive) text += " recursive";
  if (o.files_from) text += " from=" + *o.files_from;
  if (o.null_names) text += " null";
  // 0 means that no -j was given; the parser refuses "-j 0", so nothing is hidden here.
  if (o.jobs) text += " jobs=" + std::to_string(o.jobs);
  if (o.counts) text += " counts";
  if (o.json) text += " json";
  if (o.output) text += " out=" + *o.output;
  // The brackets keep file names apart from option words: in "format mac [--force] [-o] [--]" the
  // last three are files, in the order given.
  for (const std::string& s : o.sources) text += " [" + s + "]";
  return text;
}

// Each row holds a command line and what Describe makes of it. Rows with joined short options,
// "--name=value", files before options and "--" pin down how getopt_long is set up, not just the
// option cases.
TEST(ParseArgumentsTest, ValidCommandLines) {
  struct Case {
    const char* args;
    const char* expected;
  } cases[] = {
      {"format a.txt", "format [a.txt]"},
      {"format --unix a.txt b.txt", "format [a.txt] [b.txt]"},
      {"format --mac a.txt", "format mac [a.txt]"},
      {"format a.txt --mac -o out.txt --force --quiet", "format mac force quiet out=out.txt [a.txt]"},
      {"format -f -q -oout.txt a.txt", "format force quiet out=out.txt [a.txt]"},
      {"format --output=o a.txt", "format out=o [a.txt]"},
      {"format --output o a.txt", "format out=o [a.txt]"},
      {"format -o - -", "format out=- [-]"},
      {"format - a.txt -", "format [-] [a.txt] [-]"},
      {"layout a.txt", "layout [a.txt]"},
      {"layout --no-maintain-layout --no-cut-blanks --keep-tabs a", "layout no-maintain no-cut tabs [a]"},
      {"layout --keep-tabs -o d s", "layout tabs out=d [s]"},
      {"detect a b -", "detect [a] [b] [-]"},
      // "--" ends the options: what follows is a file, even "--" itself.
      {"format -- -x", "format [-x]"},
      {"format --mac -- --force -o --", "format mac [--force] [-o] [--]"},
      {"detect -- -h", "detect [-h]"},
      // -o takes the next argument whatever it looks like.
      {"format -o --mac a", "format out=--mac [a]"},
      {"--help", "none help"},
      {"-h", "none help"},
      {"--version", "none version"},
      {"format --help", "format help"},
      {"layout a --help --bogus", "layout help"},
      {"layout -h", "layout help"},
      {"detect --help", "detect help"},
      // Whole trees and lists of names.
      {"format --to lf -i -r dir", "format to=lf in-place recursive [dir]"},
      {"format --to=dos --keep-date --binary a", "format to=crlf keep-date binary [a]"},
      {"format -t mac -ij3 a", "format to=cr in-place jobs=3 [a]"},
      {"format --editorconfig --in-place --files-from list -0", "format editorconfig in-place from=list null"},
      {"layout -i --keep-date -r --jobs 2 d", "layout in-place keep-date recursive jobs=2 [d]"},
      {"check --to crlf a b", "check to=crlf [a] [b]"},
      {"check --mixed -q -r .", "check quiet mixed recursive [.]"},
      {"check -e --binary --files-from - --null", "check editorconfig binary from=- null"},
      {"check --to lf --to unix a", "check to=lf [a]"},
      {"detect --counts a", "detect counts [a]"},
      {"detect --json -r d", "detect recursive counts json [d]"},
      {"detect --files-from names", "detect from=names"},
      // The line properties: with --to, alone (format then keeps the line
      // ends), for layout and for check.
      {"format --to auto -i a", "format to=auto in-place [a]"},
      {"format --to crlf --final-eol add --trim-trailing a", "format to=crlf final=add trim [a]"},
      {"format --final-eol=remove --bom add a", "format final=remove bom=add keep-ends [a]"},
      {"format --to auto --bom remove a", "format to=auto bom=remove [a]"},
      {"layout --trim-trailing --final-eol add a", "layout final=add trim [a]"},
      {"check --trim-trailing a", "check trim [a]"},
      {"check --to auto --final-eol add a", "check to=auto final=add [a]"},
      {"check --mixed --bom remove a", "check bom=remove mixed [a]"},
      // A unique prefix of a long option is that option.
      {"check --mix --quie a", "check quiet mixed [a]"},
  };
  for (const Case& c : cases) {
    ParseResult result = ParseArguments(Split(c.args));
    // Ends the whole test at the first row refused, since the options of a failed parse hold
    // little more than the command; the parser's message is printed with the row.
    ASSERT_TRUE(result.ok()) << c.args << ": " << result.error;
    // Goes on after a mismatch, so one run can list several wrong rows.
    EXPECT_EQ(Describe(result.options), c.expected) << c.args;
  }
}

// Compares the full text of each error, so changing the wording means changing the row. Where a
// line has more than one mistake, the row also fixes which is reported: "format -o x" must name
// the missing SOURCE, not the rule for -o.
TEST(ParseArgumentsTest, UsageErrors) {
  struct Case {
    const char* args;
    const char* error;
  } cases[] = {
      {"", "missing command"},
      {"convert a.txt", "unknown command 'convert'"},
      {"--bogus", "unknown option '--bogus'"},
      {"format", "missing SOURCE"},
      {"layout --keep-tabs", "missing SOURCE"},
      {"detect", "missing FILE"},
      {"format -x", "unknown option '-x'"},
      {"format --unix --mac a", "--unix and --mac exclude each other"},
      // Options belong to their command.
      {"format --keep-tabs a", "unknown option '--keep-tabs'"},
      {"layout --mac a", "unknown option '--mac'"},
      {"detect -o x a", "unknown option '-o'"},
      {"detect --force a", "unknown option '--force'"},
      {"format a -o", "option '-o' needs a file name"},
      {"format a --output", "option '--output' needs a file name"},
      {"format --output= a", "option '-o' needs a file name"},
      {"format -o x -o y a", "only one -o may be given"},
      {"format -o x a b", "-o takes exactly one SOURCE"},
      {"format -o x", "missing SOURCE"},
      {"format -- ", "missing SOURCE"},
      {"layout a --bogus --help", "unknown option '--bogus'"},
      {"format --to lf --unix a", "--to excludes --unix and --mac"},
      {"format --mac --to cr a", "--to excludes --unix and --mac"},
      {"format --editorconfig --mac a", "--editorconfig excludes --unix and --mac"},
      {"format --to lf --editorconfig a", "--to and --editorconfig exclude each other"},
      {"format --to lf8 a", "invalid KIND 'lf8' (lf, crlf, cr, also unix, dos, mac, or auto)"},
      {"format --to lf --to cr a", "only one --to may be given"},
      {"format a --to", "option '--to' needs a KIND"},
      {"format -i -o x a", "-i and -o exclude each other"},
      {"format -i -", "-i cannot replace standard input"},
      {"format -o x -r d", "-o takes exactly one SOURCE"},
      {"format -o x --files-from l", "-o takes exactly one SOURCE"},
      {"format -j 0 a", "invalid number of jobs '0'"},
      {"format -j x a", "invalid number of jobs 'x'"},
      {"format -j -3 a", "invalid number of jobs '-3'"},
      {"format a -j", "option '-j' needs a number"},
      {"format -0 a", "-0 needs --files-from"},
      {"format --files-from", "option '--files-from' needs a file name"},
      {"format --files-from - -", "'-' as a file and --files-from - exclude each other"},
      {"check a", "check needs --to, --editorconfig, --gitattributes, --mixed, --final-eol, --trim-trailing or --bom"},
      {"check --to lf --mixed a", "--to, --editorconfig and --mixed exclude each other"},
      {"check --to lf", "missing FILE"},
      {"check --to lf -i a", "unknown option '-i'"},
      {"check --to lf -o x a", "unknown option '-o'"},
      {"detect --to lf a", "unknown option '--to'"},
      {"detect --mixed a", "unknown option '--mixed'"},
      {"layout --to lf a", "unknown option '--to'"},
      {"format --json a", "unknown option '--json'"},
      {"format --force=yes a", "unknown option '--force'"},
      {"format --final-eol a", "invalid value 'a' for '--final-eol' (add or remove)"},
      {"format a --final-eol", "option '--final-eol' needs add or remove"},
      {"format --bom keep a", "invalid value 'keep' for '--bom' (add or remove)"},
      {"format --to auto --to lf a", "only one --to may be given"},
      {"format --unix --trim-trailing a", "--unix and --mac exclude --final-eol, --trim-trailing and --bom"},
      {"format --editorconfig --bom add a", "--editorconfig excludes --final-eol, --trim-trailing and --bom"},
      {"detect --trim-trailing a", "unknown option '--trim-trailing'"},
      {"layout --to auto a", "unknown option '--to'"},
  };
  for (const Case& c : cases) {
    ParseResult result = ParseArguments(Split(c.args));
    // A line accepted by mistake leaves the error empty and fails here as well, so ok() needs no
    // test of its own.
    EXPECT_EQ(result.error, c.error) << c.args;
  }
}

// Built by hand because Split cannot yield an empty argument. The parser tests whether there are
// sources, not what they are called, so an empty name passes as a file here.
TEST(ParseArgumentsTest, EmptyArgumentIsAFile) {
  ParseResult result = ParseArguments({"format", ""});
  // Stops here on failure, as the sources of a failed parse say nothing.
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.options.sources, std::vector<std::string>{""});
}

// Samples both sides: options that a command's help must hold, and some of another command's that
// must be absent, for which find has to return npos.
TEST(UsageTextTest, EachCommandListsItsOwnOptions) {
  EXPECT_NE(UsageText(Command::kNone).find("varnel-cli detect [--counts]"), std::string::npos);
  EXPECT_NE(UsageText(Command::kFormat).find("--mac"), std::string::npos);
  EXPECT_EQ(UsageText(Command::kFormat).find("--keep-tabs"), std::string::npos);
  EXPECT_NE(UsageText(Command::kLayout).find("--no-maintain-layout"), std::string::npos);
  EXPECT_NE(UsageText(Command::kLayout).find("--force"), std::string::npos);
  EXPECT_EQ(UsageText(Command::kDetect).find("--force"), std::string::npos);
}

// The synopsis of one command: in its own help, the lines before the first
// empty one; in the program's help, its lines from "varnel-cli COMMAND".
std::string Synopsis(const std::string& help, const std::string& command) {
  // Without an empty line find gives npos and substr returns the whole text, so the synopsis would
  // then take in the option list too.
  if (command.empty()) return help.substr(0, help.find("\n\n"));
  const std::size_t start = help.find("varnel-cli " + command);
  // An empty answer marks a command that the program's help does not list; the caller asserts on
  // it.
  if (start == std::string::npos) return "";
  // Searching from start + 1 passes over the match just found; the next "varnel-cli " begins
  // another command's lines.
  const std::size_t next = help.find("varnel-cli ", start + 1);
  // The last command listed has no successor, so its part runs to the end of the text.
  return help.substr(start, next == std::string::npos ? std::string::npos : next - start);
}

// Whether the synopsis shows the option as a word of its own: "[-j N]",
// "| --mac |", "(--to KIND".
bool Shows(const std::string& synopsis, const std::string& form) {
  // Goes on after a match that is part of a longer word: looking for "-t", the one inside "--to"
  // has '-' before it and is passed over, and a later "[-t" followed by a blank still counts.
  for (std::size_t at = synopsis.find(form); at != std::string::npos; at = synopsis.find(form, at + 1)) {
    // The start of the text counts as a blank, and so does its end below, so an option there needs
    // no neighbour and no index leaves the string.
    const char before = at == 0 ? ' ' : synopsis[at - 1];
    const char after = at + form.size() < synopsis.size() ? synopsis[at + form.size()] : ' ';
    // A line feed may follow an option but not stand before it, so an option that begins a line
    // must be indented to be found.
    if (std::string(" [(|").find(before) != std::string::npos &&
        std::string(" ])|\n").find(after) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// Checks both directions for the options listed: one that a command accepts must be in its
// synopsis, and one that it refuses must not be. Adding an option to the parser brings it under
// this test once it has a row here.
TEST(UsageTextTest, EachSynopsisShowsEveryOptionItsCommandAccepts) {
  struct Option {
    std::string long_name;
    std::string short_name;  // empty: none
    std::string argument;    // empty: takes none
  };
  const std::vector<Option> options = {
      {"--unix", "", ""},           {"--mac", "", ""},         {"--to", "-t", "lf"},
      {"--editorconfig", "-e", ""}, {"--mixed", "-m", ""},     {"--no-maintain-layout", "", ""},
      {"--no-cut-blanks", "", ""},  {"--keep-tabs", "", ""},   {"--in-place", "-i", ""},
      {"--output", "-o", "out"},    {"--force", "-f", ""},     {"--keep-date", "", ""},
      {"--binary", "", ""},         {"--quiet", "-q", ""},     {"--counts", "-c", ""},
      {"--json", "", ""},           {"--recursive", "-r", ""}, {"--files-from", "", "names"},
      {"--null", "-0", ""},         {"--jobs", "-j", "2"},     {"--gitattributes", "", ""},
  };
  // The name serves twice, as the first argument for the parser and as the word Synopsis looks
  // for.
  const std::vector<std::pair<Command, std::string>> commands = {{Command::kFormat, "format"},
                                                                 {Command::kLayout, "layout"},
                                                                 {Command::kCheck, "check"},
                                                                 {Command::kDetect, "detect"}};
  for (const auto& [command, name] : commands) {
    // The same command is described in two places, its own help and the program's, and both are
    // held to the parser.
    const std::string own = Synopsis(UsageText(command), "");
    const std::string listed = Synopsis(UsageText(Command::kNone), name);
    // Stops the test when the command is not listed; otherwise each accepted option would fail
    // below and bury the real cause.
    ASSERT_NE(listed, "") << name;
    for (const Option& option : options) {
      std::vector<std::string> args = {name, option.long_name};
      // The argument stands as a word of its own, so the line reads as a user might type it:
      // "format --jobs 2 file".
      if (!option.argument.empty()) args.push_back(option.argument);
      args.push_back("file");
      // Any other error still counts as accepted, because it shows that the command knows the
      // option: "format --null file" fails with "-0 needs --files-from", and "check --quiet file"
      // for want of something to check.
      const bool accepted = !ParseArguments(args).error.starts_with("unknown option");
      for (const std::string& synopsis : {own, listed}) {
        // Either form will do, so a synopsis with "[-j N]" shows --jobs without spelling it out.
        const bool shown =
            Shows(synopsis, option.long_name) || (!option.short_name.empty() && Shows(synopsis, option.short_name));
        // Comparing the two flags catches both faults at once: "detect" and "--mac" pass with
        // false on both sides, while an option shown but refused, or accepted but left out, fails
        // with the synopsis printed.
        EXPECT_EQ(shown, accepted) << name << " " << option.long_name << " in\n" << synopsis;
      }
    }
  }
}

}  // namespace
}  // namespace varnel::cli
