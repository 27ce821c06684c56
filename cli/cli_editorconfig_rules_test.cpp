// varnel-cli under EditorConfig's properties beyond the line ends: each
// property checked (and left by format, which says so) on its own, a
// property a file cannot meet judged beside every other, and check and
// format agreeing on each: after format, check finds only what format
// leaves, and a second format changes nothing.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_test_util.h"
#include "testing/cli_program.h"

namespace varnel::cli {
namespace {

using varnel::testing::In;
using varnel::testing::ChildOutcome;
using varnel::testing::RunCli;
using varnel::testing::TempDir;

std::string Utf16Le(const std::u16string& text) {
  std::string bytes;
  for (char16_t u : u"\uFEFF" + text) {
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  return bytes;
}

struct Case {
  const char* what;
  const char* properties;  // the [*] section
  std::string text;
  std::string check;       // check's findings
  std::string formatted;   // the text after format
  std::string left;        // format's note on what it left, after "f.txt: left as it is: "; "-": nothing asked
  std::string after;       // check's findings after format
};

TEST(CliEditorConfigRulesTest, EachPropertyCheckedAndFormatLeavesWhatItCannotMend) {
  const std::vector<Case> cases = {
      {"tabs asked", "indent_style = tab\ntab_width = 4\n", "a\n\tb\n    c\n\t  d\n",
       "f.txt:3:1: indentation with spaces, not tabs (1 line)\n", "a\n\tb\n    c\n\t  d\n",
       "indentation with spaces, not tabs", "f.txt:3:1: indentation with spaces, not tabs (1 line)\n"},
      {"spaces asked", "indent_style = space\nindent_size = 2\n", "a\n  b\n\tc\n   d\n",
       "f.txt:3:1: indentation with a tab, not spaces (2 lines)\n", "a\n  b\n\tc\n   d\n",
       "indentation with a tab, not spaces", "f.txt:3:1: indentation with a tab, not spaces (2 lines)\n"},
      {"a width", "indent_style = space\nindent_size = 4\n", "/*\n * a\n */\n   x\n",
       "f.txt:4:4: indentation not a multiple of 4 (1 line)\n", "/*\n * a\n */\n   x\n",
       "indentation not a multiple of 4", "f.txt:4:4: indentation not a multiple of 4 (1 line)\n"},
      {"indent_size alone", "indent_size = 4\n", "   x\n\ty\n", "", "   x\n\ty\n", "-", ""},
      {"line length", "max_line_length = 8\ntab_width = 4\n", "12345678\n\t\t1\n\xC3\xA4\xC3\xA4\xC3\xA4\n",
       "f.txt:2:3: longer than 8 columns (1 line)\n", "12345678\n\t\t1\n\xC3\xA4\xC3\xA4\xC3\xA4\n",
       "longer than 8 columns", "f.txt:2:3: longer than 8 columns (1 line)\n"},
      {"length off", "max_line_length = off\n", "123456789012345678901234567890\n", "", "123456789012345678901234567890\n",
       "-", ""},
      {"charset utf-8 reads the bytes", "charset = utf-8\nend_of_line = lf\n", "caf\xE9\r\nok\r\n",
       "f.txt:1:4: not UTF-8, as charset utf-8 asks (1 line)\nf.txt:1:5: CRLF line end, not LF (2 lines)\n",
       "caf\xE9\nok\n", "not UTF-8, as charset utf-8 asks", "f.txt:1:4: not UTF-8, as charset utf-8 asks (1 line)\n"},
      {"latin1 takes any byte", "charset = latin1\n", "caf\xE9\n", "", "caf\xE9\n", "", ""},
      {"a UTF-16 text under utf-8: every other property still fixed",
       "charset = utf-8\nend_of_line = lf\ntrim_trailing_whitespace = true\ninsert_final_newline = true\n",
       Utf16Le(u"a \r\nb"),
       "f.txt:1:1: charset utf-8 in .editorconfig, but a UTF-16 LE mark; not transcoded\n"
       "f.txt:1:3: CRLF line end, not LF (1 line)\nf.txt:2:2: no final line end\nf.txt:1:2: trailing blanks (1 line)\n",
       Utf16Le(u"a\nb\n"), "charset utf-8 in .editorconfig, but a UTF-16 LE mark; not transcoded",
       "f.txt:1:1: charset utf-8 in .editorconfig, but a UTF-16 LE mark; not transcoded\n"},
      {"utf-8-bom on UTF-16: the mark is the charset's", "charset = utf-8-bom\nend_of_line = crlf\n", Utf16Le(u"a\n"),
       "f.txt:1:1: charset utf-8-bom in .editorconfig, but a UTF-16 LE mark; not transcoded\n"
       "f.txt:1:2: LF line end, not CRLF (1 line)\n",
       Utf16Le(u"a\r\n"), "charset utf-8-bom in .editorconfig, but a UTF-16 LE mark; not transcoded",
       "f.txt:1:1: charset utf-8-bom in .editorconfig, but a UTF-16 LE mark; not transcoded\n"},
      {"UTF-16 in its units", "indent_style = space\nindent_size = 2\nmax_line_length = 3\n", Utf16Le(u"\tab\n\u00e4\u00e4\u00e4\u00e4\n"),
       "f.txt:1:1: indentation with a tab, not spaces (1 line)\nf.txt:1:3: longer than 3 columns (2 lines)\n",
       Utf16Le(u"\tab\n\u00e4\u00e4\u00e4\u00e4\n"), "indentation with a tab, not spaces; longer than 3 columns",
       "f.txt:1:1: indentation with a tab, not spaces (1 line)\nf.txt:1:3: longer than 3 columns (2 lines)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write(".editorconfig", std::string("root = true\n[*]\n") + c.properties);
    dir.Write("f.txt", c.text);
    const ChildOutcome check = RunCli({"check", "--editorconfig", "f.txt"}, In(dir.path()));
    EXPECT_EQ(check.out, c.check);
    EXPECT_EQ(check.status, c.check.empty() ? 0 : 1);
    const ChildOutcome format = RunCli({"format", "--editorconfig", "-i", "f.txt"}, In(dir.path()));
    EXPECT_EQ(format.status, 0);
    const std::string note = c.left == "-" ? "varnel-cli: f.txt: no line property in .editorconfig: left as it is\n"
                             : c.left.empty() ? ""
                                              : "varnel-cli: f.txt: left as it is: " + c.left + "\n";
    EXPECT_EQ(format.err, note);
    EXPECT_EQ(dir.Read("f.txt"), c.formatted);
    const ChildOutcome after = RunCli({"check", "--editorconfig", "f.txt"}, In(dir.path()));
    EXPECT_EQ(after.out, c.after);
    EXPECT_EQ(after.status, c.after.empty() ? 0 : 1);
    EXPECT_EQ(RunCli({"format", "--editorconfig", "-i", "-q", "f.txt"}, In(dir.path())).status, 0);
    EXPECT_EQ(dir.Read("f.txt"), c.formatted);  // a second format changes nothing
    // --quiet silences the note, never a finding.
    EXPECT_EQ(RunCli({"check", "--editorconfig", "-q", "f.txt"}, In(dir.path())).out, c.after);
  }
}

// The rules are EditorConfig's only: --to with its options checks none.
TEST(CliEditorConfigRulesTest, PlainOptionsCheckNoRule) {
  TempDir dir;
  dir.Write("f.txt", "\tcaf\xE9 a very long line indeed, far longer than any limit\n");
  EXPECT_EQ(RunCli({"check", "--to", "lf", "f.txt"}, In(dir.path())).status, 0);
}

}  // namespace
}  // namespace varnel::cli

namespace varnel::cli {
namespace {

// The markers, each in check and format alike: the lines they exempt stay
// exactly as they are, their line ends and blanks included, and check
// finds nothing on them; the whole-file properties still hold.
TEST(CliEditorConfigRulesTest, MarkersExemptLinesFromEveryCheckAndFix) {
  const char* properties =
      "end_of_line = lf\ntrim_trailing_whitespace = true\ninsert_final_newline = true\nindent_style = space\n"
      "indent_size = 2\nmax_line_length = 60\n";
  struct Marked {
    const char* what;
    std::string text;
    std::string check;
    std::string formatted;
    std::string after = "";  // what check finds after format: what it leaves
  };
  const std::vector<Marked> cases = {
      {"disable-line", "a \r\n\tb // editorconfig-checker-disable-line \r\nc\r\n",
       "f.txt:1:3: CRLF line end, not LF (2 lines)\nf.txt:1:2: trailing blanks (1 line)\n",
       "a\n\tb // editorconfig-checker-disable-line \r\nc\n"},
      {"disable-next-line", "# editorconfig-checker-disable-next-line\n\tb \r\n\tc\n",
       "f.txt:3:1: indentation with a tab, not spaces (1 line)\n",
       "# editorconfig-checker-disable-next-line\n\tb \r\n\tc\n",
       "f.txt:3:1: indentation with a tab, not spaces (1 line)\n"},
      {"a region", "a\r\n<!-- editorconfig-checker-disable -->\r\n\tvery long line that goes on and on and on, beyond the limit of sixty \r\n"
                   "<!-- editorconfig-checker-enable -->\r\nz \r\n",
       "f.txt:1:2: CRLF line end, not LF (2 lines)\nf.txt:5:2: trailing blanks (1 line)\n",
       "a\n<!-- editorconfig-checker-disable -->\r\n\tvery long line that goes on and on and on, beyond the limit of sixty \r\n"
       "<!-- editorconfig-checker-enable -->\r\nz\n"},
      {"the final line end still holds on an exempt last line", "a\n\tb // editorconfig-checker-disable-line ",
       "f.txt:2:41: no final line end\n", "a\n\tb // editorconfig-checker-disable-line \n"},
      {"disable-file", "// editorconfig-checker-disable-file\r\n\tb \r\nno end", "",
       "// editorconfig-checker-disable-file\r\n\tb \r\nno end"},
      {"disable-file counts in the first line only", "a\r\n// editorconfig-checker-disable-file\r\n",
       "f.txt:1:2: CRLF line end, not LF (2 lines)\n", "a\n// editorconfig-checker-disable-file\n"},
  };
  for (const Marked& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write(".editorconfig", std::string("root = true\n[*]\n") + properties);
    dir.Write("f.txt", c.text);
    const ChildOutcome check = RunCli({"check", "--editorconfig", "f.txt"}, In(dir.path()));
    EXPECT_EQ(check.out, c.check);
    EXPECT_EQ(check.status, c.check.empty() ? 0 : 1);
    const ChildOutcome format = RunCli({"format", "--editorconfig", "-i", "f.txt"}, In(dir.path()));
    EXPECT_EQ(format.status, 0) << format.err;
    EXPECT_EQ(dir.Read("f.txt"), c.formatted);
    const ChildOutcome after = RunCli({"check", "--editorconfig", "f.txt"}, In(dir.path()));
    EXPECT_EQ(after.out, c.after);
    EXPECT_EQ(RunCli({"format", "--editorconfig", "-i", "f.txt"}, In(dir.path())).status, 0);
    EXPECT_EQ(dir.Read("f.txt"), c.formatted);
    // Without --editorconfig the markers are text like any other.
    dir.Write("f.txt", c.text);
    RunCli({"format", "--to", "lf", "--trim-trailing", "-i", "f.txt"}, In(dir.path()));
    EXPECT_EQ(dir.Read("f.txt").find('\r'), std::string::npos);
  }
}

// --fix-indent rewrites leading blanks between tabs and spaces by
// tab_width and nothing after the first other character, never on an
// exempt line; a second run changes nothing and check then passes.
TEST(CliEditorConfigRulesTest, FixIndentRewritesOnlyLeadingBlanks) {
  struct Fix {
    const char* properties;
    std::string text;
    std::string formatted;
    std::string left;  // check after it
  };
  const std::vector<Fix> cases = {
      {"indent_style = tab\ntab_width = 4\n", "    a\n      b  \tc\n  \t d\n\t x\n        # editorconfig-checker-disable-line\n",
       "\ta\n\t  b  \tc\n\t d\n\t x\n        # editorconfig-checker-disable-line\n", ""},
      {"indent_style = space\nindent_size = 4\n", "\ta\n\t\tb\tc\n  \td\n/*\n\t * x\n */\n",
       "    a\n        b\tc\n    d\n/*\n     * x\n */\n", ""},
      {"indent_style = space\nindent_size = 4\n", "\t  a\n", "      a\n",
       "f.txt:1:7: indentation not a multiple of 4 (1 line)\n"},
      {"indent_style = tab\n", "    a\n", "    a\n", ""},  // no tab_width: left as it is
  };
  for (const Fix& c : cases) {
    SCOPED_TRACE(c.text);
    TempDir dir;
    dir.Write(".editorconfig", std::string("root = true\n[*]\n") + c.properties);
    dir.Write("f.txt", c.text);
    // Without --fix-indent format leaves the indentation.
    EXPECT_EQ(RunCli({"format", "--editorconfig", "-i", "-q", "f.txt"}, In(dir.path())).status, 0);
    EXPECT_EQ(dir.Read("f.txt"), c.text);
    EXPECT_EQ(RunCli({"format", "--editorconfig", "--fix-indent", "-i", "-q", "f.txt"}, In(dir.path())).status, 0);
    EXPECT_EQ(dir.Read("f.txt"), c.formatted);
    EXPECT_EQ(RunCli({"check", "--editorconfig", "f.txt"}, In(dir.path())).out, c.left);
    EXPECT_EQ(RunCli({"format", "--editorconfig", "--fix-indent", "-i", "-q", "f.txt"}, In(dir.path())).status, 0);
    EXPECT_EQ(dir.Read("f.txt"), c.formatted);
  }
  EXPECT_EQ(RunCli({"format", "--fix-indent", "--to", "lf", "x"}).status, 2);  // it needs --editorconfig
}

}  // namespace
}  // namespace varnel::cli

namespace varnel::cli {
namespace {

// A text with markers is fixed in memory, read whole: one too large for
// that is refused and left exactly as it was, never half fixed.
TEST(CliEditorConfigRulesTest, AMarkedTextTooLargeToHoldIsRefusedAndLeft) {
  TempDir dir;
  dir.Write(".editorconfig", "root = true\n[*]\ntrim_trailing_whitespace = true\n");
  std::string head = "a \n// editorconfig-checker-disable-line \nb \n";
  while (head.size() < 8192) head += "line\n";
  dir.Write("f.txt", head);
  // The rest is a hole: no byte of it is written, and past the first
  // 8000 bytes no NUL makes a text binary.
  ASSERT_EQ(::truncate((dir / "f.txt").c_str(), (off_t{256} << 20) + 1), 0);
  const ChildOutcome format = RunCli({"format", "--editorconfig", "-i", "f.txt"}, In(dir.path()));
  EXPECT_EQ(format.status, 1);
  EXPECT_EQ(format.err,
            "varnel-cli: f.txt: larger than 256 MiB, too large to fix beside editorconfig-checker markers or with "
            "--fix-indent; not written\n");
  struct stat info;
  ASSERT_EQ(::stat((dir / "f.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_size, (off_t{256} << 20) + 1);
  EXPECT_LT(info.st_blocks, 64) << "the hole was written";
  std::string start(head.size(), '\0');
  const int fd = ::open((dir / "f.txt").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::read(fd, start.data(), start.size()), static_cast<ssize_t>(start.size()));
  ::close(fd);
  EXPECT_EQ(start, head);
}

}  // namespace
}  // namespace varnel::cli
