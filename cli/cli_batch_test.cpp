// varnel-cli over whole trees and lists of names: --to, check, detect
// --counts/--json, the binary guard, EditorConfig, -r, --files-from, -j,
// in place, and the refusals that keep one file of a run from another.

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_test_util.h"
#include "testing/child_process.h"
#include "testing/cli_program.h"
#include "testing/reference_conversions.h"
#include "testing/test_files.h"

namespace varnel::cli {
namespace {

using varnel::testing::CliProgram;
using varnel::testing::CliArgv;
using varnel::testing::OnTerminal;
using varnel::testing::Fed;
using varnel::testing::In;
using varnel::testing::ChildOutcome;
using varnel::testing::RunCli;
using varnel::testing::ChildSetup;
using varnel::testing::TempDir;

// The name is looked up with lstat, so a symbolic link is described itself and not what it leads
// to. The result of the call is not tested: where it fails the zeros set here stay, and an inode
// or time of 0 then fails the comparison with a real one.
struct stat StatOf(const std::string& path) {
  struct stat info = {};
  ::lstat(path.c_str(), &info);
  return info;
}

// Sets a file's modification time far in the past, so that a rewrite shows.
void MakeOld(const std::string& path) {
  // The first entry is the access time and the second the modification time; both are set, since
  // the --keep-date test compares both. The value lies decades before any run, so a file written
  // during a test has a larger st_mtime.
  const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

ChildSetup FedIn(std::string input, std::string cwd) {
  ChildSetup setup = Fed(std::move(input));
  setup.cwd = std::move(cwd);
  return setup;
}

// The three pure kinds, then mixtures, then texts at the edges. "\r\r\n\n\r" holds CR, CRLF, LF,
// CR in a row, so a CR has to be judged by the byte after it; "x\r" ends in a CR with no byte
// after it to tell whether it begins a CRLF.
const char* const kMixedInputs[] = {
    "a\r\nb\r\n", "a\nb\n", "a\rb\r", "a\r\nb\nc\rd", "A\r\nB\rC\n", "\r\r\n\n\r", "no line end", "x\r",
};

TEST(CliToTest, EveryKindAndMixtureBecomesKindAndStaysUntouchedAfterwards) {
  const std::pair<const char*, const char*> kinds[] = {{"lf", "\n"},   {"crlf", "\r\n"}, {"cr", "\r"},
                                                       {"unix", "\n"}, {"dos", "\r\n"},  {"mac", "\r"}};
  TempDir dir;
  for (const auto& [kind, end] : kinds) {
    for (const char* input : kMixedInputs) {
      SCOPED_TRACE(std::string(kind) + " of " + ::testing::PrintToString(std::string(input)));
      const std::string expected = reference::AllLineEndsAs(input, end);
      ChildOutcome piped = RunCli({"format", "--to", kind, "-"}, Fed(input));
      EXPECT_EQ(piped.status, 0) << piped.err;
      EXPECT_EQ(piped.out, expected);

      dir.Write("t.txt", input);
      ChildOutcome once = RunCli({"format", "--to", kind, "-i", dir / "t.txt"});
      EXPECT_EQ(once.status, 0) << once.err;
      EXPECT_EQ(dir.Read("t.txt"), expected);
      // Already all KIND: the file is not written again.
      MakeOld(dir / "t.txt");
      const struct stat before = StatOf(dir / "t.txt");
      ChildOutcome again = RunCli({"format", "--to", kind, "-i", dir / "t.txt"});
      EXPECT_EQ(again.status, 0) << again.err;
      EXPECT_EQ(dir.Read("t.txt"), expected);
      const struct stat after = StatOf(dir / "t.txt");
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_mtime, before.st_mtime);
    }
  }
  EXPECT_EQ(dir.List(), (std::set<std::string>{"t.txt"}));
}

TEST(CliToTest, ADefaultNameGetsTheConversionAndTheSourceStays) {
  TempDir dir;
  dir.Write("letter.txt", "a\r\nb\nc\r");
  ChildOutcome outcome = RunCli({"format", "--to", "crlf", dir / "letter.txt"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(dir.Read("lette_.txt"), "a\r\nb\r\nc\r\n");
  EXPECT_EQ(dir.Read("letter.txt"), "a\r\nb\nc\r");
}

// A little tree of every case check and detect tell apart.
void WriteSamples(const TempDir& dir) {
  // Both pure files have two lines, so a run that asks for the other kind reports exactly 2 for
  // them.
  dir.Write("crlf.txt", "a\r\nb\r\n");
  dir.Write("lf.txt", "a\nb\n");
  // Two CRLF, one LF and a last line without an end: the one sample that falls short whichever
  // kind is asked for, and the only one that --mixed objects to.
  dir.Write("mixed.txt", "a\r\nb\nc\r\nd");
  dir.Write("none.txt", "abc");
  dir.Write("empty.txt", "");
  // The length is passed because the text holds a NUL: built from the bare literal, the string
  // would end after the a. The five bytes are a, NUL, b, CR, LF, hence "CRLF 1" once --binary has
  // it looked at.
  dir.Write("bin.dat", std::string("a\0b\r\n", 5));
}

TEST(CliCheckTest, ExitStatusAndOneLinePerFileThatFallsShort) {
  TempDir dir;
  WriteSamples(dir);
  const std::vector<std::string> all = {"crlf.txt", "lf.txt", "mixed.txt", "none.txt", "empty.txt", "bin.dat"};
  // Findings on standard output, one a property, where each first falls
  // short; notes on standard error, which --quiet silences, never a finding.
  const std::string binary_note = "varnel-cli: bin.dat: skipped: binary\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* out;
    std::string err;
  } cases[] = {
      {{"--to", "lf"},
       1,
       "crlf.txt:1:2: CRLF line end, not LF (2 lines)\nmixed.txt:1:2: CRLF line end, not LF (2 lines)\n",
       binary_note},
      {{"--to", "crlf"},
       1,
       "lf.txt:1:2: LF line end, not CRLF (2 lines)\nmixed.txt:2:2: LF line end, not CRLF (1 line)\n",
       binary_note},
      {{"--to", "cr"},
       1,
       "crlf.txt:1:2: CRLF line end, not CR (2 lines)\nlf.txt:1:2: LF line end, not CR (2 lines)\n"
       "mixed.txt:1:2: CRLF and LF line ends, not CR (3 lines)\n",
       binary_note},
      {{"--mixed"}, 1, "mixed.txt:2:2: LF line end in a file whose first is CRLF (1 line)\n", binary_note},
      {{"--mixed", "--binary"}, 1, "mixed.txt:2:2: LF line end in a file whose first is CRLF (1 line)\n", ""},
      {{"--to", "lf", "--binary"},
       1,
       "crlf.txt:1:2: CRLF line end, not LF (2 lines)\nmixed.txt:1:2: CRLF line end, not LF (2 lines)\n"
       "bin.dat:1:4: CRLF line end, not LF (1 line)\n",
       ""},
      {{"--to", "lf", "--quiet"},
       1,
       "crlf.txt:1:2: CRLF line end, not LF (2 lines)\nmixed.txt:1:2: CRLF line end, not LF (2 lines)\n",
       ""},
      {{"--final-eol", "add", "--trim-trailing", "--bom", "add"},
       1,
       "crlf.txt:1:1: no UTF-8 BOM\nlf.txt:1:1: no UTF-8 BOM\nmixed.txt:4:2: no final line end\n"
       "mixed.txt:1:1: no UTF-8 BOM\nnone.txt:1:4: no final line end\nnone.txt:1:1: no UTF-8 BOM\n",
       binary_note},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"check"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), all.begin(), all.end());
    ChildOutcome outcome = RunCli(args, In(dir.path()));
    EXPECT_EQ(outcome.status, c.status) << ::testing::PrintToString(args);
    EXPECT_EQ(outcome.out, c.out) << ::testing::PrintToString(args);
    EXPECT_EQ(outcome.err, c.err) << ::testing::PrintToString(args);
  }
  // All pass: nothing printed, 0.
  ChildOutcome clean = RunCli({"check", "--to", "lf", "lf.txt", "none.txt", "empty.txt"}, In(dir.path()));
  EXPECT_EQ(clean.status, 0);
  EXPECT_EQ(clean.out + clean.err, "");
  // A file that cannot be read fails, and the others are still checked.
  std::filesystem::create_directories(dir / "sub");
  ChildOutcome missing = RunCli({"check", "--mixed", "gone.txt", "mixed.txt", "sub"}, In(dir.path()));
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err,
            "varnel-cli: gone.txt: No such file or directory\nvarnel-cli: sub: Is a directory (add -r to walk it)\n");
  EXPECT_EQ(missing.out, "mixed.txt:2:2: LF line end in a file whose first is CRLF (1 line)\n");
  // Standard input, read once, and a wrong command line.
  EXPECT_EQ(RunCli({"check", "--to", "lf", "-"}, Fed("a\nb \r\n")).out, "-:2:3: CRLF line end, not LF (1 line)\n");
  EXPECT_EQ(RunCli({"check", "--trim-trailing", "-"}, Fed("a\nb \r\n")).out, "-:2:2: trailing blanks (1 line)\n");
  EXPECT_EQ(RunCli({"check", "--to", "lf", "-"}, Fed("a\n")).status, 0);
  EXPECT_EQ(RunCli({"check", "lf.txt"}, In(dir.path())).status, 2);
  EXPECT_EQ(dir.Read("crlf.txt"), "a\r\nb\r\n");  // check writes nothing
}

