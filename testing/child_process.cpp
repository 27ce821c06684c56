/*
 * Runs programs and function bodies in forked children for tests and collects their exit status
 * and output. Every fork that ends in exec passes through Spawn, which applies a ChildSetup and
 * wires the standard descriptors; RunProgram then reads to the end and waits, while StartProgram
 * hands back a pid for WaitProgram to reap later. The StartInChild family forks without exec, so
 * the body runs on a copy of this process. The last functions poll a running child, through /proc
 * where they look at its open files.
 */
#include "testing/child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <filesystem>
#include <thread>
#include <utility>

namespace varnel::testing {

namespace {

// Blocks until every copy of the writing end is closed, so the caller must close its own copy
// first.
std::string ReadAll(int fd) {
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      text.append(buffer, static_cast<size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      return text;  // end, or EIO once a terminal's other side is gone
    }
  }
}

// The standard descriptors the child gets: -1 leaves one closed.
struct Streams {
  int in = -1;
  int out = -1;
  int err = -1;
};

// Forks and runs argv with streams; in the child only async-signal-safe
// calls until exec.
pid_t Spawn(const std::vector<std::string>& argv, const ChildSetup& setup, Streams streams,
            const std::vector<int>& close_in_child) {
  // The copies and pointer arrays are built before the fork, because allocating in the child could
  // hang on a lock that another thread held at that moment.
  std::vector<std::string> args = argv;
  std::vector<char*> pointers;
  for (std::string& arg : args) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  std::vector<std::string> env = setup.environment.value_or(std::vector<std::string>{});
  std::vector<char*> env_pointers;
  for (std::string& entry : env) env_pointers.push_back(entry.data());
  env_pointers.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  sigset_t none;
  // A blocked mask and ignored signals survive exec, so both are reset here; otherwise the program
  // would inherit the SIGPIPE setting of RunProgram.
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXCPU, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF})
    ::signal(s, SIG_DFL);
  ::signal(SIGXFSZ, SIG_IGN);
  for (int s : setup.ignored) ::signal(s, SIG_IGN);
  for (int fd : close_in_child) ::close(fd);
  // SIGXFSZ is ignored above, so a write past this limit fails with EFBIG instead of killing the
  // program.
  if (setup.file_size_limit != RLIM_INFINITY) {
    struct rlimit limit = {setup.file_size_limit, setup.file_size_limit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(124);
  }
  // Each failed step of the setup has its own exit status: 123 directory, 124 limits, 125 user,
  // 126 descriptors, 127 exec.
  if (!setup.cwd.empty() && ::chdir(setup.cwd.c_str()) != 0) ::_exit(123);
  // The user id goes last, since giving it up also takes away the right to change the groups. Zero
  // means no switch.
  if (setup.uid != 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(setup.uid, setup.uid, setup.uid) != 0 ||
                         ::setresuid(setup.uid, setup.uid, setup.uid) != 0))
    ::_exit(125);
  if (setup.process_limit != RLIM_INFINITY) {
    struct rlimit limit = {setup.process_limit, setup.process_limit};
    if (::setrlimit(RLIMIT_NPROC, &limit) != 0) ::_exit(124);
  }
  // Moved above the standard numbers first, so that no dup2 below undoes
  // another.
  int moved[3] = {streams.in, streams.out, streams.err};
  // With out on 0 and in on 5, a direct dup2(5, 0) would overwrite the source of out. The copies
  // close at exec, while the targets of dup2 stay open.
  for (int& fd : moved)
    if (fd >= 0 && (fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3)) < 0) ::_exit(126);
  for (int target = 0; target < 3; ++target) {
    bool closed = moved[target] < 0;
    for (int c : setup.closed) closed = closed || c == target;
    if (closed) {
      ::close(target);
    } else if (::dup2(moved[target], target) < 0) {
      ::_exit(126);
    }
  }
  for (int c : setup.closed)
    if (c >= 3) ::close(c);
  // An environment that is set but empty gives the program no variables; an unset one passes on
  // ours. Neither call searches PATH, so argv[0] must be a path.
  if (setup.environment) {
    ::execve(pointers[0], pointers.data(), env_pointers.data());
  } else {
    ::execv(pointers[0], pointers.data());
  }
  ::_exit(127);
}

