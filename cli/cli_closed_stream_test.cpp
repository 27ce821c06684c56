// varnel-cli where another program or the shell set the scene: a standard
// descriptor closed at start (`>&-`), a destination replaced meanwhile.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/child_process.h"
#include "testing/cli_program.h"
#include "testing/test_files.h"

namespace varnel {
namespace {

using varnel::testing::CliProgram;
using testing::ChildSetup;
using testing::ReadFile;
using testing::RunProgram;
using testing::StartProgram;
using testing::TempDir;
using testing::WaitForUnfinished;
using testing::WaitProgram;
using testing::WriteFile;

// Runs varnel-cli with args in dir, with the descriptor closed.
int RunWithClosed(int closed, const std::string& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv = args;
  argv.insert(argv.begin(), CliProgram());
  ChildSetup setup;
  setup.cwd = dir;
  setup.closed = {closed};
  return RunProgram(argv, setup).status;
}

TEST(CliClosedStreamTest, NameOfAStreamNotOpenAtStartIsNeverTheSource) {
  struct Case {
    const char* what;
    int closed;
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      // As for a shell redirection to it, the name names nothing.
      {"standard output by name, replacing", 1, {"format", "--force", "-o", "/dev/stdout", "in.txt"}, 1},
      {"standard output by its number", 1, {"format", "--force", "-o", "/dev/fd/1", "in.txt"}, 1},
      {"standard output as -", 1, {"format", "-o", "-", "in.txt"}, 1},
      {"the other direction, replacing", 1, {"format", "--mac", "--force", "-o", "/dev/stdout", "in.txt"}, 1},
      {"standard error by name", 2, {"format", "--force", "-o", "/dev/stderr", "in.txt"}, 1},
      // Not open at start: the number is the program's own, the source's.
      {"a descriptor the shell did not open", 3, {"format", "--force", "-o", "/dev/fd/3", "in.txt"}, 1},
      {"the same through /proc", 3, {"format", "--force", "-o", "/proc/self/fd/3", "in.txt"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFile(dir / "in.txt", "one\r\ntwo\r\n");
    const int status = RunWithClosed(c.closed, dir.path(), c.args);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(ReadFile(dir / "in.txt"), "one\r\ntwo\r\n");
    EXPECT_EQ(dir.List(), std::set<std::string>{"in.txt"});
  }
}

// Another program (or a second varnel-cli) replaces the destination while
// it is converted: that file stays, and the line says so in plain words.
TEST(CliClosedStreamTest, DestinationReplacedMeanwhileIsKeptAndToldSo) {
  TempDir dir;
  WriteFile(dir / "out.txt", "old\n");
  WriteFile(dir / "theirs.txt", "theirs\n");
  int in[2];
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  const std::string err = dir / "err";
  ChildSetup setup;
  setup.cwd = dir.path();
  setup.stdin_fd = in[0];
  setup.err_path = err;
  pid_t pid = StartProgram({CliProgram(), "format", "--force", "-o", "out.txt", "-"}, setup);
  ::close(in[0]);
  ASSERT_EQ(::write(in[1], "a\r\n", 3), 3);
  const bool under_way = WaitForUnfinished(pid, dir.path());
  EXPECT_EQ(std::rename((dir / "theirs.txt").c_str(), (dir / "out.txt").c_str()), 0);
  ::close(in[1]);
  EXPECT_EQ(WaitProgram(pid), 1);
  ASSERT_TRUE(under_way);
  EXPECT_EQ(ReadFile(dir / "out.txt"), "theirs\n");
  EXPECT_EQ(ReadFile(err), "varnel-cli: out.txt: changed meanwhile by another program; left as it is\n");
  EXPECT_EQ(dir.List(), (std::set<std::string>{"out.txt", "err"}));
}

}  // namespace
}  // namespace varnel
