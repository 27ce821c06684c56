// varnel-cli on text as it is written today: UTF-16 with a byte order mark
// through every command, in both byte orders.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_process.h"
#include "cli/cli_test_util.h"

namespace varnel::cli {
namespace {

using testing::Fed;
using testing::In;
using testing::Outcome;
using testing::RunCli;
using testing::TempDir;

enum class Order { kLe, kBe };
constexpr Order kOrders[] = {Order::kLe, Order::kBe};

// text as UTF-16 of the order, with its mark in front.
std::string Utf16(Order order, const std::u16string& text) {
  std::string bytes;
  for (char16_t u : u"\uFEFF" + text) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    bytes += order == Order::kBe ? std::string{hi, lo} : std::string{lo, hi};
  }
  return bytes;
}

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
      const Outcome run = RunCli(args, In(dir.path()));
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(dir.Read("out.txt"), Utf16(order, c.dest)) << Name(order) << " " << args[0] << " " << args.size();
      // Standard input and output take the same road in one pass.
      std::vector<std::string> piped = c.args;
      piped.push_back("-");
      const Outcome pipe = RunCli(piped, Fed(Utf16(order, c.source)));
      EXPECT_EQ(pipe.status, 0) << pipe.err;
      EXPECT_EQ(pipe.out, Utf16(order, c.dest)) << Name(order) << " piped";
    }
  }
}

TEST(CliUtf16Test, AnOddLastByteIsCopiedAndAFileWithoutMarkStaysBinary) {
  TempDir dir;
  const std::string odd = Utf16(Order::kLe, u"a\r\nb") + "Z";
  dir.Write("odd.txt", odd);
  Outcome run = RunCli({"format", "--to", "lf", "-i", "odd.txt"}, In(dir.path()));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(dir.Read("odd.txt"), Utf16(Order::kLe, u"a\nb") + "Z");

  // Without a mark the zero bytes make it binary, as ever.
  const std::string unmarked = Utf16(Order::kLe, u"a\r\nb").substr(2);
  dir.Write("unmarked.txt", unmarked);
  run = RunCli({"format", "--to", "lf", "-i", "unmarked.txt"}, In(dir.path()));
  EXPECT_EQ(run.err, "varnel-cli: unmarked.txt: skipped: binary\n");
  EXPECT_EQ(dir.Read("unmarked.txt"), unmarked);
}

TEST(CliUtf16Test, CheckDetectAndInPlaceCountCodeUnits) {
  TempDir dir;
  for (Order order : kOrders) {
    dir.Write("dos.txt", Utf16(order, u"a\r\nb\r\nc\n"));
    dir.Write("unix.txt", Utf16(order, u"a\nb\u0D0A\n"));
    Outcome check = RunCli({"check", "--to", "lf", "dos.txt", "unix.txt"}, In(dir.path()));
    EXPECT_EQ(check.status, 1) << Name(order);
    EXPECT_EQ(check.out, "dos.txt: CRLF 2, LF 1\n") << Name(order);

    Outcome detect = RunCli({"detect", "dos.txt", "unix.txt"}, In(dir.path()));
    EXPECT_EQ(detect.out, "dos.txt: CRLF\nunix.txt: LF\n");
    Outcome counts = RunCli({"detect", "--counts", "unix.txt"}, In(dir.path()));
    EXPECT_EQ(counts.out, std::string("unix.txt: first LF; CRLF 0, LF 2, CR 0; UTF-16 ") + Name(order) + " BOM\n");
    Outcome json = RunCli({"detect", "--json", "dos.txt"}, In(dir.path()));
    EXPECT_NE(json.out.find(std::string("\"bom\":\"UTF-16 ") + Name(order) + "\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"crlf\":2,\"lf\":1,\"cr\":0"), std::string::npos) << json.out;

    Outcome fix = RunCli({"format", "--to", "lf", "-i", "dos.txt", "unix.txt"}, In(dir.path()));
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
      const Outcome parallel = RunCli(many, In(dir.path()));
      ASSERT_EQ(parallel.status, 0) << parallel.err;
      const Outcome sequential = RunCli(one, In(dir.path()));
      ASSERT_EQ(sequential.status, 0) << sequential.err;
      ASSERT_TRUE(dir.Read("many.txt") == sequential.out) << Name(order) << " " << command.size();
      ASSERT_EQ(sequential.out.compare(0, 2, Utf16(order, u"").substr(0, 2)), 0);
    }
  }
}

}  // namespace
}  // namespace varnel::cli