int OpenNull(int flags) { return ::open("/dev/null", flags | O_CLOEXEC); }

}  // namespace

ChildSetup Fed(std::string input) {
  ChildSetup setup;
  setup.input = std::move(input);
  return setup;
}

ChildSetup In(std::string cwd) {
  ChildSetup setup;
  setup.cwd = std::move(cwd);
  return setup;
}

ChildSetup OnTerminal() {
  ChildSetup setup;
  setup.stderr_terminal = true;
  return setup;
}

// The child's output, its errors and its input are each served at the same time, because a full
// pipe on one of them would otherwise stall both sides.
ChildOutcome RunProgram(const std::vector<std::string>& argv, const ChildSetup& setup) {
  ChildOutcome outcome;
  int out[2], err[2] = {-1, -1};
  if (::pipe2(out, O_CLOEXEC) != 0) return outcome;
  int terminal = -1;
  Streams streams;
  streams.out = out[1];
  if (setup.stderr_terminal) {
    terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0) {
      if (terminal >= 0) ::close(terminal);
      ::close(out[0]);
      ::close(out[1]);
      return outcome;  // status -1: no pseudo terminal here
    }
    streams.err = ::open(::ptsname(terminal), O_RDWR | O_NOCTTY | O_CLOEXEC);
  } else if (::pipe2(err, O_CLOEXEC) == 0) {
    streams.err = err[1];
  }
  int in[2] = {-1, -1};
  // Even an empty input counts as fed: the program gets a pipe that ends at once.
  const bool fed = setup.input || setup.feed;
  if (fed) {
    if (::pipe2(in, O_CLOEXEC) != 0) return outcome;
    streams.in = in[0];
  } else {
    streams.in = setup.stdin_fd >= 0 ? setup.stdin_fd : OpenNull(O_RDONLY);
  }
  // We write to pipes the program may have closed; it gets the default.
  ::signal(SIGPIPE, SIG_IGN);
  const pid_t pid = Spawn(argv, setup, streams, {});
  ::close(out[1]);
  // While our copy stays open the reader of the errors would never see the end.
  if (streams.err >= 0) ::close(streams.err);
  if (fed) ::close(in[0]);
  // A descriptor passed in as stdin_fd still belongs to the caller.
  if (!fed && setup.stdin_fd < 0) ::close(streams.in);

  std::thread feeder;
  if (fed && pid > 0) {
    // Holds setup by reference, which works because the thread is joined before the return. It
    // closes fd itself, so setup.feed must leave it open.
    feeder = std::thread([&setup, pid, fd = in[1]] {
      if (setup.feed) {
        setup.feed(pid, fd);
      } else {
        const std::string& input = *setup.input;
        for (size_t at = 0; at < input.size();) {
          ssize_t put = ::write(fd, input.data() + at, input.size() - at);
          if (put < 0 && errno == EINTR) continue;
          if (put <= 0) break;  // the program stopped reading
          at += static_cast<size_t>(put);
        }
      }
      ::close(fd);
    });
  } else if (fed) {
    ::close(in[1]);
  }
  // A terminal is read until the program and its children are gone.
  std::thread err_reader;
  if (const int from = terminal >= 0 ? terminal : err[0]; from >= 0)
    err_reader = std::thread([&outcome, from] { outcome.err = ReadAll(from); });
  // Read before waiting: a program with more output than the pipe holds would block in write and
  // never exit.
  outcome.out = ReadAll(out[0]);
  if (pid > 0) outcome.status = WaitProgram(pid);
  if (err_reader.joinable()) err_reader.join();
  if (feeder.joinable()) feeder.join();
  ::close(out[0]);
  if (err[0] >= 0) ::close(err[0]);
  if (terminal >= 0) ::close(terminal);
  return outcome;
}