// The small things a user meets: a toggle with nothing to convert says so,
// detect --quiet says no notes, a list that cannot be read is trouble (2),
// a folder named without -r says how to walk it.
TEST(CliCheckTest, SmallHabits) {
  TempDir dir;
  dir.Write("lf.txt", "a\nb\n");
  dir.Write("cr.txt", "a\rb\r");
  dir.Write("none.txt", "abc");
  dir.Write("dos.txt", "a\r\n");
  std::filesystem::create_directories(dir / "sub");
  const struct {
    std::vector<std::string> args;
    int status;
    const char* err;
  } cases[] = {
      {{"format", "--mac", "-o", "-", "lf.txt"},
       0,
       "varnel-cli: lf.txt: first line end LF, not of the pair DOS and Macintosh: nothing to convert (--to names a "
       "kind)\n"},
      {{"format", "--mac", "-i", "lf.txt"},
       0,
       "varnel-cli: lf.txt: first line end LF, not of the pair DOS and Macintosh: nothing to convert (--to names a "
       "kind)\n"},
      {{"format", "-o", "-", "cr.txt"},
       0,
       "varnel-cli: cr.txt: first line end CR, not of the pair DOS and Unix: nothing to convert (--to names a kind)\n"},
      {{"format", "-q", "-o", "-", "cr.txt"}, 0, ""},
      {{"format", "-o", "-", "dos.txt"}, 0, ""},
      {{"format", "--to", "lf", "-o", "-", "none.txt"}, 0, ""},
      {{"detect", "--quiet", "lf.txt"}, 0, ""},
      {{"check", "--to", "lf", "--files-from", "gone.list"}, 2, "varnel-cli: gone.list: No such file or directory\n"},
      {{"format", "--to", "lf", "-i", "--files-from", "gone.list"},
       2,
       "varnel-cli: gone.list: No such file or directory\n"},
      {{"check", "--editorconfig", "sub"}, 1, "varnel-cli: sub: Is a directory (add -r to walk it)\n"},
      {{"check", "--to", "zz", "lf.txt"},
       2,
       "varnel-cli: invalid KIND 'zz' (lf, crlf, cr, also unix, dos, mac, or auto)\n"
       "Try 'varnel-cli check --help' for more information.\n"},
  };
  for (const auto& c : cases) {
    const ChildOutcome outcome = RunCli(c.args, In(dir.path()));
    EXPECT_EQ(outcome.status, c.status) << ::testing::PrintToString(c.args);
    EXPECT_EQ(outcome.err, c.err) << ::testing::PrintToString(c.args);
  }
}

// A strict reader of the objects detect --json and check --json write:
// strings, whole numbers, true, false, null, and arrays of objects (whose
// fields come back as "key.N.field", the array itself as "a:" and its
// length). Strings come back decoded, \udcXX as the byte XX; anything else
// makes the line invalid.
std::optional<std::map<std::string, std::string>> ParseJsonObject(const std::string& line) {
  size_t at = 0;
  auto peek = [&] { return at < line.size() ? line[at] : '\0'; };
  auto string_at = [&](std::string* out) {
    if (peek() != '"') return false;
    for (++at; at < line.size() && line[at] != '"'; ++at) {
      const unsigned char c = line[at];
      if (c < 0x20) return false;
      if (c != '\\') {
        *out += static_cast<char>(c);
        continue;
      }
      if (++at >= line.size()) return false;
      switch (line[at]) {
        case '"': *out += '"'; break;
        case '\\': *out += '\\'; break;
        case '/': *out += '/'; break;
        case 'n': *out += '\n'; break;
        case 't': *out += '\t'; break;
        case 'r': *out += '\r'; break;
        case 'b': *out += '\b'; break;
        case 'f': *out += '\f'; break;
        case 'u': {
          if (at + 4 >= line.size()) return false;
          const unsigned long code = std::stoul(line.substr(at + 1, 4), nullptr, 16);
          at += 4;
          if (code >= 0xDC80 && code <= 0xDCFF) {
            *out += static_cast<char>(code - 0xDC00);
          } else if (code < 0x80) {
            *out += static_cast<char>(code);
          } else {
            return false;  // not written by us
          }
          break;
        }
        default: return false;
      }
    }
    if (peek() != '"') return false;
    ++at;
    return true;
  };
  std::map<std::string, std::string> fields;
  // An object at at, its fields named after prefix.
  std::function<bool(const std::string&)> object_at = [&](const std::string& prefix) {
    if (peek() != '{') return false;
    ++at;
    for (;;) {
      std::string key, value;
      if (!string_at(&key) || peek() != ':') return false;
      ++at;
      key = prefix + key;
      if (peek() == '"') {
        if (!string_at(&value)) return false;
        value = "s:" + value;
      } else if (peek() == '[') {
        ++at;
        size_t n = 0;
        while (peek() != ']') {
          if (n > 0 && peek() != ',') return false;
          if (n > 0) ++at;
          if (!object_at(key + "." + std::to_string(n++) + ".")) return false;
        }
        ++at;
        value = "a:" + std::to_string(n);
      } else {
        const size_t end = line.find_first_of(",}", at);
        if (end == std::string::npos) return false;
        value = line.substr(at, end - at);
        at = end;
        const bool number = !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
        if (!number && value != "true" && value != "false" && value != "null") return false;
      }
      if (!fields.emplace(key, value).second) return false;
      if (peek() == ',') {
        ++at;
        continue;
      }
      if (peek() != '}') return false;
      ++at;
      return true;
    }
  };
  if (!object_at("") || at != line.size()) return std::nullopt;
  return fields;
}

