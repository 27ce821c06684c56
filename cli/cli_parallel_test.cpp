// varnel-cli on files large enough to be converted on several threads: the
// bytes are those of the plain reading of the rules, and a full disk, a
// source cut short and a signal while the threads run end the run with
// nothing left behind and an existing destination untouched.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cli/cli_test_util.h"
#include "cli/parallel_file.h"
#include "testing/cli_program.h"
#include "testing/reference_conversions.h"

namespace varnel::cli {
namespace {

using varnel::testing::ChildSetup;
using varnel::testing::ChildOutcome;
using varnel::testing::RunCli;
using varnel::testing::StartCli;
using varnel::testing::TempDir;
using varnel::testing::UnfinishedSize;
using varnel::testing::WaitProgram;
using varnel::testing::WaitFor;
using Names = std::set<std::string>;

// Runs varnel-cli to its end under a file size limit: the exit status and
// what it said on standard error.
std::pair<int, std::string> RunLimited(const std::vector<std::string>& args, rlim_t size_limit) {
  ChildSetup child;
  child.file_size_limit = size_limit;
  const ChildOutcome outcome = RunCli(args, child);
  return {outcome.status, outcome.err};
}

// Text of every kind of line end, with runs of blanks and tabs, empty lines
// and stretches of nothing but line ends, led by a first line end of kind.
std::string LargeText(const std::string& first_line_end, size_t size) {
  std::mt19937 rng(static_cast<unsigned>(size + first_line_end.size()));
  static const char* kPieces[] = {"word", " ", "  ", "\t", "\r\n", "\n", "\r", "\r\n\r\n", "\n\n", " \r\n ", "\xff"};
  std::string text = "head" + first_line_end;
  while (text.size() < size) {
    text += kPieces[rng() % std::size(kPieces)];
    if (rng() % 5000 == 0) text.append(rng() % 20000, rng() % 2 ? '\n' : ' ');
  }
  return text;
}

TEST(CliParallelTest, LargeFilesGiveTheBytesOfTheRules) {
  for (const char* first : {"\r\n", "\n", "\r"}) {
    TempDir dir;
    const std::string text = LargeText(first, kParallelThreshold + 1234567);
    dir.Write("src.txt", text);
    for (const testing::OptionSet& set : testing::AllOptionSets()) {
      std::vector<std::string> args = set.flags;
      args.insert(args.end(), {"-o", dir / "out.txt", "--force", dir / "src.txt"});
      pid_t pid = StartCli(args, dir / "err");
      ASSERT_EQ(WaitProgram(pid), 0) << dir.Read("err");
      ASSERT_TRUE(dir.Read("out.txt") == testing::ReferenceOutput(set.options, text))
          << ::testing::PrintToString(set.flags) << " after " << ::testing::PrintToString(first);
    }
  }
}

TEST(CliParallelTest, LargeFilesToOneKindOfLineEnd) {
  TempDir dir;
  const std::string text = LargeText("\r", kParallelThreshold + 7654321);
  dir.Write("src.txt", text);
  const std::pair<const char*, const char*> targets[] = {{"lf", "\n"}, {"crlf", "\r\n"}, {"cr", "\r"}};
  for (const auto& [kind, end] : targets) {
    pid_t pid = StartCli({"format", "--to", kind, "-o", dir / "out.txt", "--force", dir / "src.txt"}, dir / "err");
    ASSERT_EQ(WaitProgram(pid), 0) << dir.Read("err");
    ASSERT_TRUE(dir.Read("out.txt") == reference::AllLineEndsAs(text, end)) << kind;
  }
}

// Runs args on DIR/src.txt once to standard output, which takes the one
// pass, and once into a file on four threads, which takes the parts; the
// two must give the same bytes.
void ExpectPartsGiveTheOnePassBytes(const TempDir& dir, std::vector<std::string> args, const std::string& shown) {
  std::vector<std::string> piped = args;
  piped.insert(piped.end(), {"-o", "-", dir / "src.txt"});
  const ChildOutcome one_pass = RunCli(piped);
  ASSERT_EQ(one_pass.status, 0) << shown << one_pass.err;
  args.insert(args.end(), {"-j", "4", "-o", dir / "out.txt", "--force", dir / "src.txt"});
  const ChildOutcome parts = RunCli(args);
  ASSERT_EQ(parts.status, 0) << shown << parts.err;
  ASSERT_TRUE(dir.Read("out.txt") == one_pass.out) << shown;
}

// The line properties inside the parts: a file large enough for threads
// gives the bytes of the one pass that standard output takes, for --to,
// layout and the line ends kept after each first kind, at the text's end
// with and without line ends and blanks.
TEST(CliParallelTest, TheLinePropertiesInPartsGiveTheOnePassBytes) {
  const std::vector<std::vector<std::string>> commands = {
      {"format", "--to", "cr", "--final-eol", "add", "--trim-trailing", "--bom", "remove"},
      {"format", "--to", "lf", "--final-eol", "remove", "--trim-trailing", "--bom", "add"},
      {"format", "--to", "crlf", "--final-eol", "add"},
      {"layout", "--final-eol", "add", "--trim-trailing"},
      {"format", "--final-eol", "add", "--bom", "add"},
      {"format", "--trim-trailing", "--final-eol", "remove"},
  };
  TempDir dir;
  for (const char* first : {"\r\n", "\n", "\r"}) {
    for (const char* end : {"tail \t", " \r\n\n \n\t"}) {
      const std::string text = "\xEF\xBB\xBF" + LargeText(first, kParallelThreshold + 345678) + end;
      dir.Write("src.txt", text);
      for (std::vector<std::string> args : commands) {
        const std::string shown = ::testing::PrintToString(args) + " after " + ::testing::PrintToString(first) +
                                  " ending " + ::testing::PrintToString(end);
        ExpectPartsGiveTheOnePassBytes(dir, args, shown);
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

// The same for UTF-16 in either byte order, with its mark, every byte a
// unit of its own, and with an odd last byte after an end of blanks and
// line ends.
TEST(CliParallelTest, Utf16UnderTheLinePropertiesInPartsGivesTheOnePassBytes) {
  const std::vector<std::vector<std::string>> commands = {
      {"format", "--to", "lf", "--final-eol", "add", "--trim-trailing"},
      {"format", "--to", "crlf", "--final-eol", "remove", "--trim-trailing"},
      {"layout", "--final-eol", "add", "--trim-trailing"},
      {"format", "--trim-trailing", "--final-eol", "add"},
  };
  TempDir dir;
  const std::string bytes = LargeText("\r\n", kParallelThreshold / 2 + 345678) + " \r\n\n \n\t";
  for (bool big_endian : {false, true}) {
    std::string text = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : bytes) text += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
    for (const std::string& whole : {text, text + "A"}) {
      dir.Write("src.txt", whole);
      for (std::vector<std::string> args : commands) {
        const std::string shown = ::testing::PrintToString(args) + (big_endian ? " BE" : " LE") +
                                  (whole.size() % 2 ? " odd" : "");
        ExpectPartsGiveTheOnePassBytes(dir, args, shown);
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

// The parts of a file too large to keep find on the way what leaves it as
// it is: a NUL in its head, or, in place, a text already all LF. Such a
// file keeps its inode, its text and its times, and nothing is left beside
// it; any other is converted. A large file's parts run on several threads,
// a smaller one's on one, where the check read nothing first.
void PartsLeaveAFileAsItIs(uint64_t size) {
  const std::string mixed = LargeText("\r\n", size);
  const std::string lf = reference::AllLineEndsAs(mixed, "\n");
  ASSERT_GT(lf.size(), size * 9 / 10);
  auto with = [](std::string text, size_t at, const std::string& bytes) { return text.replace(at, 1, bytes); };
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> flags;
    bool converted;
    bool binary;
    bool locked = false;  // in a folder we may not write (root may)
  };
  const Case cases[] = {
      {"all LF", lf, {"-i"}, false, false},
      {"a NUL in the head", with(mixed, 7000, std::string(1, '\0')), {"-i"}, false, true},
      {"a NUL in the head, a new file", with(mixed, 7999, std::string(1, '\0')), {"-o", "new.txt"}, false, true},
      {"a NUL in the head, --binary", with(mixed, 7000, std::string(1, '\0')), {"-i", "--binary"}, true, false},
      {"a NUL past the head", with(mixed, 8000, std::string(1, '\0')), {"-i"}, true, false},
      {"one CR LF in the middle", with(lf, lf.size() / 2, "\r\n"), {"-i"}, true, false},
      {"a CR last", lf + "\r", {"-i"}, true, false},
      {"all LF, in a folder we may not write", lf, {"-i"}, false, false, true},
      {"a NUL in the head, in a folder we may not write",
       with(mixed, 0, std::string(1, '\0')),
       {"-i"},
       false,
       true,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("src.txt", c.text);
    const struct timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "src.txt").c_str(), old_times, 0), 0);
    struct stat before, after;
    ASSERT_EQ(::stat((dir / "src.txt").c_str(), &before), 0);
    std::vector<std::string> args = {"format", "--to", "lf"};
    for (const std::string& flag : c.flags) args.push_back(flag == "new.txt" ? dir / flag : flag);
    args.push_back(dir / "src.txt");
    if (c.locked) {
      ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    }
    const auto [status, out, said] = RunCli(args);
    if (c.locked) {
      ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    }
    const bool in_place = c.flags[0] == "-i";
    // A binary source is passed over in place; any other destination gets
    // nothing, which fails.
    EXPECT_EQ(status, c.binary && !in_place ? 1 : 0) << said;
    EXPECT_EQ(said, c.binary ? "varnel-cli: " + dir / "src.txt" + ": skipped: binary\n" : "");
    ASSERT_EQ(::stat((dir / "src.txt").c_str(), &after), 0);
    if (c.converted) {
      EXPECT_TRUE(dir.Read("src.txt") == reference::AllLineEndsAs(c.text, "\n"));
      EXPECT_EQ(dir.List(), (Names{"src.txt"}));
    } else {
      EXPECT_TRUE(dir.Read("src.txt") == c.text);
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
      EXPECT_EQ(dir.List(), (Names{"src.txt"})) << (in_place ? "in place" : "a new file");
    }
  }
}

TEST(CliParallelTest, WhatThePartsFindLeavesAFileAsItIs) {
  for (const uint64_t size : {kParallelThreshold + kParallelThreshold / 2, uint64_t{2} << 20}) {
    SCOPED_TRACE(size);
    PartsLeaveAFileAsItIs(size);
  }
}

// A file size limit makes some thread's write fail, at the first byte, in
// the middle or at the very end.
TEST(CliParallelTest, AFailedWriteEndsTheRunAndKeepsTheOldDestination) {
  TempDir dir;
  const std::string text = LargeText("\r\n", 2 * kParallelThreshold);
  dir.Write("src.txt", text);
  CliOptions unix_options;
  unix_options.command = Command::kFormat;
  const size_t converted = testing::ReferenceOutput(unix_options, text).size();
  for (rlim_t limit : {rlim_t{0}, rlim_t{kParallelThreshold + 3}, rlim_t{converted - 1}}) {
    SCOPED_TRACE(limit);
    dir.Write("old.txt", "the old content");
    auto [status, said] = RunLimited({"format", "--force", "-o", dir / "old.txt", dir / "src.txt"}, limit);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(said, "varnel-cli: " + dir / "old.txt" + ": write failed: File too large\n");
    EXPECT_EQ(dir.Read("old.txt"), "the old content");
    EXPECT_EQ(dir.List(), (Names{"src.txt", "old.txt"}));
  }
}

// A source of 2 GiB, almost all of it a hole: converting it takes long
// enough to act while the threads run, and costs no disk.
void WriteHugeSource(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "line\r\n", 6), 6);
  ASSERT_EQ(::ftruncate(fd, off_t{2} << 30), 0);
  ::close(fd);
}

// The threads reserve the destination's room ahead of their writes, so a
// temporary file this large means they are at work.
constexpr long kUnderWay = 32 << 20;

TEST(CliParallelTest, ASourceCutWhileReadIsReported) {
  TempDir dir;
  WriteHugeSource(dir / "src.txt");
  dir.Write("old.txt", "the old content");
  pid_t pid = StartCli({"format", "--force", "-o", dir / "old.txt", dir / "src.txt"}, dir / "err");
  ASSERT_GT(pid, 0);
  const bool under_way = WaitFor([&] { return UnfinishedSize(pid, dir.path()) >= kUnderWay; });
  ASSERT_EQ(::truncate((dir / "src.txt").c_str(), 100), 0);
  EXPECT_EQ(WaitProgram(pid), 1);
  ASSERT_TRUE(under_way);
  EXPECT_EQ(dir.Read("err"), "varnel-cli: " + dir / "src.txt" + ": read failed: file shrank while it was read\n");
  EXPECT_EQ(dir.Read("old.txt"), "the old content");
  EXPECT_EQ(dir.List(), (Names{"src.txt", "old.txt", "err"}));
}

TEST(CliParallelTest, ASignalWhileTheThreadsRunLeavesNothingBehind) {
  for (int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(::strsignal(signal_number));
    TempDir dir;
    TempDir capture;
    WriteHugeSource(dir / "src.txt");
    dir.Write("old.txt", "the old content");
    pid_t pid = StartCli({"format", "--force", "-o", dir / "old.txt", dir / "src.txt"}, capture / "err");
    ASSERT_GT(pid, 0);
    const bool under_way = WaitFor([&] { return UnfinishedSize(pid, dir.path()) >= kUnderWay; });
    ::kill(pid, signal_number);
    EXPECT_EQ(WaitProgram(pid), 128 + signal_number);
    ASSERT_TRUE(under_way);
    EXPECT_EQ(capture.Read("err"), "");
    EXPECT_EQ(dir.Read("old.txt"), "the old content");
    EXPECT_EQ(dir.List(), (Names{"src.txt", "old.txt"}));
  }
}

}  // namespace
}  // namespace varnel::cli
