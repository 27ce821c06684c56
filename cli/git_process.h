#ifndef VARNEL_CLI_GIT_PROCESS_H_
#define VARNEL_CLI_GIT_PROCESS_H_

// git run as a child with settings that let no configuration of a
// repository start a program, and with git's refusal of a repository left
// standing: one way to start it for every question varnel-cli asks git.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "destination/unique_fd.h"

namespace varnel::cli {

// A running git: its standard input and output on one socket (a write to
// a git that is gone fails instead of raising SIGPIPE), its standard
// error on a pipe.
struct GitChild {
  pid_t pid = -1;
  UniqueFd io;
  UniqueFd err;
  std::string err_text;  // what it said on standard error, the first few KiB

  GitChild() = default;
  GitChild(const GitChild&) = delete;
  GitChild& operator=(const GitChild&) = delete;
  ~GitChild();

  // Closes its input and waits for it; its exit status, or -1.
  int Finish();
  // Reads its standard error to the end.
  void Drain();
  // Keeps what it said on standard error, up to the first few KiB.
  void Keep(const char* p, size_t n);
};

// Starts git with args in the folder dir: no fsmonitor, no hooks, no
// pager, none of the variables that name a repository from outside, and
// no signal blocked or ignored, whatever thread starts it. False, with
// *error telling why, when it cannot be started.
bool SpawnGit(const std::string& dir, const std::vector<std::string>& args, GitChild* child, std::string* error);

// Runs git with args in the folder dir to its end, with nothing on its
// input: its standard output in *out (what comes past keep_at_most bytes
// read and not kept), its exit status, and in *said the first line git
// said on standard error. False, with *said telling why, when git could
// not be started (not on the machine).
bool RunGitToEnd(const std::string& dir, const std::vector<std::string>& args, std::string* out, int* status,
                 std::string* said, size_t keep_at_most = SIZE_MAX);

// git's own message, without its "fatal: " or "error: " and past its
// first line.
std::string GitFirstLine(const std::string& text);

}  // namespace varnel::cli

#endif  // VARNEL_CLI_GIT_PROCESS_H_