// Splits at line feeds and drops them. Text after the last one is not returned, so an output whose
// last line is not ended comes out one line short and fails the count in the caller.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(text.substr(at, end - at));
  }
  return lines;
}

TEST(CliDetectTest, CountsAndJsonLines) {
  TempDir dir;
  WriteSamples(dir);
  dir.Write("bom8.txt", "\xEF\xBB\xBFx\n");
  dir.Write("bom16.txt", std::string("\xFF\xFEx\0\n\0", 6));
  dir.Write("lone.txt", "A\r\nB\rC\n");
  const std::vector<std::string> names = {"crlf.txt", "mixed.txt", "none.txt",  "empty.txt",
                                          "bin.dat",  "bom8.txt",  "bom16.txt", "lone.txt"};
  std::vector<std::string> args = {"detect", "--counts"};
  args.insert(args.end(), names.begin(), names.end());
  ChildOutcome counts = RunCli(args, In(dir.path()));
  EXPECT_EQ(counts.status, 0) << counts.err;
  EXPECT_EQ(counts.out,
            "crlf.txt: first CRLF; CRLF 2, LF 0, CR 0\n"
            "mixed.txt: first CRLF; CRLF 2, LF 1, CR 0; mixed; no final line end\n"
            "none.txt: first none; CRLF 0, LF 0, CR 0; no final line end\n"
            "empty.txt: first none; CRLF 0, LF 0, CR 0\n"
            "bin.dat: first CRLF; CRLF 1, LF 0, CR 0; binary\n"
            "bom8.txt: first LF; CRLF 0, LF 1, CR 0; UTF-8 BOM\n"
            // Code units: the LF unit ends it, and its zero bytes are text.
            "bom16.txt: first LF; CRLF 0, LF 1, CR 0; UTF-16 LE BOM\n"
            "lone.txt: first CRLF; CRLF 1, LF 1, CR 1; mixed\n");
  // Plain detect still reads only to the first line end.
  EXPECT_EQ(RunCli({"detect", "lone.txt"}, In(dir.path())).out, "lone.txt: CRLF\n");

  // JSON Lines, names that are no UTF-8 or hold a line feed included.
  const std::string odd = "line\nbreak\xff.txt";
  dir.Write(odd, "a\rb\r");
  args[1] = "--json";
  args.push_back(odd);
  ChildOutcome json = RunCli(args, In(dir.path()));
  EXPECT_EQ(json.status, 0) << json.err;
  const std::vector<std::string> lines = Lines(json.out);
  ASSERT_EQ(lines.size(), names.size() + 1) << json.out;
  std::vector<std::map<std::string, std::string>> objects;
  for (const std::string& line : lines) {
    auto object = ParseJsonObject(line);
    ASSERT_TRUE(object) << "not valid JSON: " << line;
    objects.push_back(*object);
  }
  const std::map<std::string, std::string> mixed = {
      {"file", "s:mixed.txt"}, {"first", "s:CRLF"},         {"crlf", "2"},       {"lf", "1"},    {"cr", "0"},
      {"mixed", "true"},       {"final_line_end", "false"}, {"binary", "false"}, {"bom", "null"}};
  EXPECT_EQ(objects[1], mixed);
  EXPECT_EQ(objects[2].at("first"), "s:none");
  EXPECT_EQ(objects[4].at("binary"), "true");
  EXPECT_EQ(objects[6].at("bom"), "s:UTF-16 LE");
  EXPECT_EQ(objects[6].at("binary"), "false");
  EXPECT_EQ(objects[8].at("file"), "s:" + odd);
  EXPECT_EQ(objects[8].at("cr"), "2");
}

// A NUL at byte 7999 makes a file binary; one at byte 8000 does not.
// check --json: one object a file that falls short, each finding with its
// line, column (characters: a UTF-8 sequence or a UTF-16 unit as one) and
// lines; a file that passes has none, a note stays on standard error.
TEST(CliCheckTest, JsonHoldsEachFileWithItsFindings) {
  TempDir dir;
  WriteSamples(dir);
  dir.Write("caf\xc3\xa9.txt", "\xc3\xa9t\xc3\xa9 \r\nok\n\xe2\x82\xac\t");
  dir.Write("wide.txt", std::string("\xFF\xFE" "a\0b\0 \0\r\0\n\0", 12));
  const std::vector<std::string> names = {"lf.txt", "caf\xc3\xa9.txt", "wide.txt", "bin.dat"};
  std::vector<std::string> args = {"check", "--json", "--to", "lf", "--trim-trailing", "--final-eol", "add"};
  args.insert(args.end(), names.begin(), names.end());
  ChildOutcome json = RunCli(args, In(dir.path()));
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(json.err, "varnel-cli: bin.dat: skipped: binary\n");
  const std::vector<std::string> lines = Lines(json.out);
  ASSERT_EQ(lines.size(), 2u) << json.out;
  std::vector<std::map<std::string, std::string>> objects;
  for (const std::string& line : lines) {
    auto object = ParseJsonObject(line);
    ASSERT_TRUE(object) << "not valid JSON: " << line;
    objects.push_back(*object);
  }
  const std::map<std::string, std::string> utf8 = {
      {"file", "s:caf\xc3\xa9.txt"},
      {"findings", "a:3"},
      {"findings.0.line", "1"},
      {"findings.0.column", "5"},
      {"findings.0.what", "s:CRLF line end, not LF"},
      {"findings.0.lines", "1"},
      {"findings.1.line", "3"},
      {"findings.1.column", "3"},
      {"findings.1.what", "s:no final line end"},
      {"findings.2.line", "1"},
      {"findings.2.column", "4"},
      {"findings.2.what", "s:trailing blanks"},
      {"findings.2.lines", "2"},
  };
  EXPECT_EQ(objects[0], utf8);
  // The mark is no character; each code unit is one.
  EXPECT_EQ(objects[1].at("file"), "s:wide.txt");
  EXPECT_EQ(objects[1].at("findings"), "a:2");
  EXPECT_EQ(objects[1].at("findings.0.column"), "4");
  EXPECT_EQ(objects[1].at("findings.1.what"), "s:trailing blanks");
  EXPECT_EQ(objects[1].at("findings.1.column"), "3");
  // The same findings as lines.
  args.erase(args.begin() + 1);
  EXPECT_EQ(RunCli(args, In(dir.path())).out,
            "caf\xc3\xa9.txt:1:5: CRLF line end, not LF (1 line)\ncaf\xc3\xa9.txt:3:3: no final line end\n"
            "caf\xc3\xa9.txt:1:4: trailing blanks (2 lines)\nwide.txt:1:4: CRLF line end, not LF (1 line)\n"
            "wide.txt:1:3: trailing blanks (1 line)\n");
}

