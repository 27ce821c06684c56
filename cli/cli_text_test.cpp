// varnel-cli on text as it is written today: UTF-16 with a byte order mark
// through every command, in both byte orders.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <csignal>
#include <functional>
#include <thread>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cli/cli_test_util.h"
#include "testing/child_process.h"
#include "testing/cli_program.h"

namespace varnel::cli {
namespace {

using varnel::testing::CliProgram;
using varnel::testing::Fed;
using varnel::testing::In;
using varnel::testing::ChildOutcome;
using varnel::testing::RunCli;
using varnel::testing::TempDir;

// Runs varnel-cli as a child process on texts whose result is known and compares the files,
// output, messages and exit status it leaves. Texts are mostly written once as UTF-16 literals and
// turned into marked bytes of either order, so one table row serves both. Each test writes its
// inputs into a fresh temporary directory and mostly runs the program from inside it, so that
// messages carry short relative names. Several runs in a test often work on the file the one
// before left, so their order matters.
enum class Order { kLe, kBe };
// Tests that number their forms use 0 and 1 as indexes here and take the numbers above for plain
// bytes, so a change in length means changing those numbers too.
constexpr Order kOrders[] = {Order::kLe, Order::kBe};

// text as UTF-16 of the order, with its mark in front.
std::string Utf16(Order order, const std::u16string& text) {
  std::string bytes;
  // The mark goes through the same split as the text, so it comes out as FF FE for LE and FE FF
  // for BE; u"a" in LE gives FF FE 61 00. Units are not checked for pairing, which lets a row hold
  // a lone surrogate.
  for (char16_t u : u"\uFEFF" + text) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    bytes += order == Order::kBe ? std::string{hi, lo} : std::string{lo, hi};
  }
  return bytes;
}

// These letters are also spliced into the expected output of detect, so they must stay as the
// program spells them.
const char* Name(Order order) { return order == Order::kLe ? "LE" : "BE"; }

TEST(CliUtf16Test, EveryConversionWorksOnCodeUnits) {
  struct Case {
    std::vector<std::string> args;  // before -o out.txt in.txt
    std::u16string source;
    std::u16string dest;
  };
  const Case cases[] = {
      {{"format"}, u"a\r\nb\r\n", u"a\nb\n"},
      {{"format"}, u"a\nb\n", u"a\r\nb\r\n"},
      {{"format", "--mac"}, u"a\r\nb\r\n", u"a\rb\r"},
      {{"format", "--mac"}, u"a\rb", u"a\r\nb"},
      // U+0D0A and U+0A0D hold the bytes of CR and LF but are no line ends.
      {{"format"}, u"\u0D0A\u0A0D\n", u"\u0D0A\u0A0D\r\n"},
      {{"format", "--to", "lf"}, u"a\r\nb\rc\n\u0D0A", u"a\nb\nc\n\u0D0A"},
      {{"format", "--to", "crlf"}, u"\xD800\n\xDC00\r", u"\xD800\r\n\xDC00\r\n"},
      {{"format", "--to", "cr"}, u"a\r\nb\n", u"a\rb\r"},
      {{"layout"}, u"one\r\ntwo\r\n\r\n\tthree  four", u"one two\r\n\r\n\r\n three four"},
      {{"layout", "--keep-tabs", "--no-cut-blanks"}, u"a\n\tb  c", u"a\r\n\tb  c"},
      {{"layout", "--no-maintain-layout"}, u"a\rb\r\rc", u"a b  c"},
  };
  TempDir dir;
  for (Order order : kOrders) {
    for (const Case& c : cases) {
      dir.Write("in.txt", Utf16(order, c.source));
      std::vector<std::string> args = c.args;
      args.insert(args.end(), {"-o", "out.txt", "--force", "in.txt"});
      const ChildOutcome run = RunCli(args, In(dir.path()));
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(dir.Read("out.txt"), Utf16(order, c.dest)) << Name(order) << " " << args[0] << " " << args.size();
      // Standard input and output take the same road in one pass.
      std::vector<std::string> piped = c.args;
      piped.push_back("-");
      const ChildOutcome pipe = RunCli(piped, Fed(Utf16(order, c.source)));
      EXPECT_EQ(pipe.status, 0) << pipe.err;
      EXPECT_EQ(pipe.out, Utf16(order, c.dest)) << Name(order) << " piped";
    }
  }
}

TEST(CliUtf16Test, AnOddLastByteIsCopiedAndAFileWithoutMarkStaysBinary) {
  TempDir dir;
  const std::string odd = Utf16(Order::kLe, u"a\r\nb") + "Z";
  dir.Write("odd.txt", odd);
  ChildOutcome run = RunCli({"format", "--to", "lf", "-i", "odd.txt"}, In(dir.path()));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(dir.Read("odd.txt"), Utf16(Order::kLe, u"a\nb") + "Z");

  // The toggle and layout in place take it for text too.
  dir.Write("toggle.txt", Utf16(Order::kBe, u"a\r\nb\r\n"));
  run = RunCli({"format", "--unix", "-i", "toggle.txt"}, In(dir.path()));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(dir.Read("toggle.txt"), Utf16(Order::kBe, u"a\nb\n"));
  run = RunCli({"layout", "-i", "toggle.txt"}, In(dir.path()));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(dir.Read("toggle.txt"), Utf16(Order::kBe, u"a b "));

  // Without a mark the zero bytes make it binary, as ever.
  const std::string unmarked = Utf16(Order::kLe, u"a\r\nb").substr(2);
  dir.Write("unmarked.txt", unmarked);
  run = RunCli({"format", "--to", "lf", "-i", "unmarked.txt"}, In(dir.path()));
  EXPECT_EQ(run.err, "varnel-cli: unmarked.txt: skipped: binary\n");
  EXPECT_EQ(dir.Read("unmarked.txt"), unmarked);
}

// The inode at path: a file replaced gets a new one.
ino_t InodeOf(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// An odd last byte is no code unit: the line properties end the text before
// it and leave it where it is, so a final line end goes before it, check
// and format agree on it, and a second run changes nothing.
TEST(CliUtf16Test, TheLinePropertiesEndTheTextBeforeAnOddLastByte) {
  struct Case {
    std::vector<std::string> args;  // of format; check takes the same
    std::u16string source, dest;
  };
  const Case cases[] = {
      {{"--final-eol", "add"}, u"a\r\nb", u"a\r\nb\r\n"},
      {{"--final-eol", "add"}, u"", u"\n"},
      {{"--to", "lf", "--final-eol", "add"}, u"a\r\nb", u"a\nb\n"},
      {{"--final-eol", "remove"}, u"a\nb\n\n", u"a\nb"},
      {{"--trim-trailing"}, u"a \nb \t", u"a\nb"},
      {{"--trim-trailing", "--final-eol", "add"}, u"a\nb\t ", u"a\nb\n"},
      {{"--editorconfig"}, u"a\nb", u"a\nb\n"},
  };
  for (Order order : kOrders) {
    for (const Case& c : cases) {
      TempDir dir;
      dir.Write(".editorconfig", "root = true\n[*]\ninsert_final_newline = true\n");
      dir.Write("odd.txt", Utf16(order, c.source) + "Z");
      std::vector<std::string> format = {"format"}, check = {"check"};
      for (const std::string& a : c.args) format.push_back(a), check.push_back(a);
      format.insert(format.end(), {"-i", "odd.txt"});
      check.push_back("odd.txt");
      const std::string trace = c.args[0] + " " + Name(order);
      ChildOutcome run = RunCli(format, In(dir.path()));
      EXPECT_EQ(run.status, 0) << run.err << trace;
      EXPECT_TRUE(dir.Read("odd.txt") == Utf16(order, c.dest) + "Z") << trace;
      run = RunCli(check, In(dir.path()));
      EXPECT_EQ(run.status, 0) << run.out << trace;
      const ino_t once = InodeOf(dir / "odd.txt");
      run = RunCli(format, In(dir.path()));
      EXPECT_EQ(run.status, 0) << run.err << trace;
      EXPECT_EQ(InodeOf(dir / "odd.txt"), once) << "written again: " << trace;
      EXPECT_TRUE(dir.Read("odd.txt") == Utf16(order, c.dest) + "Z") << trace;
    }
  }
}

// text as UTF-32 of the order, with its mark in front (the bytes other
// programs write for "utf-32").
std::string Utf32(Order order, const std::u32string& text) {
  std::string bytes;
  for (char32_t u : U"\uFEFF" + text) {
    for (int i = 0; i < 4; ++i) {
      const int shift = order == Order::kBe ? 8 * (3 - i) : 8 * i;
      bytes += static_cast<char>(u >> shift & 0xFF);
    }
  }
  return bytes;
}

// UTF-32 text (FF FE 00 00 is no UTF-16 mark) is never converted, by any
// command with any option, small or large enough for several threads: in
// place and in check it is passed over with a note, written anywhere else
// it fails and nothing is written; detect names it.
TEST(CliUtf16Test, Utf32TextIsNeverConverted) {
  const std::u32string small = U"a\r\nb\r\n";
  std::u32string many;  // 4.8 MB: several threads
  while (many.size() < 1200000) many += U"some text\r\n";
  const std::u32string& large = many;
  for (Order order : kOrders) {
    for (const std::u32string* text : {&small, &large}) {
      TempDir dir;
      const std::string bytes = Utf32(order, *text);
      dir.Write("wide.txt", bytes);
      const std::string trace = std::string(Name(order)) + (text == &large ? " large" : " small");
      struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
      };
      const std::string skipped = "varnel-cli: wide.txt: skipped: UTF-32\n";
      const Case cases[] = {
          {{"format", "--to", "crlf", "-i"}, 0, skipped},
          {{"format", "--to", "lf", "-i", "-j", "4"}, 0, skipped},
          {{"format", "-i", "--binary"}, 0, skipped},
          {{"format", "--trim-trailing", "-i"}, 0, skipped},
          {{"layout", "-i"}, 0, skipped},
          {{"format"}, 1, skipped},
          {{"format", "--to", "lf", "--binary", "-o", "out.txt"}, 1, skipped},
          {{"format", "--to", "lf", "-j", "4", "-o", "out.txt"}, 1, skipped},
          {{"layout", "--final-eol", "add", "-o", "out.txt"}, 1, skipped},
          {{"format", "--force", "-o", "-"}, 1, skipped},
          {{"check", "--to", "lf"}, 0, skipped},
          {{"check", "--binary", "--trim-trailing"}, 0, skipped},
      };
      for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("wide.txt");
        const ChildOutcome run = RunCli(args, In(dir.path()));
        EXPECT_EQ(run.status, c.status) << args[0] << " " << args[1] << " " << trace;
        EXPECT_EQ(run.err, c.err) << args[0] << " " << args[1] << " " << trace;
        EXPECT_EQ(run.out, "") << args[0] << " " << args[1] << " " << trace;
        EXPECT_TRUE(dir.Read("wide.txt") == bytes) << args[0] << " " << args[1] << " " << trace;
        EXPECT_EQ(dir.List(), std::set<std::string>{"wide.txt"}) << args[0] << " " << args[1] << " " << trace;
      }
      const std::string mark = std::string("UTF-32 ") + Name(order);
      EXPECT_EQ(RunCli({"detect", "wide.txt"}, In(dir.path())).out, "wide.txt: " + mark + "\n");
      EXPECT_EQ(RunCli({"detect", "--counts", "wide.txt"}, In(dir.path())).out,
                "wide.txt: " + mark + " BOM; not counted\n");
      EXPECT_EQ(RunCli({"detect", "--json", "wide.txt"}, In(dir.path())).out,
                "{\"file\":\"wide.txt\",\"first\":null,\"crlf\":null,\"lf\":null,\"cr\":null,\"mixed\":null,"
                "\"final_line_end\":null,\"binary\":true,\"bom\":\"" + mark + "\"}\n");
      const ChildOutcome piped = RunCli({"format", "--to", "lf", "-"}, Fed(bytes));
      EXPECT_EQ(piped.status, 1) << trace;
      EXPECT_EQ(piped.err, "varnel-cli: standard input: skipped: UTF-32\n") << trace;
      EXPECT_EQ(piped.out, "") << trace;
    }
  }
}

