// varnel-cli at the machine's limits: worker threads the kernel refuses
// (ulimit -u), and trees longer than PATH_MAX and deeper than the limit of
// open files (ulimit -n), for every command.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/cli_test_util.h"
#include "cli/parallel_file.h"
#include "testing/child_process.h"
#include "testing/cli_program.h"
#include "testing/test_files.h"

namespace varnel::cli {
namespace {

using varnel::testing::CliProgram;
using varnel::testing::NobodyRunsCli;
using varnel::testing::CliArgv;
using varnel::testing::WaitProgram;
using varnel::testing::ChildSetup;
using varnel::testing::In;
using varnel::testing::ChildOutcome;
using varnel::testing::RunProgram;
using varnel::testing::TempDir;
using varnel::testing::ReadAnyLength;
using varnel::testing::WriteAnyLength;

std::string Repeat(const std::string& part, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += part;
  return out;
}

// What one run left: its status, what it said, and every file of its tree.
struct Result {
  int status = -1;
  std::string out;
  std::string err;
  std::map<std::string, std::string> files;
  bool operator==(const Result&) const = default;
};

// Small files of every kind (default names all different), one that is
// binary, and one large enough for several threads.
void MakeFiles(const std::string& dir) {
  const std::string texts[] = {
      "a\r\nb\r\n", "a\nb\n", "a\rb\r", "a\r\nb\nc", "x  y\r\n\r\nz\tw\r\n", std::string("\0\r\n", 3)};
  for (size_t i = 0; i < 12; ++i)
    varnel::testing::WriteFile(dir + "/" + std::to_string(i) + "text.txt", texts[i % std::size(texts)]);
  std::string large;
  while (large.size() < kParallelThreshold + 100000) large += "some words  and\ttabs\r\nmore words\r\n\r\n";
  varnel::testing::WriteFile(dir + "/large.txt", large);
}

// Runs varnel-cli in a fresh copy of the files under dir/t, as user, with
// at most `threads` processes of that user (RLIM_INFINITY: no limit).
Result RunOnFiles(const TempDir& dir, const std::vector<std::string>& args, uid_t user, rlim_t threads) {
  const std::string tree = dir / "t";
  std::filesystem::remove_all(tree);
  std::filesystem::create_directory(tree);
  ::chmod(tree.c_str(), 0777);
  MakeFiles(tree);
  for (const auto& entry : std::filesystem::directory_iterator(tree)) ::chmod(entry.path().c_str(), 0666);
  ChildSetup child;
  child.uid = user;
  child.process_limit = threads;
  std::vector<std::string> full;
  for (const std::string& arg : args) full.push_back(arg.starts_with("t/") ? dir / arg : arg);
  // LeakSanitizer checks at exit on a thread of its own, which the limit
  // refuses: under the sanitizers, the runs without a limit check leaks.
  const char* const sanitizer = std::getenv("ASAN_OPTIONS");
  const std::string saved = sanitizer != nullptr ? sanitizer : "";
  if (threads != RLIM_INFINITY) ::setenv("ASAN_OPTIONS", (saved + ":detect_leaks=0").c_str(), 1);
  Result result;
  const varnel::testing::ChildOutcome outcome = varnel::testing::RunProgram(CliArgv(full), child);
  result.status = outcome.status;
  result.err = outcome.err;
  result.out = outcome.out;
  if (sanitizer != nullptr) {
    ::setenv("ASAN_OPTIONS", saved.c_str(), 1);
  } else {
    ::unsetenv("ASAN_OPTIONS");
  }
  for (const auto& entry : std::filesystem::directory_iterator(tree))
    result.files[entry.path().filename()] = varnel::testing::ReadFile(entry.path());
  return result;
}

// Where no worker thread may start, every command does with the threads
// it has, down to the calling one alone, what it does with all of them.
TEST(CliThreadLimitTest, EveryCommandDoesWithTheThreadsThatStartWhatItDoesWithAll) {
  // Root ignores the process limit: its runs go as nobody, where nobody can
  // reach the program.
  uid_t user = 0;
  if (::geteuid() == 0) {
    user = varnel::testing::kNobody;
    if (!NobodyRunsCli()) GTEST_SKIP() << "nobody cannot reach " << CliProgram();
  }
  std::vector<std::string> small;
  for (int i = 0; i < 12; ++i) small.push_back("t/" + std::to_string(i) + "text.txt");
  auto with = [&small](std::vector<std::string> args) {
    args.insert(args.end(), small.begin(), small.end());
    return args;
  };
  const std::vector<std::vector<std::string>> runs = {
      with({"format", "-j", "8", "--to", "lf", "-i"}),
      with({"format", "-j", "8", "--force"}),
      with({"layout", "-j", "8", "--force"}),
      with({"check", "-j", "8", "--to", "crlf"}),
      with({"detect", "-j", "8"}),
      with({"detect", "-j", "8", "--counts", "-r", "t"}),
      {"format", "-j", "8", "--to", "lf", "-o", "t/out.txt", "t/large.txt"},
      {"layout", "-j", "8", "-o", "t/out.txt", "t/large.txt"},
      {"format", "-j", "8", "-i", "--to", "crlf", "t/large.txt"},
  };
  TempDir dir;
  ::chmod(dir.path().c_str(), 0777);
  for (const std::vector<std::string>& args : runs) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const Result all = RunOnFiles(dir, args, user, RLIM_INFINITY);
    EXPECT_NE(all.status, 134);
    EXPECT_LE(all.status, 1) << all.err;
    for (rlim_t threads : {rlim_t{0}, rlim_t{2}}) {
      const Result limited = RunOnFiles(dir, args, user, threads);
      EXPECT_TRUE(limited == all) << "under a limit of " << threads << ": status " << limited.status << ", "
                                  << limited.err;
    }
  }
}

// A chain of 1100 folders (a path of 5,500 bytes) with a file at its top,
// one in a side folder halfway down and one at its bottom, walked by every
// command where only 1024 files may be open: what each reads and writes.
TEST(CliDeepTreeTest, EveryCommandWalksBeyondThePathAndTheOpenFilesLimits) {
  const std::string half = "t/" + Repeat("abcd/", 550);
  const std::string bottom = half + Repeat("abcd/", 550);
  const std::string top_file = "t/top.txt", mid_file = half + "side/mid.txt", bottom_file = bottom + "bottom.txt";
  ASSERT_GT(bottom_file.size(), static_cast<size_t>(PATH_MAX));
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    // Files (below dir) and their bytes after the run.
    std::map<std::string, std::string> files;
  };
  const std::map<std::string, std::string> untouched = {
      {top_file, "a\r\nb\r\n"}, {mid_file, "m\nn\n"}, {bottom_file, "x\ry\r"}};
  const Case cases[] = {
      {{"detect", "-r", "t"}, 0, bottom_file + ": CR\n" + mid_file + ": LF\n" + top_file + ": CRLF\n", untouched},
      {{"detect", "--counts", "-r", "t"},
       0,
       bottom_file + ": first CR; CRLF 0, LF 0, CR 2\n" + mid_file + ": first LF; CRLF 0, LF 2, CR 0\n" + top_file +
           ": first CRLF; CRLF 2, LF 0, CR 0\n",
       untouched},
      {{"check", "--to", "crlf", "-r", "t"},
       1,
       bottom_file + ":1:2: CR line end, not CRLF (2 lines)\n" + mid_file + ":1:2: LF line end, not CRLF (2 lines)\n",
       untouched},
      {{"format", "--to", "lf", "-i", "-r", "t"},
       0,
       "",
       {{top_file, "a\nb\n"}, {mid_file, "m\nn\n"}, {bottom_file, "x\ny\n"}}},
      {{"format", "--to", "crlf", "-r", "t"},
       0,
       "",
       {{bottom + "botto_.txt", "x\r\ny\r\n"}, {half + "side/mi_.txt", "m\r\nn\r\n"}, {bottom_file, "x\ry\r"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::string made;
    {
      TempDir dir;
      made = dir.path();
      for (const auto& [name, bytes] : untouched) WriteAnyLength(dir / name, bytes);
      std::vector<std::string> argv = {"/bin/sh", "-c", "ulimit -n 1024 && exec \"$0\" \"$@\"", CliProgram()};
      argv.insert(argv.end(), c.args.begin(), c.args.end());
      const ChildOutcome outcome = RunProgram(argv, In(dir.path()));
      EXPECT_EQ(outcome.status, c.status);
      EXPECT_EQ(outcome.err, "");
      EXPECT_TRUE(outcome.out == c.out) << outcome.out.size() << " bytes, not " << c.out.size();
      for (const auto& [name, bytes] : c.files)
        EXPECT_EQ(ReadAnyLength(dir / name), bytes) << name.substr(name.size() - 20);
    }
    // The test's own tree goes with it, however deep.
    EXPECT_NE(::access(made.c_str(), F_OK), 0) << made;
  }
}

// varnel-cli starts by raising its soft limit of open files to the hard
// one, which its workers and held files are budgeted by: read from /proc
// while it waits for the writer of the FIFO it checks.
TEST(CliOpenFilesLimitTest, TheSoftLimitIsRaisedToTheHardOne) {
  struct rlimit limit;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_max <= 64) GTEST_SKIP() << "the hard limit of open files is 64 or less";
  TempDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const pid_t pid = varnel::testing::StartProgram(
      {"/bin/sh", "-c", "ulimit -S -n 64 && exec \"$0\" \"$@\"", CliProgram(), "check", "--to", "lf", fifo});
  ASSERT_GT(pid, 0);
  int writer = -1;
  EXPECT_TRUE(varnel::testing::WaitFor([&] { return (writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; }));
  const std::string limits = varnel::testing::ReadFile("/proc/" + std::to_string(pid) + "/limits");
  if (writer >= 0) {
    EXPECT_EQ(::write(writer, "a\n", 2), 2);
    ::close(writer);
  }
  EXPECT_EQ(WaitProgram(pid), 0);
  const std::string hard = limit.rlim_max == RLIM_INFINITY ? "unlimited" : std::to_string(limit.rlim_max);
  // "Max open files            SOFT                 HARD                 files"
  const size_t at = limits.find("Max open files");
  ASSERT_NE(at, std::string::npos) << limits;
  std::istringstream line(limits.substr(at + 14, limits.find('\n', at) - at - 14));
  std::string soft, hard_now;
  line >> soft >> hard_now;
  EXPECT_EQ(hard_now, hard);
  EXPECT_EQ(soft, hard);
}

// More folders than a limit of 20 open files lets the walk keep open, each
// with more files than that: the files of the folders beyond are reached
// from the root, and each lets its folder go once done, so that none fails
// for want of a descriptor, on one worker or several.
TEST(CliWideTreeTest, FilesOfFoldersTheWalkCannotKeepOpenConvertUnderALowLimit) {
  TempDir dir;
  std::vector<std::string> names;
  for (int folder = 0; folder < 12; ++folder) {
    for (int file = 0; file < 30; ++file) {
      names.push_back("t/d" + std::to_string(folder) + "/f" + std::to_string(file) + ".txt");
    }
  }
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    for (const std::string& name : names) WriteAnyLength(dir / name, "a\r\nb\r\n");
    const ChildOutcome outcome = RunProgram({"/bin/sh", "-c", "ulimit -n 20 && exec \"$0\" \"$@\"", CliProgram(), "format",
                                     "--to", "lf", "-i", "-r", "-j", jobs, "--quiet", "t"},
                                    In(dir.path()));
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    int converted = 0;
    for (const std::string& name : names) converted += ReadAnyLength(dir / name) == "a\nb\n";
    EXPECT_EQ(converted, static_cast<int>(names.size()));
  }
}

}  // namespace
}  // namespace varnel::cli