TEST(CliBinaryGuardTest, ANulInTheFirst8000BytesSkipsTheFile) {
  TempDir dir;
  auto text_with_nul_at = [](size_t at) {
    std::string text;
    while (text.size() < 9000) text += "line\r\n";
    text[at] = '\0';
    return text;
  };
  const std::string at7999 = text_with_nul_at(7999), at8000 = text_with_nul_at(8000);
  dir.Write("7999.txt", at7999);
  dir.Write("8000.txt", at8000);
  ChildOutcome check = RunCli({"check", "--to", "lf", "7999.txt", "8000.txt"}, In(dir.path()));
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.out, "8000.txt:1:5: CRLF line end, not LF (1500 lines)\n");
  EXPECT_EQ(check.err, "varnel-cli: 7999.txt: skipped: binary\n");

  for (std::vector<std::string> args :
       {std::vector<std::string>{"format", "--to", "lf", "-i"}, std::vector<std::string>{"format", "--unix", "-i"},
        std::vector<std::string>{"layout", "-i"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    dir.Write("7999.txt", at7999);
    dir.Write("8000.txt", at8000);
    args.insert(args.end(), {"7999.txt", "8000.txt"});
    ChildOutcome skipped = RunCli(args, In(dir.path()));
    EXPECT_EQ(skipped.status, 0);
    EXPECT_EQ(skipped.err, "varnel-cli: 7999.txt: skipped: binary\n");
    EXPECT_EQ(dir.Read("7999.txt"), at7999);
    EXPECT_NE(dir.Read("8000.txt"), at8000);
  }
  // --binary converts it anyway; the toggle without -i always did.
  ChildOutcome forced = RunCli({"format", "--to", "lf", "-i", "--binary", "7999.txt"}, In(dir.path()));
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(dir.Read("7999.txt"), reference::AllLineEndsAs(at7999, "\n"));
  dir.Write("7999.txt", at7999);
  ChildOutcome toggle = RunCli({"format", "--unix", "-o", "-", "7999.txt"}, In(dir.path()));
  EXPECT_EQ(toggle.out, reference::AllLineEndsAs(at7999, "\n"));
  EXPECT_EQ(RunCli({"format", "--to", "lf", "--quiet", "-i", "7999.txt"}, In(dir.path())).err, "");
  // Written anywhere but in place, a binary source gives nothing at all,
  // which is a failure; --binary converts it.
  dir.Write("old.txt", "old\n");
  const struct {
    std::vector<std::string> args;
    bool fed;
    int status;
    const char* out;
    const char* err;
  } elsewhere[] = {
      {{"format", "--to", "lf", "-"}, true, 1, "", "varnel-cli: standard input: skipped: binary\n"},
      {{"format", "--to", "lf", "-o", "-", "7999.txt"}, false, 1, "", "varnel-cli: 7999.txt: skipped: binary\n"},
      {{"format", "--to", "lf", "--force", "-o", "old.txt", "7999.txt"},
       false,
       1,
       "",
       "varnel-cli: 7999.txt: skipped: binary\n"},
      {{"format", "--to", "lf", "--binary", "-"}, true, 0, nullptr, ""},
  };
  for (const auto& c : elsewhere) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ChildSetup setup = c.fed ? Fed(at7999) : ChildSetup{};
    setup.cwd = dir.path();
    ChildOutcome outcome = RunCli(c.args, setup);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, c.out ? std::string(c.out) : reference::AllLineEndsAs(at7999, "\n"));
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(dir.Read("old.txt"), "old\n");
  }
  // A source without end is known to be binary after its first bytes, and
  // the check ends there.
  for (const std::string endless : {"/dev/zero", "/dev/urandom"}) {
    ChildOutcome checked = RunCli({"check", "--to", "lf", endless});
    EXPECT_EQ(checked.status, 0) << endless;
    EXPECT_EQ(checked.err, "varnel-cli: " + endless + ": skipped: binary\n");
  }
  // So is standard input (`check - < /dev/zero`): fed zeros without end,
  // up to a gibibyte, it reads only a little of them before it ends.
  ChildSetup endless;
  size_t fed = 0;
  constexpr size_t kMost = size_t{1} << 30;
  endless.feed = [&fed](pid_t, int fd) {
    const std::string zeros(1 << 16, '\0');
    for (ssize_t put = 0; fed < kMost && (put = ::write(fd, zeros.data(), zeros.size())) > 0;) fed += put;
  };
  const ChildOutcome checked = RunCli({"check", "--to", "lf", "-"}, endless);
  EXPECT_EQ(checked.status, 0);
  EXPECT_EQ(checked.err, "varnel-cli: standard input: skipped: binary\n");
  EXPECT_LT(fed, kMost) << "standard input was read to its end";
}

TEST(CliEditorConfigTest, EachFileGetsWhatItsEditorConfigFilesSay) {
  TempDir dir;
  const std::string mixed = "a\r\nb\nc\rd\n";
  std::filesystem::create_directories(dir / "docs/notes");
  std::filesystem::create_directories(dir / "sub");
  std::filesystem::create_directories(dir / "own");
  dir.Write(".editorconfig",
            "root = true\n\n[*]\nend_of_line = lf\n\n[*.bat]\nend_of_line = crlf\n\n"
            "[docs/**.txt]\nend_of_line = cr\n\n[*.keep]\nend_of_line = unset\n");
  dir.Write("sub/.editorconfig", "[*.md]\nend_of_line = crlf\n");                // adds to the one above
  dir.Write("own/.editorconfig", "root = true\n[*.txt]\nend_of_line = crlf\n");  // stops the search
  const std::map<std::string, std::string> expected = {
      {"a.txt", reference::AllLineEndsAs(mixed, "\n")},
      {"run.bat", reference::AllLineEndsAs(mixed, "\r\n")},
      {"docs/notes/n.txt", reference::AllLineEndsAs(mixed, "\r")},
      {"docs/n.md", reference::AllLineEndsAs(mixed, "\n")},
      {"sub/r.md", reference::AllLineEndsAs(mixed, "\r\n")},
      {"sub/s.txt", reference::AllLineEndsAs(mixed, "\n")},
      {"own/x.txt", reference::AllLineEndsAs(mixed, "\r\n")},
      {"own/y.c", mixed},
      {"data.keep", mixed},
  };
  for (const auto& [name, text] : expected) dir.Write(name, mixed);

  ChildOutcome before = RunCli({"check", "--editorconfig", "-r", "."}, In(dir.path()));
  EXPECT_EQ(before.status, 1);
  EXPECT_EQ(before.out,
            "./a.txt:1:2: CRLF and CR line ends, not LF (2 lines)\n"
            "./docs/n.md:1:2: CRLF and CR line ends, not LF (2 lines)\n"
            "./docs/notes/n.txt:1:2: CRLF and LF line ends, not CR (3 lines)\n"
            "./own/x.txt:2:2: LF and CR line ends, not CRLF (3 lines)\n"
            "./run.bat:2:2: LF and CR line ends, not CRLF (3 lines)\n"
            "./sub/r.md:2:2: LF and CR line ends, not CRLF (3 lines)\n"
            "./sub/s.txt:1:2: CRLF and CR line ends, not LF (2 lines)\n");

  ChildOutcome fixed = RunCli({"format", "--editorconfig", "-i", "-r", "."}, In(dir.path()));
  EXPECT_EQ(fixed.status, 0) << fixed.err;
  // The walk visits the .editorconfig files too.
  EXPECT_EQ(fixed.err,
            "varnel-cli: ./data.keep: no line property in .editorconfig: left as it is\n"
            "varnel-cli: ./own/.editorconfig: no line property in .editorconfig: left as it is\n"
            "varnel-cli: ./own/y.c: no line property in .editorconfig: left as it is\n");
  for (const auto& [name, text] : expected) EXPECT_EQ(dir.Read(name), text) << name;

  ChildOutcome after = RunCli({"check", "--editorconfig", "-r", "."}, In(dir.path()));
  EXPECT_EQ(after.status, 0) << after.out;
  EXPECT_EQ(after.out, "");
  EXPECT_EQ(RunCli({"format", "--editorconfig", "-q", "-i", "own/y.c"}, In(dir.path())).err, "");
}