TEST(CliUtf16Test, CheckDetectAndInPlaceCountCodeUnits) {
  TempDir dir;
  for (Order order : kOrders) {
    dir.Write("dos.txt", Utf16(order, u"a\r\nb\r\nc\n"));
    dir.Write("unix.txt", Utf16(order, u"a\nb\u0D0A\n"));
    ChildOutcome check = RunCli({"check", "--to", "lf", "dos.txt", "unix.txt"}, In(dir.path()));
    EXPECT_EQ(check.status, 1) << Name(order);
    EXPECT_EQ(check.out, "dos.txt:1:2: CRLF line end, not LF (2 lines)\n") << Name(order);

    ChildOutcome detect = RunCli({"detect", "dos.txt", "unix.txt"}, In(dir.path()));
    EXPECT_EQ(detect.out, "dos.txt: CRLF\nunix.txt: LF\n");
    ChildOutcome counts = RunCli({"detect", "--counts", "unix.txt"}, In(dir.path()));
    EXPECT_EQ(counts.out, std::string("unix.txt: first LF; CRLF 0, LF 2, CR 0; UTF-16 ") + Name(order) + " BOM\n");
    ChildOutcome json = RunCli({"detect", "--json", "dos.txt"}, In(dir.path()));
    EXPECT_NE(json.out.find(std::string("\"bom\":\"UTF-16 ") + Name(order) + "\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"crlf\":2,\"lf\":1,\"cr\":0"), std::string::npos) << json.out;

    ChildOutcome fix = RunCli({"format", "--to", "lf", "-i", "dos.txt", "unix.txt"}, In(dir.path()));
    EXPECT_EQ(fix.status, 0) << fix.err;
    EXPECT_EQ(dir.Read("dos.txt"), Utf16(order, u"a\nb\nc\n"));
    EXPECT_EQ(dir.Read("unix.txt"), Utf16(order, u"a\nb\u0D0A\n"));
    EXPECT_EQ(RunCli({"check", "--to", "lf", "dos.txt", "unix.txt"}, In(dir.path())).status, 0);
  }
}