// Does not wait, so the caller has to reap the pid. Descriptors opened here are closed again after
// the fork; stdin_fd and err_fd are left open.
pid_t StartProgram(const std::vector<std::string>& argv, const ChildSetup& setup) {
  Streams streams;
  streams.in = setup.stdin_fd >= 0 ? setup.stdin_fd : OpenNull(O_RDONLY);
  streams.out = setup.out_path.empty()
                    ? OpenNull(O_WRONLY)
                    : ::open(setup.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  streams.err = setup.err_fd >= 0 ? setup.err_fd
                : setup.err_path.empty()
                    ? OpenNull(O_WRONLY)
                    : ::open(setup.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const pid_t pid = Spawn(argv, setup, streams, {});
  if (setup.stdin_fd < 0 && streams.in >= 0) ::close(streams.in);
  if (streams.out >= 0) ::close(streams.out);
  if (setup.err_fd < 0 && streams.err >= 0) ::close(streams.err);
  return pid;
}

// Death by a signal gives 128 plus its number, so SIGTERM (15) gives 143. A negative pid from a
// failed fork gives -1.
int WaitProgram(pid_t pid) {
  if (pid < 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

ChildOutcome RunShell(const std::string& script, const ChildSetup& setup) {
  return RunProgram({"/bin/sh", "-c", script}, setup);
}

// _exit skips the exit handlers and stream buffers copied from the parent. Only the low byte
// counts: a result of 256 becomes 0.
pid_t StartInChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body() & 0xff);
  return pid;
}

pid_t StartInChildUntilReady(const std::function<int(const std::function<void()>& ready)>& body) {
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) return -1;
  const pid_t pid = StartInChild([&] {
    ::close(ready[0]);
    return body([&] { [[maybe_unused]] const ssize_t said = ::write(ready[1], "r", 1); });
  });
  ::close(ready[1]);
  char byte = 0;
  // One byte means ready. If the child ends without calling ready, its end of the pipe closes and
  // read returns 0.
  ssize_t got;
  while ((got = ::read(ready[0], &byte, 1)) < 0 && errno == EINTR) {
  }
  ::close(ready[0]);
  // The child is reaped here, since the caller gets no pid to wait for.
  if (pid > 0 && got != 1) {
    WaitProgram(pid);
    return -1;
  }
  return pid;
}

int RunInChild(const std::function<int()>& body) { return WaitProgram(StartInChild(body)); }

bool WaitFor(const std::function<bool()>& pred) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The condition is tested before the clock, so it runs at least once.
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Gives the size of the first match, or -1 when there is none. The links hold absolute paths, so
// dir must be absolute and without a trailing slash.
long UnfinishedSize(pid_t pid, const std::string& dir) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
    char target[PATH_MAX];
    ssize_t length = ::readlink(entry.path().c_str(), target, sizeof target - 1);
    if (length <= 0) continue;
    const std::string file(target, static_cast<size_t>(length));
    // The added slash keeps "/tmp/a" from matching "/tmp/ab/x".
    if (file.rfind(dir + "/", 0) != 0) continue;
    // Linux appends " (deleted)" to the link of an open file that has no name any more.
    if (file.find(" (deleted)") == std::string::npos && file.find(".varnel-") == std::string::npos) continue;
    struct stat info;
    // Going through the /proc entry reaches the open file itself, even after its name is gone.
    if (::stat(entry.path().c_str(), &info) == 0 && S_ISREG(info.st_mode)) return static_cast<long>(info.st_size);
  }
  return -1;
}

// With bytes 0 this waits for the file to exist at all, since -1 is still too small.
bool WaitForUnfinished(pid_t pid, const std::string& dir, long bytes) {
  return WaitFor([&] { return UnfinishedSize(pid, dir) >= bytes; });
}

}  // namespace varnel::testing