// Names with a leading dot are visited; version-control folders never.
TEST(CliRecursiveTest, WalksRegularFilesOnlyWithoutLinksOrVersionControl) {
  TempDir dir;
  std::filesystem::create_directories(dir / "tree/sub/.cache");
  std::filesystem::create_directories(dir / "tree/.git");
  std::filesystem::create_directories(dir / "tree/sub/.hg");
  std::filesystem::create_directories(dir / "tree/.svn");
  for (const char* name : {"tree/b.txt", "tree/a.txt", "tree/.hidden.txt", "tree/sub/c.txt", "tree/sub/.cache/d.txt",
                           "tree/sub/.hg/x", "tree/.svn/y",
                           "tree/.git/config", "outside.txt"}) {
    dir.Write(name, "x\r\n");
  }
  ASSERT_EQ(::symlink("../outside.txt", (dir / "tree/link.txt").c_str()), 0);
  ASSERT_EQ(::symlink("sub", (dir / "tree/linkdir").c_str()), 0);
  ::mkfifo((dir / "tree/fifo").c_str(), 0600);

  ChildOutcome walked = RunCli({"detect", "-r", "tree"}, In(dir.path()));
  EXPECT_EQ(walked.status, 0) << walked.err;
  EXPECT_EQ(walked.out,
            "tree/.hidden.txt: CRLF\ntree/a.txt: CRLF\ntree/b.txt: CRLF\ntree/sub/.cache/d.txt: CRLF\n"
            "tree/sub/c.txt: CRLF\n");
  EXPECT_EQ(walked.err,
            "varnel-cli: tree/link.txt: skipped: symbolic link\nvarnel-cli: tree/linkdir: skipped: symbolic link\n");
  // Named on the command line, a version-control folder is walked, and a
  // link to a folder with a slash after it.
  EXPECT_EQ(RunCli({"detect", "-r", "tree/.git", "tree/linkdir/"}, In(dir.path())).out,
            "tree/.git/config: CRLF\ntree/linkdir/.cache/d.txt: CRLF\ntree/linkdir/c.txt: CRLF\n");
  // Without -r a directory is refused, saying how to walk it.
  ChildOutcome refused = RunCli({"check", "--to", "lf", "tree"}, In(dir.path()));
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "varnel-cli: tree: Is a directory (add -r to walk it)\n");

  ChildOutcome converted = RunCli({"format", "--to", "lf", "-i", "-r", "tree"}, In(dir.path()));
  EXPECT_EQ(converted.status, 0) << converted.err;
  EXPECT_EQ(dir.Read("tree/sub/c.txt"), "x\n");
  EXPECT_EQ(dir.Read("tree/sub/.cache/d.txt"), "x\n");
  EXPECT_EQ(dir.Read("tree/.hidden.txt"), "x\n");
  EXPECT_EQ(dir.Read("tree/sub/.hg/x"), "x\r\n");
  EXPECT_EQ(dir.Read("tree/.svn/y"), "x\r\n");
  EXPECT_EQ(dir.Read("tree/.git/config"), "x\r\n");
  EXPECT_EQ(dir.Read("outside.txt"), "x\r\n");  // the link was not followed
}

TEST(CliFilesFromTest, NamesByLineOrByNulIncludingALineFeedInAName) {
  TempDir dir;
  const std::string odd = "line\nbreak.txt";
  dir.Write(odd, "a\r\n");
  dir.Write("b c.txt", "b\r\n");
  dir.Write("-", "dash\r\n");
  dir.Write("lf.txt", "x\n");

  ChildOutcome nul = RunCli({"check", "--to", "lf", "--files-from", "-", "-0"},
                       FedIn(odd + '\0' + "lf.txt" + '\0' + "b c.txt", dir.path()));
  EXPECT_EQ(nul.status, 1);
  EXPECT_EQ(nul.out,
            "'line'$'\\n''break.txt':1:2: CRLF line end, not LF (1 line)\nb c.txt:1:2: CRLF line end, not LF (1 line)\n");

  dir.Write("list", "b c.txt\n\nlf.txt\n-\n");
  ChildOutcome lines = RunCli({"check", "--to", "lf", "--files-from", "list"}, In(dir.path()));
  // a listed "-" is a file
  EXPECT_EQ(lines.out, "b c.txt:1:2: CRLF line end, not LF (1 line)\n./-:1:5: CRLF line end, not LF (1 line)\n");

  ChildOutcome fixed = RunCli({"format", "--to", "lf", "-i", "--null", "--files-from", "-"},
                         FedIn(odd + '\0' + "b c.txt" + '\0', dir.path()));
  EXPECT_EQ(fixed.status, 0) << fixed.err;
  EXPECT_EQ(dir.Read(odd), "a\n");
  EXPECT_EQ(dir.Read("b c.txt"), "b\n");

  // A list that cannot be read is trouble, not a verdict.
  ChildOutcome missing = RunCli({"check", "--mixed", "--files-from", "nope"}, In(dir.path()));
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "varnel-cli: nope: No such file or directory\n");
}

TEST(CliJobsTest, MessagesComeInTheOrderOfTheNamesAndAFailureStopsNothing) {
  TempDir dir;
  std::vector<std::string> names;
  std::string expected_out, expected_err;
  for (int i = 0; i < 300; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%03d.txt", i);
    names.push_back(name);
    if (i % 7 == 3) {
      expected_err += std::string("varnel-cli: ") + name + ": No such file or directory\n";
      continue;  // not there
    }
    const bool dos = i % 3 == 0;
    dir.Write(name, std::string(i * 97 % 5000, 'x') + (dos ? "\r\n" : "\n"));
    if (dos) expected_out += std::string(name) + ":1:" + std::to_string(i * 97 % 5000 + 1) + ": CRLF line end, not LF (1 line)\n";
  }
  for (const char* jobs : {"1", "4", "16"}) {
    std::vector<std::string> args = {"check", "--to", "lf", "-j", jobs};
    args.insert(args.end(), names.begin(), names.end());
    ChildOutcome outcome = RunCli(args, In(dir.path()));
    EXPECT_EQ(outcome.status, 1) << jobs;
    EXPECT_EQ(outcome.out, expected_out) << jobs;
    EXPECT_EQ(outcome.err, expected_err) << jobs;
  }
  std::vector<std::string> args = {"format", "--to", "lf", "-i", "-j", "6"};
  args.insert(args.end(), names.begin(), names.end());
  ChildOutcome converted = RunCli(args, In(dir.path()));
  EXPECT_EQ(converted.status, 1);
  EXPECT_EQ(converted.err, expected_err);
  std::vector<std::string> check = {"check", "--to", "lf"};
  for (size_t i = 0; i < names.size(); ++i) {
    if (i % 7 != 3) check.push_back(names[i]);
  }
  EXPECT_EQ(RunCli(check, In(dir.path())).status, 0);
}

TEST(CliInPlaceTest, KeepsTheModeAndWithKeepDateTheTimes) {
  TempDir dir;
  dir.Write("t.txt", "a\r\nb\r\n");
  ::chmod((dir / "t.txt").c_str(), 0640);
  MakeOld(dir / "t.txt");
  ChildOutcome kept = RunCli({"format", "--to", "lf", "-i", "--keep-date", dir / "t.txt"});
  EXPECT_EQ(kept.status, 0) << kept.err;
  struct stat info = StatOf(dir / "t.txt");  // before a reading moves the access time
  EXPECT_EQ(dir.Read("t.txt"), "a\nb\n");
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(info.st_mtime, 1000000000);
  EXPECT_EQ(info.st_atime, 1000000000);
  // Without --keep-date the new file is new.
  ChildOutcome fresh = RunCli({"format", "--to", "crlf", "-i", dir / "t.txt"});
  EXPECT_EQ(fresh.status, 0) << fresh.err;
  EXPECT_GT(StatOf(dir / "t.txt").st_mtime, 1000000000);
  // To another name, too.
  dir.Write("src.txt", "s\n");
  MakeOld(dir / "src.txt");
  EXPECT_EQ(RunCli({"format", "--to", "crlf", "--keep-date", "-o", dir / "dst.txt", dir / "src.txt"}).status, 0);
  EXPECT_EQ(StatOf(dir / "dst.txt").st_mtime, 1000000000);
}