// A file large enough for several threads is cut between code units.
TEST(CliUtf16Test, ALargeFileOnSeveralThreadsGivesTheBytesOfOnePass) {
  TempDir dir;
  std::u16string text;
  for (int i = 0; text.size() < 3 * 1024 * 1024; ++i) {
    text += i % 3 == 0 ? u"\u0D0A\u0A0D word\r\n" : i % 3 == 1 ? u"x\n" : u"\u3042  \r";
  }
  for (Order order : kOrders) {
    dir.Write("big.txt", Utf16(order, text) + (order == Order::kLe ? "Z" : ""));
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"format", "--to", "crlf"}, std::vector<std::string>{"format"},
          std::vector<std::string>{"layout"}}) {
      std::vector<std::string> many = command, one = command;
      many.insert(many.end(), {"-j", "4", "-o", "many.txt", "--force", "big.txt"});
      one.insert(one.end(), {"-j", "1", "-o", "-", "big.txt"});
      const ChildOutcome parallel = RunCli(many, In(dir.path()));
      ASSERT_EQ(parallel.status, 0) << parallel.err;
      const ChildOutcome sequential = RunCli(one, In(dir.path()));
      ASSERT_EQ(sequential.status, 0) << sequential.err;
      ASSERT_TRUE(dir.Read("many.txt") == sequential.out) << Name(order) << " " << command.size();
      ASSERT_EQ(sequential.out.compare(0, 2, Utf16(order, u"").substr(0, 2)), 0);
    }
  }
}

// Bytes as C escapes, for failure messages.
std::string Escaped(const std::string& bytes) {
  std::string out = " \"";
  // The byte must be unsigned: as a negative char, FF would be widened to FFFFFFFF and printed
  // with eight digits. The longest piece is then four characters such as \x0D and its end, which
  // fits the buffer.
  for (unsigned char c : bytes) {
    char hex[8];
    std::snprintf(hex, sizeof hex, c >= 0x20 && c < 0x7F ? "%c" : "\\x%02X", c);
    out += hex;
  }
  return out + "\"";
}

