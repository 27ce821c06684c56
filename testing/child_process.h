#ifndef VARNEL_TESTING_CHILD_PROCESS_H_
#define VARNEL_TESTING_CHILD_PROCESS_H_

// The one way the tests run a program as a child: its input, output,
// environment and closed descriptors as a test sets them up.

#include <sys/resource.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace varnel::testing {

// How a program the tests run as a child is set up. Whatever is not said
// is /dev/null (standard input, and what StartProgram does with the
// output) or as the test process has it.
struct ChildSetup {
  // Standard input: text fed through a pipe, or a pipe that feed writes
  // itself (knowing the child's pid; closed when feed returns), or the
  // test's descriptor stdin_fd.
  std::optional<std::string> input;
  std::function<void(pid_t pid, int fd)> feed;
  int stdin_fd = -1;
  // Standard error: on a pseudo terminal (RunProgram, which reads it), the
  // file err_path, or the test's descriptor err_fd.
  bool stderr_terminal = false;
  std::string err_path;
  int err_fd = -1;
  // Descriptors left closed, as a shell's `>&-` leaves them (3 and up: a
  // number the program's own opens then take).
  std::vector<int> closed;
  // Standard output of StartProgram: the file out_path; empty: dropped.
  std::string out_path;
  std::string cwd;  // empty: the test's
  // Exactly these NAME=VALUE entries as its environment; unset: the test's.
  std::optional<std::vector<std::string>> environment;
  rlim_t file_size_limit = RLIM_INFINITY;
  uid_t uid = 0;             // run as this user, group the same number (root only); 0: as we are
  // At most this many processes of its user (RLIMIT_NPROC, set after the
  // user is): its threads count too.
  rlim_t process_limit = RLIM_INFINITY;
  std::vector<int> ignored;  // signals it starts with ignored; every other fatal one has its default
};

// The setups most runs need: text fed to standard input, a working
// directory, standard error on a pseudo terminal.
ChildSetup Fed(std::string input);
ChildSetup In(std::string cwd);
ChildSetup OnTerminal();

// What a finished child did: its exit status, or 128 plus the signal that
// ended it (-1 when it could not be run), and its output and error.
struct ChildOutcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs argv (argv[0] a path) to its end, its standard output and error
// collected through pipes, which no file size limit stops.
ChildOutcome RunProgram(const std::vector<std::string>& argv, const ChildSetup& setup = {});

// Runs script through /bin/sh -c to its end, as RunProgram runs a program:
// for the tools a test needs (setfacl, runuser) and for redirections.
ChildOutcome RunShell(const std::string& script, const ChildSetup& setup = {});

// Starts argv for a test to act on while it runs; standard output goes to
// out_path or is dropped. The pid, or -1. input and feed are RunProgram's.
pid_t StartProgram(const std::vector<std::string>& argv, const ChildSetup& setup = {});

// A started child's exit status, or 128 plus the signal that ended it.
int WaitProgram(pid_t pid);

// A forked child of the test itself, for code that must run in a process
// of its own (a limit, a signal, another user): it runs body and leaves
// with body's result (0 to 255) through _exit, so nothing of the test
// framework's runs in it. The pid, or -1; WaitProgram gives its status.
pid_t StartInChild(const std::function<int()>& body);
// The same, for a child the test acts on midway: body calls ready() once
// it has come so far, and only then does this return the pid; -1 when the
// child could not be made or ended before it was ready (it is reaped).
pid_t StartInChildUntilReady(const std::function<int(const std::function<void()>& ready)>& body);
// Runs body in a forked child to its end: its result, or 128 plus the
// signal that ended it; -1 when no child could be made.
int RunInChild(const std::function<int()>& body);

// Waits up to thirty seconds for pred, looking every millisecond: for a
// state, never for a time.
bool WaitFor(const std::function<bool()>& pred);

// The size of the unfinished file that program pid writes in dir, or -1:
// one without a name (made with O_TMPFILE, which /proc shows as removed)
// or a hidden one.
long UnfinishedSize(pid_t pid, const std::string& dir);
// Waits until program pid has an unfinished file of at least bytes in dir:
// a half-written file, waiting to be killed or swapped. False when none
// came.
bool WaitForUnfinished(pid_t pid, const std::string& dir, long bytes = 0);

}  // namespace varnel::testing

#endif  // VARNEL_TESTING_CHILD_PROCESS_H_