// Root replacing another user's files hands each back to its owner and
// group with its mode, the set-user-ID bit (which the handing back clears)
// included, alone and in a batch that holds its files: others may do more
// than the owner here, and since the owner stays, nothing bounds them.
TEST(CliInPlaceTest, RootGivesAnotherUsersFileBackWithItsMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to replace another user's file";
  using varnel::testing::kPlanter;
  const mode_t modes[] = {0640, 0466, 04755};
  TempDir dir;
  for (const bool batch : {false, true}) {
    SCOPED_TRACE(batch ? "in a batch" : "alone");
    std::vector<std::string> args = {"format", "--to", "lf", "-i"};
    for (const mode_t mode : modes) {
      const std::string name = dir / ("f" + std::to_string(mode));
      dir.Write(name.substr(dir.path().size() + 1), "a\r\n");
      ASSERT_EQ(::chown(name.c_str(), kPlanter, kPlanter), 0);
      ASSERT_EQ(::chmod(name.c_str(), mode), 0);
      args.push_back(name);
    }
    if (!batch) args.resize(5);
    const ChildOutcome outcome = RunCli(args);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    for (size_t i = 4; i < args.size(); ++i) {
      const struct stat info = StatOf(args[i]);
      EXPECT_EQ(varnel::testing::ReadFile(args[i]), "a\n") << args[i];
      EXPECT_EQ(info.st_uid, kPlanter) << args[i];
      EXPECT_EQ(info.st_gid, kPlanter) << args[i];
      EXPECT_EQ(info.st_mode & 07777, modes[i - 4]) << args[i] << ": " << std::oct << (info.st_mode & 07777);
    }
  }
}

TEST(CliInPlaceTest, KeepsTheAcl) {
  TempDir dir;
  dir.Write("t.txt", "a\r\nb\r\n");
  ::chmod((dir / "t.txt").c_str(), 0640);
  if (::varnel::testing::RunShell("setfacl -m u:nobody:r '" + (dir / "t.txt") + "' 2>/dev/null").status != 0) {
    GTEST_SKIP() << "setfacl cannot set an ACL here";
  }
  ChildOutcome outcome = RunCli({"format", "--to", "lf", "-i", dir / "t.txt"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(dir.Read("t.txt"), "a\nb\n");
  const ChildOutcome acl = ::varnel::testing::RunShell("getfacl -cp '" + (dir / "t.txt") + "' 2>/dev/null");
  ASSERT_GE(acl.status, 0);
  const std::string& listing = acl.out;
  EXPECT_NE(listing.find("user:nobody:r--"), std::string::npos) << listing;
  EXPECT_EQ(StatOf(dir / "t.txt").st_mode & 07777, 0640u);
}

TEST(CliInPlaceTest, NothingIsRewrittenWhenNothingWouldChange) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    const char* text;
  } cases[] = {
      {{"format", "--to", "lf", "-i"}, "a\nb\n"},
      {{"format", "--to", "lf", "-i"}, ""},
      {{"format", "--to", "cr", "-i"}, "no line end"},
      {{"format", "--unix", "-i"}, "no line end"},
      {{"format", "--unix", "-i"}, "a\rb\r"},  // a lone CR first: copied as it is
      {{"format", "--mac", "-i"}, "a\nb\n"},   // an LF first and no CR to drop
      {{"layout", "-i"}, "one paragraph"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    dir.Write("same.txt", c.text);
    MakeOld(dir / "same.txt");
    const struct stat before = StatOf(dir / "same.txt");
    std::vector<std::string> args = c.args;
    args.push_back(dir / "same.txt");
    ChildOutcome outcome = RunCli(args);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(dir.Read("same.txt"), c.text);
    const struct stat after = StatOf(dir / "same.txt");
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtime, 1000000000);
  }
  // And one that changes is rewritten, a new text that is the start of the
  // old one too.
  const struct {
    const char* text;
    const char* after;
  } changes[] = {
      {"a\nb\n", "a\nb\n"},
      {"a\nb\r\n", "a\nb\n"},
      {"one line\r\n", "one line\r"},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.text);
    dir.Write("same.txt", c.text);
    ASSERT_EQ(RunCli({"format", "--mac", "-i", dir / "same.txt"}).status, 0);
    EXPECT_EQ(dir.Read("same.txt"), c.after);
  }
}