// Splits at blanks so that a table can hold its options as one string. Runs of blanks give no
// empty words, and there is no quoting, so an option value cannot contain a blank.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  // The added blank ends the last word, which would otherwise never be pushed.
  for (char c : line + " ") {
    if (c != ' ') {
      word += c;
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  return words;
}

// format with the new options, on bytes and on UTF-16 of both orders
// (whose code units are then the same characters).
TEST(CliLinePropertiesTest, FormatFixesTheEndTheBlanksAndTheMark) {
  struct Case {
    const char* args;
    std::u16string source;
    std::u16string dest;
  };
  const Case cases[] = {
      // --to auto: the most common kind; a tie goes to the first line end's.
      {"--to auto", u"a\r\nb\nc\nd\r", u"a\nb\nc\nd\n"},
      {"--to auto", u"a\rb\nc\rd\n", u"a\rb\rc\rd\r"},
      {"--to auto", u"no line end", u"no line end"},
      // The properties alone leave the line ends as they are.
      {"--final-eol add", u"a\r\nb", u"a\r\nb\r\n"},
      {"--final-eol add", u"a", u"a\n"},
      {"--to cr --final-eol add", u"a\r\nb", u"a\rb\r"},
      {"--final-eol remove", u"a\n\r\n\n", u"a"},
      {"--trim-trailing", u"a \t\r\nb\u3000 \nc  ", u"a\r\nb\u3000\nc"},
      {"--trim-trailing --final-eol remove --to lf", u"a \r\n \r\n\t", u"a"},
      {"--to auto --trim-trailing --final-eol add", u"a \r\nb\r\nc\n", u"a\r\nb\r\nc\r\n"},
      // A line of blanks between a lone CR and an LF keeps them, lest the
      // two read as one CR LF; turned into LF first, the CR lets them go.
      {"--trim-trailing", u"a\r \nb \n", u"a\r \nb\n"},
      {"--trim-trailing --final-eol add", u"a\r\t\nb", u"a\r\t\nb\r"},
      {"--trim-trailing --to lf", u"a\r \nb\n", u"a\n\nb\n"},
  };
  TempDir dir;
  auto bytes = [](const std::u16string& text) {
    std::string narrow;
    for (char16_t u : text) narrow += u < 0x80 ? static_cast<char>(u) : '?';
    return narrow;
  };
  for (const Case& c : cases) {
    for (int form = 0; form < 3; ++form) {
      const bool ascii = bytes(c.source).find('?') == std::string::npos;
      if (form == 2 && !ascii) continue;
      const std::string source = form == 2 ? bytes(c.source) : Utf16(kOrders[form], c.source);
      const std::string dest = form == 2 ? bytes(c.dest) : Utf16(kOrders[form], c.dest);
      dir.Write("t.txt", source);
      std::vector<std::string> args = {"format"};
      for (const std::string& w : Words(c.args)) args.push_back(w);
      args.insert(args.end(), {"-i", "t.txt"});
      const ChildOutcome run = RunCli(args, In(dir.path()));
      EXPECT_EQ(run.status, 0) << c.args << ": " << run.err;
      EXPECT_EQ(dir.Read("t.txt"), dest) << c.args << " form " << form;
    }
  }
}

TEST(CliLinePropertiesTest, TheUtf8MarkIsAddedAndRemovedButNeverForUtf16) {
  TempDir dir;
  dir.Write("plain.txt", "a\n");
  dir.Write("marked.txt", "\xEF\xBB\xBF" "a\n");
  ChildOutcome run = RunCli({"format", "--bom", "add", "-i", "plain.txt", "marked.txt"}, In(dir.path()));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(dir.Read("plain.txt"), "\xEF\xBB\xBF" "a\n");
  run = RunCli({"format", "--bom", "remove", "-o", "-", "marked.txt"}, In(dir.path()));
  EXPECT_EQ(run.out, "a\n");

  // A UTF-16 text: an error line for that file alone, and nothing written.
  const std::string utf16 = Utf16(Order::kLe, u"a\r\n");
  dir.Write("wide.txt", utf16);
  run = RunCli({"format", "--bom", "remove", "-i", "wide.txt", "marked.txt"}, In(dir.path()));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "varnel-cli: wide.txt: UTF-16 LE BOM: a UTF-8 byte order mark is not added or removed; "
                     "not transcoded\n");
  EXPECT_EQ(dir.Read("wide.txt"), utf16);
  EXPECT_EQ(dir.Read("marked.txt"), "a\n");
  run = RunCli({"format", "--bom", "add", "-"}, Fed(utf16));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "varnel-cli: standard input: UTF-16 text: a UTF-8 byte order mark is not added or removed; "
                     "not transcoded\n");
  run = RunCli({"format", "--to", "auto", "-"}, Fed("a\r\n"));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "varnel-cli: standard input: --to auto needs a regular file, read before it is converted\n");
}

