// varnel-cli started with a standard descriptor closed (`>&-`, `<&-`): the
// number stays taken, so no file the program opens later is mistaken for
// standard output.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/test_files.h"

extern char** environ;

namespace varnel {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Runs varnel-cli with args in dir, with the descriptor closed; its exit
// status, or 128 plus the signal that ended it.
int RunWithClosed(int closed, const std::string& dir, std::vector<std::string> args) {
  args.insert(args.begin(), VARNEL_CLI_PATH);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addclose(&actions, closed);
  pid_t pid = -1;
  int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(CliClosedStreamTest, ClosedStandardOutputIsNeverTheSource) {
  struct Case {
    const char* what;
    int closed;
    std::vector<std::string> args;
    int status;  // -1: either
  };
  const Case cases[] = {
      {"standard output by name, replacing", 1, {"format", "--force", "-o", "/dev/stdout", "in.txt"}, -1},
      {"standard output by its number", 1, {"format", "--force", "-o", "/dev/fd/1", "in.txt"}, -1},
      {"standard output as -", 1, {"format", "-o", "-", "in.txt"}, 1},
      {"the other direction, replacing", 1, {"format", "--mac", "--force", "-o", "/dev/stdout", "in.txt"}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFile(dir / "in.txt", "one\r\ntwo\r\n");
    const int status = RunWithClosed(c.closed, dir.path(), c.args);
    if (c.status >= 0) {
      EXPECT_EQ(status, c.status);
    }
    EXPECT_EQ(ReadFile(dir / "in.txt"), "one\r\ntwo\r\n");
    EXPECT_EQ(dir.List(), std::set<std::string>{"in.txt"});
  }
}

}  // namespace
}  // namespace varnel