TEST(CliBatchTest, ADestinationThatIsAnotherSourceOrWrittenBeforeIsRefused) {
  struct Case {
    std::vector<std::string> args;
    const char* err;
    std::map<std::string, std::string> after;
  } cases[] = {
      {{"format", "note1.txt", "note_.txt"},
       "varnel-cli: note_.txt: destination is another source of this run\n"
       "varnel-cli: note_.txt: destination exists (use --force to replace it)\n",
       {{"note1.txt", "one\r\n"}, {"note_.txt", "two\r\n"}}},
      // With --force note_.txt, its own destination, is converted in place.
      {{"format", "--force", "note1.txt", "note_.txt"},
       "varnel-cli: note_.txt: destination is another source of this run\n",
       {{"note1.txt", "one\r\n"}, {"note_.txt", "two\n"}}},
      {{"format", "--force", "note_.txt", "note1.txt"},
       "varnel-cli: note_.txt: destination is another source of this run\n",
       {{"note1.txt", "one\r\n"}, {"note_.txt", "two\n"}}},
      {{"format", "--force", "chapter1.txt", "chapter2.txt"},
       "varnel-cli: chapter_.txt: destination also of an earlier source of this run\n",
       {{"chapter_.txt", "first\n"}, {"chapter2.txt", "second\r\n"}}},
      // The same file by another name: its inode decides.
      {{"format", "--force", "--to", "lf", "hard1.txt", "other.txt"},
       "varnel-cli: hard_.txt: destination is another source of this run\n",
       {{"other.txt", "shared\r\n"}}},
      {{"format", "--to", "lf", "-i", "note1.txt", "./note1.txt"},
       "varnel-cli: ./note1.txt: destination also of an earlier source of this run\n",
       {{"note1.txt", "one\n"}}},
      // Names not there yet: the same directory and name decide.
      {{"layout", "--force", "sub/../x1.txt", "x2.txt"},
       "varnel-cli: x$.txt: destination also of an earlier source of this run\n",
       {{"x$.txt", "x1 "}, {"x2.txt", "x2\r\n"}}},
      // Files the walk found, looked at in the directories it keeps open.
      {{"format", "--force", "--to", "lf", "-r", "sub"},
       "varnel-cli: sub/c_.txt: destination also of an earlier source of this run\n"
       "varnel-cli: sub/h_.txt: destination also of an earlier source of this run\n",
       {{"sub/c_.txt", "c1\n"}, {"sub/h_.txt", "h1\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    TempDir dir;
    std::filesystem::create_directories(dir / "sub");
    dir.Write("note1.txt", "one\r\n");
    dir.Write("note_.txt", "two\r\n");
    dir.Write("chapter1.txt", "first\r\n");
    dir.Write("chapter2.txt", "second\r\n");
    dir.Write("hard1.txt", "h\r\n");
    dir.Write("other.txt", "shared\r\n");
    ASSERT_EQ(::link((dir / "other.txt").c_str(), (dir / "hard_.txt").c_str()), 0);
    dir.Write("x1.txt", "x1\r\n");
    dir.Write("x2.txt", "x2\r\n");
    dir.Write("sub/c1.txt", "c1\r\n");
    dir.Write("sub/c2.txt", "c2\r\n");
    dir.Write("sub/h1.txt", "h1\r\n");
    ASSERT_EQ(::link((dir / "sub/h1.txt").c_str(), (dir / "sub/h2.txt").c_str()), 0);
    ChildOutcome outcome = RunCli(c.args, In(dir.path()));
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, c.err);
    for (const auto& [name, text] : c.after) EXPECT_EQ(dir.Read(name), text) << name;
  }
}

TEST(CliBatchTest, OneFailureIsOneLineAndFailedWritesOfHelpAreReported) {
  TempDir dir;
  ChildOutcome missing = RunCli({"format", "--to", "lf", "-i", dir / "esc\x1b[2Jape\n.txt"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err,
            "varnel-cli: '" + dir.path() + "/esc'$'\\033''[2Jape'$'\\n''.txt': No such file or directory\n");
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  for (const char* args : {"--help", "--version", "format --help", "check --help"}) {
    const std::string command = "'" + CliProgram() + "' " + args + " >/dev/full 2>'" + (dir / "err") + "'";
    const int status = ::varnel::testing::RunShell(command).status;
    EXPECT_EQ(status, 1) << args;
    EXPECT_EQ(dir.Read("err"), "varnel-cli: standard output: write failed: No space left on device\n") << args;
  }
  // More than the output's buffer: the write that failed first is the one
  // told, not the flush at the end that finds nothing left to write.
  std::filesystem::create_directory(dir / "many");
  for (int i = 0; i < 300; ++i) dir.Write("many/" + std::to_string(i) + ".txt", "a\r\n");
  const std::string command =
      "'" + CliProgram() + "' detect -r '" + (dir / "many") + "' >/dev/full 2>'" + (dir / "err") + "'";
  const int status = ::varnel::testing::RunShell(command).status;
  EXPECT_EQ(status, 1);
  EXPECT_EQ(dir.Read("err"), "varnel-cli: standard output: write failed: No space left on device\n");
}

// Root converting in place in a shared sticky directory, where another
// user has planted a link or a file of their own: -i writes only where the
// kernel would let a shell redirection write.
TEST(CliInPlaceTest, WhatAnotherUserPlantsInAStickyDirectoryRedirectsNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant files as another user";
  varnel::testing::FsSwitch links("protected_symlinks", 1);
  varnel::testing::FsSwitch regular("protected_regular", 2);
  if (!links.ok() || !regular.ok()) GTEST_SKIP() << "the protection sysctls cannot be set here";
  TempDir dir;
  ::chmod(dir.path().c_str(), 01777);
  dir.Write("victim.txt", "secret\r\n");
  const std::string plant = "runuser -u nobody -- sh -c \"ln -s '" + (dir / "victim.txt") + "' '" + (dir / "link.txt") +
                            "' && printf 'theirs\\r\\n' > '" + (dir / "theirs.txt") + "'\"";
  if (::varnel::testing::RunShell(plant).status != 0) GTEST_SKIP() << "runuser cannot run as nobody here";
  const bool shell_refused = ::varnel::testing::RunShell("echo x >> '" + (dir / "theirs.txt") + "' 2>/dev/null").status != 0;

  // The link is passed over with a note; followed, the kernel refuses it.
  ChildOutcome link = RunCli({"format", "--to", "lf", "-i", dir / "link.txt"});
  EXPECT_EQ(link.status, 0);
  EXPECT_EQ(link.err, "varnel-cli: " + (dir / "link.txt") + ": skipped: symbolic link\n");
  EXPECT_EQ(dir.Read("victim.txt"), "secret\r\n");
  ChildOutcome followed = RunCli({"format", "--to", "lf", "-i", "--follow-links", dir / "link.txt"});
  EXPECT_EQ(followed.status, 1);
  EXPECT_EQ(dir.Read("victim.txt"), "secret\r\n");
  // Out of the sticky folder the kernel's rule is ours: root follows only
  // a link of root's or of its target's owner.
  TempDir plain;
  plain.Write("victim.txt", "secret\r\n");
  plain.Write("theirs.txt", "theirs\r\n");
  ASSERT_EQ(::symlink("victim.txt", (plain / "link.txt").c_str()), 0);
  ASSERT_EQ(::symlink("theirs.txt", (plain / "own.txt").c_str()), 0);
  ASSERT_EQ(::lchown((plain / "link.txt").c_str(), 65534, 65534), 0);
  ASSERT_EQ(::lchown((plain / "own.txt").c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chown((plain / "theirs.txt").c_str(), 65534, 65534), 0);
  ChildOutcome ruled = RunCli({"format", "--to", "lf", "-i", "--follow-links", "link.txt", "own.txt"}, In(plain.path()));
  EXPECT_EQ(ruled.status, 0);
  EXPECT_EQ(ruled.err, "varnel-cli: link.txt: skipped: symbolic link owned neither by root nor by its target's owner\n");
  EXPECT_EQ(plain.Read("victim.txt"), "secret\r\n");
  EXPECT_EQ(plain.Read("theirs.txt"), "theirs\n");
  if (shell_refused) {
    ChildOutcome theirs = RunCli({"format", "--to", "lf", "-i", dir / "theirs.txt"});
    EXPECT_EQ(theirs.status, 1);
    EXPECT_EQ(dir.Read("theirs.txt"), "theirs\r\n");
  }
}

}  // namespace
}  // namespace varnel::cli

namespace varnel::cli {
namespace {

TEST(CliProgressTest, ABatchOnATerminalShowsFilesDoneAndKeepsMessagesWhole) {
  TempDir dir;
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) dir.Write(name, "x\r\n");
  const std::vector<std::string> args = {"format", "--to", "lf", "-i", "a.txt", "gone.txt", "b.txt", "c.txt"};
  ChildSetup setup = OnTerminal();
  setup.cwd = dir.path();
  ChildOutcome shown = RunCli(args, setup);
  if (shown.status == -1) GTEST_SKIP() << "no pseudo terminal here";
  EXPECT_EQ(shown.status, 1);
  EXPECT_NE(shown.err.find("4 of 4 files, 0.0 MiB ["), std::string::npos) << shown.err;
  EXPECT_NE(shown.err.find("100%"), std::string::npos) << shown.err;
  // The bar is erased before a message, which starts its own line.
  const size_t message = shown.err.find("varnel-cli: gone.txt: No such file or directory");
  ASSERT_NE(message, std::string::npos) << shown.err;
  ASSERT_GT(message, 0u);
  EXPECT_EQ(shown.err[message - 1], '\r');
  EXPECT_EQ(shown.err.back(), '\r');  // erased at the end

  std::vector<std::string> quiet = args;
  quiet.insert(quiet.begin() + 1, "--quiet");
  ChildOutcome silent = RunCli(quiet, setup);
  EXPECT_EQ(silent.err.find("files"), std::string::npos) << silent.err;
}

}  // namespace
}  // namespace varnel::cli

namespace varnel::cli {
namespace {

// The unfinished files the program pid holds open in dir.
int UnfinishedCount(pid_t pid, const TempDir& dir) {
  // Stays 0 when the program has already ended: the error code given to the iterator turns a
  // missing /proc entry into an empty listing instead of an exception.
  int count = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    char target[PATH_MAX];
    // readlink writes no NUL at the end, so the length it returns marks the end of the name. A
    // descriptor that was closed since the listing gives an error and is passed over.
    const ssize_t length = ::readlink(entry.path().c_str(), target, sizeof target - 1);
    if (length <= 0) continue;
    const std::string file(target, static_cast<size_t>(length));
    if (file.rfind(dir.path() + "/", 0) != 0) continue;
    // Two forms count: a file without a name, to whose path the kernel adds " (deleted)", and a
    // temporary name with .varnel- in it. The FIFOs the program reads from lie in the same
    // directory and match neither.
    if (file.find(" (deleted)") != std::string::npos || file.find(".varnel-") != std::string::npos) ++count;
  }
  return count;
}

// The lines of the files done go out while a later file keeps the run
// waiting, on one worker as on several, though they go out several at a
// time.
TEST(CliJobsTest, LinesOfFinishedFilesShowWhileALaterOneWaits) {
  TempDir dir;
  dir.Write("a.txt", "a\r\n");
  ASSERT_EQ(::mkfifo((dir / "later.txt").c_str(), 0600), 0);
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    ChildSetup setup;
    setup.out_path = dir / "out";
    const pid_t pid = ::varnel::testing::StartProgram(
        CliArgv({"detect", "-j", jobs, dir / "a.txt", dir / "later.txt"}), setup);
    ASSERT_GT(pid, 0);
    const std::string line = dir / "a.txt" + ": CRLF\n";
    const bool shown = ::varnel::testing::WaitFor([&] { return dir.Read("out") == line; });
    const int fd = ::open((dir / "later.txt").c_str(), O_WRONLY | O_CLOEXEC);  // lets the run end
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "b\n", 2), 2);
    ::close(fd);
    EXPECT_EQ(::varnel::testing::WaitProgram(pid), 0);
    EXPECT_TRUE(shown) << "the first line waited for the last file";
    EXPECT_EQ(dir.Read("out"), line + dir / "later.txt" + ": LF\n");
  }
}

