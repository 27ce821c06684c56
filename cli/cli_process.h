#ifndef VARNEL_CLI_CLI_PROCESS_H_
#define VARNEL_CLI_CLI_PROCESS_H_

// Runs the built varnel-cli as a child process with its input, output and
// error captured.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_test_util.h"

extern char** environ;

namespace varnel::cli::testing {

struct Outcome {
  int status = -1;  // exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
};

struct RunSetup {
  std::optional<std::string> input;  // fed through a pipe; none: /dev/null
  std::string cwd;                   // empty: ours
  bool stderr_terminal = false;      // standard error on a pseudo terminal
  // Feeds the pipe in place of `input`, knowing the program's pid.
  std::function<void(pid_t, int)> feed;
};

inline RunSetup Fed(std::string input) {
  RunSetup setup;
  setup.input = std::move(input);
  return setup;
}
inline RunSetup In(std::string cwd) {
  RunSetup setup;
  setup.cwd = std::move(cwd);
  return setup;
}
inline RunSetup OnTerminal() {
  RunSetup setup;
  setup.stderr_terminal = true;
  return setup;
}

inline std::string ReadAll(int fd) {
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      text.append(buffer, got);
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      return text;  // end, or EIO once a terminal's other side is gone
    }
  }
}

// Runs argv, with the output of each side collected in a file.
inline Outcome RunArgv(const std::vector<std::string>& argv, const RunSetup& setup = {}) {
  Outcome outcome;
  TempDir capture;
  int out_fd = ::open((capture / "out").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  int err_fd = -1;
  int terminal = -1;
  if (setup.stderr_terminal) {
    terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0) {
      if (terminal >= 0) ::close(terminal);
      ::close(out_fd);
      return outcome;  // status -1: no pseudo terminal here
    }
    err_fd = ::open(::ptsname(terminal), O_RDWR | O_NOCTTY);
  } else {
    err_fd = ::open((capture / "err").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  }
  int in_pipe[2] = {-1, -1};
  if (setup.input || setup.feed) {
    if (::pipe(in_pipe) != 0) return outcome;
  } else {
    in_pipe[0] = ::open("/dev/null", O_RDONLY);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  if (in_pipe[1] >= 0) posix_spawn_file_actions_addclose(&actions, in_pipe[1]);
  if (terminal >= 0) posix_spawn_file_actions_addclose(&actions, terminal);
  if (!setup.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, setup.cwd.c_str());
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // We write to pipes the program may have closed; it gets the default.
  ::signal(SIGPIPE, SIG_IGN);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid;
  int spawned = ::posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(in_pipe[0]);
  ::close(err_fd);

  // Fed while the program runs: a pipe holds far less than it converts.
  std::thread feeder;
  if (setup.feed) {
    feeder = std::thread([&setup, pid, fd = in_pipe[1]] {
      setup.feed(pid, fd);
      ::close(fd);
    });
  } else if (setup.input) {
    feeder = std::thread([fd = in_pipe[1], &input = *setup.input] {
      size_t at = 0;
      while (at < input.size()) {
        ssize_t put = ::write(fd, input.data() + at, input.size() - at);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;  // the program stopped reading
        at += put;
      }
      ::close(fd);
    });
  }
  std::string terminal_text;
  if (terminal >= 0) terminal_text = ReadAll(terminal);  // until the program exits
  if (spawned == 0) {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  if (feeder.joinable()) feeder.join();
  ::lseek(out_fd, 0, SEEK_SET);
  outcome.out = ReadAll(out_fd);
  ::close(out_fd);
  if (terminal >= 0) {
    outcome.err = terminal_text;
    ::close(terminal);
  } else {
    outcome.err = capture.Read("err");
  }
  return outcome;
}

inline Outcome RunCli(std::vector<std::string> args, const RunSetup& setup = {}) {
  args.insert(args.begin(), VARNEL_CLI_PATH);
  return RunArgv(args, setup);
}

}  // namespace varnel::cli::testing

#endif  // VARNEL_CLI_CLI_PROCESS_H_