TEST(CliCheckTest, SaysWhatFallsShort) {
  std::string big_lf;
  for (int i = 0; i < 600000; ++i) big_lf += "a\n";
  big_lf += "b\r\n";
  struct Case {
    const char* args;
    const char* text;
    const char* lines;  // each after "f.txt:"; "" when it passes
  };
  const Case cases[] = {
      {"--to lf", "a\r\nb\r\nc\n", "1:2: CRLF line end, not LF (2 lines)\n"},
      {"--to lf", "ab\nc\r\nd\re", "2:2: CRLF and CR line ends, not LF (2 lines)\n"},
      {"--final-eol add", "a\nb", "2:2: no final line end\n"},
      {"--final-eol add", "", ""},
      {"--final-eol add --trim-trailing", "a\n ", "2:1: trailing blanks (1 line)\n"},
      {"--final-eol remove", "a\n", "1:2: final line end\n"},
      {"--final-eol remove", "a\r\nbc\r\n\r\n", "3:1: final line end\n"},
      {"--trim-trailing", "a \nb\t\r\nc \n d", "1:2: trailing blanks (3 lines)\n"},
      {"--trim-trailing", "abc\n\xC3\xA9\xC3\xA9 \t\n", "2:3: trailing blanks (1 line)\n"},
      {"--trim-trailing", " a\n", ""},
      {"--trim-trailing", "a\r \nb\n",
       "2:1: trailing blanks between a CR and an LF, which would join into one CR LF (1 line)\n"},
      {"--trim-trailing --final-eol remove", "a\r \n", "2:2: final line end\nf.txt:2:1: trailing blanks (1 line)\n"},
      {"--trim-trailing --to lf", "a\r \nb\n",
       "1:2: CR line end, not LF (1 line)\nf.txt:2:1: trailing blanks (1 line)\n"},
      {"--bom add", "a", "1:1: no UTF-8 BOM\n"},
      // An empty file gets no mark: format leaves it empty, and check passes it.
      {"--bom add", "", ""},
      {"--bom remove",
       "\xEF\xBB\xBF"
       "a",
       "1:1: UTF-8 BOM\n"},
      {"--to auto", "a\nb\nc\r\n", "3:2: CRLF line end, not LF (1 line)\n"},
      {"--to auto", "a\nb\n", ""},
      {"--mixed", "a\r\nb\rc\nd\n", "2:2: LF and CR line ends in a file whose first is CRLF (3 lines)\n"},
      {"--to crlf --final-eol add --trim-trailing --bom add", "a \nb",
       "1:3: LF line end, not CRLF (1 line)\nf.txt:2:2: no final line end\nf.txt:1:2: trailing blanks (1 line)\n"
       "f.txt:1:1: no UTF-8 BOM\n"},
      // Under a plain --to lf (cr) only a CR (LF) fails a text: one found
      // anywhere, far past the first block too, is judged with the rest.
      {"--to cr", "a\rb\r", ""},
      {"--to cr", "a\rb\n", "2:2: LF line end, not CR (1 line)\n"},
      {"--to lf", "\r", "1:1: CR line end, not LF (1 line)\n"},
      {"--to lf", big_lf.c_str(), "600001:2: CRLF line end, not LF (1 line)\n"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    dir.Write("f.txt", c.text);
    std::vector<std::string> args = {"check"};
    for (const std::string& w : Words(c.args)) args.push_back(w);
    args.push_back("f.txt");
    const ChildOutcome run = RunCli(args, In(dir.path()));
    const std::string expected = *c.lines ? std::string("f.txt:") + c.lines : "";
    EXPECT_EQ(run.out, expected) << c.args;
    EXPECT_EQ(run.status, *c.lines ? 1 : 0) << c.args << ": " << run.err;
  }
  // A NUL in the first 8000 bytes makes a text binary, before or after its
  // first CR, and in one without any.
  for (const std::string& text : {std::string("a\r\n\0", 4), std::string("a\n\0", 3), std::string(7000, 'a') + '\0'}) {
    dir.Write("f.txt", text);
    const ChildOutcome run = RunCli({"check", "--to", "lf", "f.txt"}, In(dir.path()));
    EXPECT_EQ(run.out, "") << Escaped(text);
    EXPECT_EQ(run.err, "varnel-cli: f.txt: skipped: binary\n") << Escaped(text);
    EXPECT_EQ(run.status, 0);
  }
}

// check OPTIONS FILE exits 1 for exactly the files format OPTIONS -i FILE
// rewrites, and after the rewrite the file passes.
TEST(CliCheckTest, CheckFailsExactlyWhereFormatInPlaceRewrites) {
  std::mt19937 rng(21);
  static const char* const kPieces[] = {"a", "b", " ", "\t", "\r", "\n", "\r\n", "\n\n", "\xEF\xBB\xBF", "  \r\n"};
  static const char* const kTo[] = {nullptr, "lf", "crlf", "cr", "auto"};
  static const char* const kEdits[] = {nullptr, "add", "remove"};
  TempDir dir;
  int rewritten = 0, kept = 0;
  for (int round = 0; round < 150; ++round) {
    std::string narrow;
    for (int n = static_cast<int>(rng() % 8); n > 0; --n) narrow += kPieces[rng() % std::size(kPieces)];
    std::string text = narrow;
    const int form = static_cast<int>(rng() % 4);  // bytes twice as often as each UTF-16 order
    if (form < 2 && narrow.find('\xEF') == std::string::npos) {
      std::u16string wide(narrow.begin(), narrow.end());
      text = Utf16(kOrders[form], wide);
    }
    std::vector<std::string> options;
    const char* to = kTo[rng() % 5];
    const char* final_eol = kEdits[rng() % 3];
    const char* bom = kEdits[rng() % 3];
    if (to) options.insert(options.end(), {"--to", to});
    if (final_eol) options.insert(options.end(), {"--final-eol", final_eol});
    if (rng() % 2) options.push_back("--trim-trailing");
    if (bom) options.insert(options.end(), {"--bom", bom});
    if (options.empty()) options.push_back("--trim-trailing");

    dir.Write("f.txt", text);
    std::vector<std::string> check = {"check"}, format = {"format"};
    check.insert(check.end(), options.begin(), options.end());
    format.insert(format.end(), options.begin(), options.end());
    check.push_back("f.txt");
    format.insert(format.end(), {"-i", "f.txt"});
    std::string shown;
    for (const std::string& o : options) shown += o + " ";
    const ChildOutcome checked = RunCli(check, In(dir.path()));
    const ChildOutcome formatted = RunCli(format, In(dir.path()));
    const bool changed = dir.Read("f.txt") != text;
    if (formatted.status != 0) {  // refused: UTF-16 with --bom; both say so
      ASSERT_EQ(checked.status, 1) << shown << Escaped(text);
      ASSERT_FALSE(changed);
      continue;
    }
    // What format leaves and says so (the blanks of a line between a CR
    // and an LF) check fails too, before and after, and a second format
    // changes nothing.
    const bool left = formatted.err.find("left as it is") != std::string::npos;
    ASSERT_EQ(checked.status, changed || left ? 1 : 0) << shown << Escaped(text) << "\n" << checked.out;
    ASSERT_EQ(RunCli(check, In(dir.path())).status, left ? 1 : 0) << shown << Escaped(text) << " once formatted";
    if (left) {
      const std::string once = dir.Read("f.txt");
      ASSERT_EQ(RunCli(format, In(dir.path())).status, 0);
      ASSERT_EQ(dir.Read("f.txt"), once) << shown << Escaped(text) << " formatted again";
    }
    (changed ? rewritten : kept) += 1;
  }
  EXPECT_GT(rewritten, 20);
  EXPECT_GT(kept, 20);
}

// EditorConfig's four line properties, each alone and together, fixed by
// format and passed by check afterwards.
TEST(CliEditorConfigTest, TheFourLinePropertiesAreFixedAndChecked) {
  struct Case {
    const char* config;  // the properties under [*]
    std::string text;
    std::string fixed;
    const char* check;  // what check says before, after "f.txt:"
  };
  const Case cases[] = {
      {"end_of_line = crlf", "a\nb\n", "a\r\nb\r\n", "1:2: LF line end, not CRLF (2 lines)"},
      {"insert_final_newline = true", "a\r\nb", "a\r\nb\r\n", "2:2: no final line end"},
      {"insert_final_newline = false", "a\n\n", "a", "2:1: final line end"},
      {"trim_trailing_whitespace = true", "a \nb\t\n", "a\nb\n", "1:2: trailing blanks (2 lines)"},
      {"trim_trailing_whitespace = false", "a \n", "a \n", nullptr},
      {"charset = utf-8-bom", "a\n",
       "\xEF\xBB\xBF"
       "a\n",
       "1:1: no UTF-8 BOM"},
      {"charset = utf-8",
       "\xEF\xBB\xBF"
       "a\n",
       "a\n", "1:1: UTF-8 BOM"},
      {"charset = latin1", "a\n", "a\n", nullptr},
      {"end_of_line = unset\ninsert_final_newline = unset\ncharset = unset", "a\r\nb", "a\r\nb", nullptr},
      {"end_of_line = lf\ninsert_final_newline = true\ntrim_trailing_whitespace = true", "a \r\nb  ", "a\nb\n",
       "1:3: CRLF line end, not LF (1 line)\nf.txt:2:4: no final line end\nf.txt:1:2: trailing blanks (2 lines)"},
      // Fixed in memory beside an exempt line, a line of blanks between a
      // lone CR and an LF loses them where the line ends at the end go.
      {"trim_trailing_whitespace = true\ninsert_final_newline = false", "x # editorconfig-checker-disable-line\na\r \n",
       "x # editorconfig-checker-disable-line\na", "3:2: final line end\nf.txt:3:1: trailing blanks (1 line)"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    dir.Write(".editorconfig", std::string("root = true\n[*]\n") + c.config + "\n");
    dir.Write("f.txt", c.text);
    const ChildOutcome before = RunCli({"check", "--editorconfig", "f.txt"}, In(dir.path()));
    EXPECT_EQ(before.out, c.check ? std::string("f.txt:") + c.check + "\n" : "") << c.config;
    EXPECT_EQ(before.status, c.check ? 1 : 0) << c.config;
    const ChildOutcome fixed = RunCli({"format", "--editorconfig", "-i", "f.txt"}, In(dir.path()));
    EXPECT_EQ(fixed.status, 0) << c.config << ": " << fixed.err;
    EXPECT_EQ(dir.Read("f.txt"), c.fixed) << c.config;
    EXPECT_EQ(RunCli({"check", "--editorconfig", "f.txt"}, In(dir.path())).status, 0) << c.config;
  }
}

// insert_final_newline = unset below a folder whose settings say true
// takes the property away: the file's end is left as it is, neither added
// to nor removed, while the other properties still hold.
TEST(CliEditorConfigTest, UnsetBelowAParentsTrueLeavesTheEndAlone) {
  TempDir dir;
  std::filesystem::create_directories(dir / "sub");
  dir.Write(".editorconfig", "root = true\n[*]\nend_of_line = lf\ninsert_final_newline = true\n");
  dir.Write("sub/.editorconfig", "[*]\ninsert_final_newline = unset\n");
  dir.Write("top.txt", "a");
  dir.Write("sub/ends.txt", "a\n");
  dir.Write("sub/open.txt", "a");
  dir.Write("sub/crlf.txt", "a\r\nb");
  const std::vector<std::string> names = {"top.txt", "sub/ends.txt", "sub/open.txt", "sub/crlf.txt"};
  std::vector<std::string> check = {"check", "--editorconfig"}, format = {"format", "--editorconfig", "-i"};
  check.insert(check.end(), names.begin(), names.end());
  format.insert(format.end(), names.begin(), names.end());
  const ChildOutcome before = RunCli(check, In(dir.path()));
  EXPECT_EQ(before.out, "top.txt:1:2: no final line end\nsub/crlf.txt:1:2: CRLF line end, not LF (1 line)\n");
  EXPECT_EQ(before.status, 1);
  const ChildOutcome fixed = RunCli(format, In(dir.path()));
  EXPECT_EQ(fixed.status, 0) << fixed.err;
  EXPECT_EQ(dir.Read("top.txt"), "a\n");
  EXPECT_EQ(dir.Read("sub/ends.txt"), "a\n");
  EXPECT_EQ(dir.Read("sub/open.txt"), "a");
  EXPECT_EQ(dir.Read("sub/crlf.txt"), "a\nb");
  EXPECT_EQ(RunCli(check, In(dir.path())).status, 0);
}

TEST(CliEditorConfigTest, A16BitCharsetIsCheckedAgainstTheMarkAndNeverTranscoded) {
  TempDir dir;
  dir.Write(".editorconfig", "root = true\n[*]\ncharset = utf-16le\nend_of_line = lf\n");
  const std::string le = Utf16(Order::kLe, u"a\r\n"), be = Utf16(Order::kBe, u"a\n");
  dir.Write("le.txt", le);
  dir.Write("be.txt", be);
  dir.Write("plain.txt", "a\n");
  const ChildOutcome check = RunCli({"check", "--editorconfig", "le.txt", "be.txt", "plain.txt"}, In(dir.path()));
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.out,
            "le.txt:1:2: CRLF line end, not LF (1 line)\n"
            "be.txt:1:1: charset utf-16le in .editorconfig, but a UTF-16 BE mark; not transcoded\n"
            "plain.txt:1:1: charset utf-16le in .editorconfig, but no UTF-16 mark; not transcoded\n");
  // format leaves the charset, saying so, and fails nothing for it.
  const ChildOutcome format = RunCli({"format", "--editorconfig", "-i", "le.txt", "be.txt", "plain.txt"}, In(dir.path()));
  EXPECT_EQ(format.status, 0);
  EXPECT_EQ(format.err,
            "varnel-cli: be.txt: left as it is: charset utf-16le in .editorconfig, but a UTF-16 BE mark; not "
            "transcoded\n"
            "varnel-cli: plain.txt: left as it is: charset utf-16le in .editorconfig, but no UTF-16 mark; not "
            "transcoded\n");
  EXPECT_EQ(dir.Read("le.txt"), Utf16(Order::kLe, u"a\n"));
  EXPECT_EQ(dir.Read("be.txt"), be);
  EXPECT_EQ(dir.Read("plain.txt"), "a\n");

  // utf-8 says no UTF-16 mark too.
  dir.Write(".editorconfig", "root = true\n[*]\ncharset = utf-8\n");
  const ChildOutcome utf8 = RunCli({"check", "--editorconfig", "le.txt"}, In(dir.path()));
  EXPECT_EQ(utf8.out, "le.txt:1:1: charset utf-8 in .editorconfig, but a UTF-16 LE mark; not transcoded\n");
}

// An .editorconfig written with CR line ends is read as any other.
TEST(CliEditorConfigTest, CrLineEndsInTheSettingsAreLineEnds) {
  TempDir dir;
  for (const char* end : {"\r", "\r\n"}) {
    dir.Write(".editorconfig", std::string("root = true") + end + "[*.txt]" + end + "end_of_line = crlf" + end +
                                   "trim_trailing_whitespace = true" + end);
    dir.Write("f.txt", "a \nb\n");
    const ChildOutcome check = RunCli({"check", "--editorconfig", "f.txt"}, In(dir.path()));
    EXPECT_EQ(check.out, "f.txt:1:3: LF line end, not CRLF (2 lines)\nf.txt:1:2: trailing blanks (1 line)\n");
  }
}

// What is no regular file after links (a FIFO, a link to /dev/zero, a
// directory) is refused with one line and never read, so nobody who can
// put an .editorconfig above another's files can hold their runs up; the
// file below fails.
TEST(CliEditorConfigTest, SettingsThatAreNoRegularFileAreRefusedUnread) {
  TempDir dir;
  std::filesystem::create_directories(dir / "p/s");
  dir.Write("p/s/a.txt", "a\r\n");
  const std::string config = dir / "p/.editorconfig";
  struct Planted {
    const char* what;
    std::function<void()> plant;
  };
  const Planted planted[] = {
      {"fifo", [&] { ASSERT_EQ(::mkfifo(config.c_str(), 0666), 0); }},
      {"link to /dev/zero", [&] { ASSERT_EQ(::symlink("/dev/zero", config.c_str()), 0); }},
      {"directory", [&] { ASSERT_EQ(::mkdir(config.c_str(), 0755), 0); }},
  };
  for (const Planted& p : planted) {
    std::filesystem::remove(config);
    p.plant();
    for (const char* command : {"check", "format"}) {
      std::vector<std::string> args = {command, "--editorconfig", "p/s/a.txt"};
      if (std::string(command) == "format") args.insert(args.begin() + 2, "-i");
      const ChildOutcome run = RunCli(args, In(dir.path()));
      // format fails the file; check has no verdict on it: trouble.
      EXPECT_EQ(run.status, std::string(command) == "check" ? 2 : 1) << p.what << " " << command;
      EXPECT_EQ(run.err, "varnel-cli: p/s/a.txt: " + config + ": not a regular file; not read\n")
          << p.what << " " << command;
      EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(dir.Read("p/s/a.txt"), "a\r\n");
  }
  // Trouble outweighs a file that falls short; an unreadable file to check
  // is the usual failure.
  dir.Write("short.txt", "a\r\n");
  dir.Write(".editorconfig", "root = true\n[short.txt]\nend_of_line = lf\n");
  EXPECT_EQ(RunCli({"check", "--editorconfig", "short.txt", "p/s/a.txt"}, In(dir.path())).status, 2);
  EXPECT_EQ(RunCli({"check", "--editorconfig", "short.txt", "missing.txt"}, In(dir.path())).status, 1);

  // Never opened: a writer waiting at the FIFO would meet a reader that
  // went away (EPIPE); it meets ours only, which comes afterwards.
  std::filesystem::remove(config);
  ASSERT_EQ(::mkfifo(config.c_str(), 0666), 0);
  ::signal(SIGPIPE, SIG_IGN);
  ssize_t written = 0;
  std::thread writer([&] {
    const int fd = ::open(config.c_str(), O_WRONLY);
    written = ::write(fd, "x", 1);
    ::close(fd);
  });
  EXPECT_EQ(RunCli({"check", "--editorconfig", "p/s/a.txt"}, In(dir.path())).status, 2);
  const int ours = ::open(config.c_str(), O_RDONLY | O_NONBLOCK);
  writer.join();
  ::close(ours);
  EXPECT_EQ(written, 1) << "the FIFO was opened for reading";

  // Nor is a regular file too large for settings (a sparse one here).
  std::filesystem::remove(config);
  dir.Write("p/.editorconfig", "");
  std::filesystem::resize_file(config, 2 * 1024 * 1024);
  const ChildOutcome huge = RunCli({"check", "--editorconfig", "p/s/a.txt"}, In(dir.path()));
  EXPECT_EQ(huge.status, 2);
  EXPECT_EQ(huge.err, "varnel-cli: p/s/a.txt: " + config + ": larger than 1 MiB; not read\n");

  // A root = true below makes the one above none of the file's business.
  dir.Write("p/s/.editorconfig", "root = true\n[*]\nend_of_line = lf\n");
  const ChildOutcome below = RunCli({"check", "--editorconfig", "p/s/a.txt"}, In(dir.path()));
  EXPECT_EQ(below.err, "");
  EXPECT_EQ(below.out, "p/s/a.txt:1:2: CRLF line end, not LF (1 line)\n");
}

// One that cannot be read fails the file with a line naming it; as root
// the case is made for nobody, who cannot read it.
TEST(CliEditorConfigTest, SettingsThatCannotBeReadFailTheFile) {
  TempDir dir;
  std::filesystem::create_directories(dir / "p/s");
  dir.Write("p/s/a.txt", "a\r\n");
  dir.Write("p/.editorconfig", "root = true\n[*]\nend_of_line = lf\n");
  const std::string config = dir / "p/.editorconfig";
  ASSERT_EQ(::chmod(config.c_str(), 0), 0);
  std::vector<std::string> prefix;
  if (::access(config.c_str(), R_OK) == 0) {  // root reads everything
    if (::geteuid() != 0 || ::varnel::testing::RunShell("command -v runuser >/dev/null").status != 0) GTEST_SKIP() << "can read a file of mode 0";
    for (const std::string& path : {dir.path(), dir / "p", dir / "p/s"}) ::chmod(path.c_str(), 0755);
    ::chmod((dir / "p/s/a.txt").c_str(), 0666);
    const std::string reach = "runuser -u nobody -- test -r '" + (dir / "p/s/a.txt") + "' -a -x '" + CliProgram() + "'";
    if (::varnel::testing::RunShell(reach).status != 0) GTEST_SKIP() << "nobody cannot reach " << dir.path() << " or the program";
    prefix = {"/bin/sh", "-c", "exec runuser -u nobody -- \"$@\"", "sh"};
  }
  for (const char* command : {"check", "format"}) {
    std::vector<std::string> args = prefix;
    args.insert(args.end(), {CliProgram(), command, "--editorconfig", "p/s/a.txt"});
    if (std::string(command) == "format") args.insert(args.end() - 1, "-i");
    const ChildOutcome run = varnel::testing::RunProgram(args, In(dir.path()));
    EXPECT_EQ(run.status, std::string(command) == "check" ? 2 : 1) << command;
    EXPECT_EQ(run.err, "varnel-cli: p/s/a.txt: " + config + ": Permission denied\n") << command;
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(dir.Read("p/s/a.txt"), "a\r\n");
}

}  // namespace
}  // namespace varnel::cli