TEST(CliJobsTest, AFatalSignalTakesEveryWorkersUnfinishedFileAlong) {
  TempDir dir;
  constexpr int kSources = 4;
  std::vector<std::string> args = {"format", "--to", "lf", "-j", std::to_string(kSources)};
  for (int i = 0; i < kSources; ++i) {
    const std::string name = std::to_string(i) + "pipe.txt";  // default names 0pip_.txt, 1pip_.txt, ...
    ASSERT_EQ(::mkfifo((dir / name).c_str(), 0600), 0);
    args.push_back(dir / name);
  }
  // Each source gets a block of text and then stays open and quiet, so
  // that every worker holds an unfinished destination.
  std::mutex mutex;
  std::condition_variable stopped;
  bool stop = false;
  std::vector<std::thread> feeders;
  for (int i = 0; i < kSources; ++i) {
    feeders.emplace_back([&, i] {
      const int fd = ::open((dir / (std::to_string(i) + "pipe.txt")).c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) return;
      const std::string block = std::string(100000, 'a') + "\r\n";
      for (size_t at = 0; at < block.size();) {
        const ssize_t put = ::write(fd, block.data() + at, block.size() - at);
        if (put <= 0) break;
        at += static_cast<size_t>(put);
      }
      std::unique_lock<std::mutex> lock(mutex);
      stopped.wait(lock, [&] { return stop; });
      ::close(fd);
    });
  }
  bool all_under_way = false;
  ChildSetup setup;
  setup.feed = [&](pid_t pid, int) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (UnfinishedCount(pid, dir) < kSources && std::chrono::steady_clock::now() < deadline) ::usleep(1000);
    all_under_way = UnfinishedCount(pid, dir) == kSources;
    ::kill(pid, SIGTERM);
  };
  ChildOutcome outcome = RunCli(args, setup);
  {
    std::lock_guard<std::mutex> lock(mutex);
    stop = true;
  }
  stopped.notify_all();
  for (std::thread& t : feeders) t.join();
  ASSERT_TRUE(all_under_way) << "not every worker started";
  EXPECT_EQ(outcome.status, 128 + SIGTERM) << outcome.err;
  EXPECT_EQ(dir.List(), (std::set<std::string>{"0pipe.txt", "1pipe.txt", "2pipe.txt", "3pipe.txt"}));
}

}  // namespace
}  // namespace varnel::cli

namespace varnel::cli {
namespace {

// A directory the walk went through, moved away and its name made a link
// to another one before its files are converted: they are converted in
// the directory the walk saw, wherever it is now, and nothing the link
// leads to is read or written.
TEST(CliRecursiveTest, ADirectorySwappedForALinkAfterTheWalkIsNotFollowed) {
  TempDir dir;
  std::filesystem::create_directories(dir / "tree/sub");
  std::filesystem::create_directories(dir / "outside");
  dir.Write("tree/sub/notes.txt", "mine\r\n");
  dir.Write("outside/notes.txt", "theirs\r\n");
  ASSERT_EQ(::mkfifo((dir / "hold.txt").c_str(), 0600), 0);
  for (bool in_place : {false, true}) {
    SCOPED_TRACE(in_place ? "in place" : "default names");
    // hold.txt, first and alone (-j 1), keeps the run waiting until the
    // tree has been walked and its directory swapped.
    ChildSetup setup;
    setup.cwd = dir.path();
    setup.feed = [&dir](pid_t, int) {
      const int fd = ::open((dir / "hold.txt").c_str(), O_WRONLY | O_CLOEXEC);  // the walk is done
      std::filesystem::rename(dir / "tree/sub", dir / "tree/moved");
      std::filesystem::create_directory_symlink("../outside", dir / "tree/sub");
      if (fd >= 0) ::close(fd);
    };
    std::vector<std::string> args = {"format", "--to", "lf", "-j", "1", "-r", "hold.txt", "tree"};
    if (in_place) args = {"format", "--to", "lf", "-i", "-j", "1", "-r", "--files-from", "list", "tree"};
    if (in_place) {
      // -i refuses a FIFO at once; here the list of names holds the run.
      ::unlink((dir / "hold.txt").c_str());
      ASSERT_EQ(::mkfifo((dir / "list").c_str(), 0600), 0);
      setup.feed = [&dir](pid_t, int) {
        // The command-line names are walked before the list is read.
        const int fd = ::open((dir / "list").c_str(), O_WRONLY | O_CLOEXEC);
        std::filesystem::rename(dir / "tree/sub", dir / "tree/moved");
        std::filesystem::create_directory_symlink("../outside", dir / "tree/sub");
        if (fd >= 0) ::close(fd);
      };
    }
    ChildOutcome outcome = RunCli(args, setup);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(dir.Read("outside/notes.txt"), "theirs\r\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "outside/note_.txt"));
    EXPECT_EQ(dir.Read(in_place ? "tree/moved/notes.txt" : "tree/moved/note_.txt"), "mine\n");
    std::filesystem::remove(dir / "tree/moved/note_.txt");
    if (in_place) dir.Write("tree/moved/notes.txt", "mine\r\n");
    std::filesystem::remove(dir / "tree/sub");
    std::filesystem::rename(dir / "tree/moved", dir / "tree/sub");
  }
}

}  // namespace
}  // namespace varnel::cli
