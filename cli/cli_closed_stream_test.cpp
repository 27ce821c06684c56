// varnel-cli where another program or the shell set the scene: a standard
// descriptor closed at start (`>&-`), a destination replaced meanwhile.

#include <fcntl.h>
#include <spawn.h>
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

#include "testing/test_files.h"

extern char** environ;

namespace varnel {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Starts varnel-cli with args in dir; actions sets up its descriptors.
pid_t Start(const std::string& dir, std::vector<std::string> args,
            const std::function<void(posix_spawn_file_actions_t*)>& actions_for) {
  args.insert(args.begin(), VARNEL_CLI_PATH);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  actions_for(&actions);
  pid_t pid = -1;
  int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

// Its exit status, or 128 plus the signal that ended it.
int Wait(pid_t pid) {
  if (pid < 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs varnel-cli with args in dir, with the descriptor closed.
int RunWithClosed(int closed, const std::string& dir, const std::vector<std::string>& args) {
  return Wait(Start(dir, args, [closed](posix_spawn_file_actions_t* actions) {
    posix_spawn_file_actions_addclose(actions, closed);
  }));
}

// True once process pid holds a file without a name (its unfinished
// destination) open; waits up to ten seconds.
bool WaitForUnnamedFile(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  while (std::chrono::steady_clock::now() < deadline) {
    if (DIR* dir = ::opendir(fds.c_str())) {
      bool found = false;
      while (dirent* entry = ::readdir(dir)) {
        char target[4096];
        ssize_t n = ::readlink((fds + "/" + entry->d_name).c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<size_t>(n)).ends_with(" (deleted)")) found = true;
      }
      ::closedir(dir);
      if (found) return true;
    }
    ::usleep(2000);
  }
  return false;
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
  ASSERT_EQ(::pipe(in), 0);
  const std::string err = dir / "err";
  pid_t pid = Start(dir.path(), {"format", "--force", "-o", "out.txt", "-"}, [&](posix_spawn_file_actions_t* actions) {
    posix_spawn_file_actions_adddup2(actions, in[0], 0);
    posix_spawn_file_actions_addclose(actions, in[1]);
    posix_spawn_file_actions_addopen(actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  });
  ::close(in[0]);
  ASSERT_EQ(::write(in[1], "a\r\n", 3), 3);
  const bool under_way = WaitForUnnamedFile(pid);
  EXPECT_EQ(std::rename((dir / "theirs.txt").c_str(), (dir / "out.txt").c_str()), 0);
  ::close(in[1]);
  EXPECT_EQ(Wait(pid), 1);
  ASSERT_TRUE(under_way);
  EXPECT_EQ(ReadFile(dir / "out.txt"), "theirs\n");
  EXPECT_EQ(ReadFile(err), "varnel-cli: out.txt: changed meanwhile by another program; left as it is\n");
  EXPECT_EQ(dir.List(), (std::set<std::string>{"out.txt", "err"}));
}

}  // namespace
}  // namespace varnel
