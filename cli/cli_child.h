#ifndef VARNEL_CLI_CLI_CHILD_H_
#define VARNEL_CLI_CLI_CHILD_H_

// Starts the built varnel-cli as a child that a test acts on while it runs:
// under a file size limit, as another user, with signals ignored, and sends
// it signals or cuts its source meanwhile, or under a process limit.

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace varnel::cli::testing {

// How the child runs.
struct Child {
  rlim_t file_size_limit = RLIM_INFINITY;
  uid_t uid = 0;                     // run as this user when not 0 (root only)
  std::string input = "/dev/null";   // opened as standard input
  std::string output = "/dev/null";  // opened (made) as standard output
  std::vector<int> ignored;          // signals it starts with ignored
  // RLIMIT_NPROC, set after becoming uid: root ignores it, and a limit the
  // user is over at that moment would fail the exec.
  rlim_t process_limit = RLIM_INFINITY;
};

// Starts varnel-cli with args; standard output goes to child.output,
// standard error to err_path, or to the descriptor err_fd when err_path is
// empty (a pipe, which no file size limit stops). The pid, or -1.
inline pid_t Start(const std::vector<std::string>& args, const std::string& err_path, const Child& child = {},
                   int err_fd = -1) {
  std::vector<std::string> argv = {VARNEL_CLI_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  // The child: only async-signal-safe calls until exec.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXCPU, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF})
    ::signal(s, SIG_DFL);
  ::signal(SIGXFSZ, SIG_IGN);
  for (int s : child.ignored) ::signal(s, SIG_IGN);
  struct rlimit limit = {child.file_size_limit, child.file_size_limit};
  if (child.file_size_limit != RLIM_INFINITY) ::setrlimit(RLIMIT_FSIZE, &limit);
  int in = ::open(child.input.c_str(), O_RDONLY);
  int out = ::open(child.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int err = err_path.empty() ? err_fd : ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (in < 0 || out < 0 || err < 0) ::_exit(126);
  if (child.uid != 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(child.uid, child.uid, child.uid) != 0 ||
                         ::setresuid(child.uid, child.uid, child.uid) != 0))
    ::_exit(125);
  struct rlimit processes = {child.process_limit, child.process_limit};
  if (child.process_limit != RLIM_INFINITY && ::setrlimit(RLIMIT_NPROC, &processes) != 0) ::_exit(124);
  ::dup2(in, 0);
  ::dup2(out, 1);
  ::dup2(err, 2);
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  ::execv(pointers[0], pointers.data());
  ::_exit(127);
}

// Exit status, or 128 + the signal that ended it.
inline int Wait(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs varnel-cli to its end: the exit status and what it said on
// standard error.
inline std::pair<int, std::string> RunChild(const std::vector<std::string>& args, const Child& child = {}) {
  int err[2];
  if (::pipe2(err, O_CLOEXEC) != 0) return {-1, ""};
  pid_t pid = Start(args, "", child, err[1]);
  ::close(err[1]);
  std::string said;
  char buffer[4096];
  for (ssize_t got; (got = ::read(err[0], buffer, sizeof buffer)) != 0;) {
    if (got > 0) said.append(buffer, static_cast<size_t>(got));
    else if (errno != EINTR) break;
  }
  ::close(err[0]);
  return {pid > 0 ? Wait(pid) : -1, said};
}

// Waits up to thirty seconds for pred, looking every millisecond.
inline bool WaitFor(const std::function<bool()>& pred) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace varnel::cli::testing

#endif  // VARNEL_CLI_CLI_CHILD_H_
