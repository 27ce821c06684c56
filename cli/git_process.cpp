#include "cli/git_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

extern char** environ;

namespace varnel::cli {

namespace {

// What git's environment must not carry in from ours: where a repository
// is, which git finds itself from the work tree's top (a hook's GIT_DIR
// or GIT_INDEX_FILE names the repository that runs it, not the file's).
constexpr std::string_view kDropped[] = {
    "GIT_DIR=",          "GIT_WORK_TREE=",    "GIT_INDEX_FILE=",       "GIT_COMMON_DIR=",
    "GIT_OBJECT_DIRECTORY=", "GIT_ALTERNATE_OBJECT_DIRECTORIES=", "GIT_PREFIX=", "GIT_CEILING_DIRECTORIES=",
    "GIT_FLUSH=",        "GIT_TERMINAL_PROMPT=", "GIT_OPTIONAL_LOCKS=", "GIT_PAGER=", "PAGER=",
};

std::string Reason(int error) { return std::strerror(error != 0 ? error : EIO); }

// Pointers to each string's text, ended by a null, as exec wants them.
std::vector<char*> PointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& t : texts) pointers.push_back(t.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The settings in front let no configuration start a program.
std::vector<std::string> GitArguments(const std::string& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"git",      "-c", "core.fsmonitor=false", "-c", "core.hooksPath=/dev/null",
                                   "--no-pager", "-C", dir};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// Ours without what names a repository or a pager.
std::vector<std::string> GitEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const bool dropped = std::any_of(std::begin(kDropped), std::end(kDropped),
                                     [&](std::string_view d) { return entry.starts_with(d); });
    if (!dropped) env.emplace_back(entry);
  }
  // Its answers come in full buffers, the last at the end of its input:
  // a flush a name would cost a wake-up of both sides a file.
  env.insert(env.end(), {"GIT_FLUSH=0", "GIT_TERMINAL_PROMPT=0", "GIT_OPTIONAL_LOCKS=0"});
  return env;
}

// Starts git on the descriptors given for its standard input and output
// (one) and its standard error, with no signal blocked or ignored; 0 or
// the error.
int SpawnOn(int io, int err, std::vector<std::string> argv_text, std::vector<std::string> env_text, pid_t* pid) {
  std::vector<char*> argv = PointersTo(argv_text);
  std::vector<char*> envp = PointersTo(env_text);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_adddup2(&actions, io, 0);
  posix_spawn_file_actions_adddup2(&actions, io, 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  const int spawned = ::posix_spawnp(pid, "git", &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return spawned;
}

}  // namespace

GitChild::~GitChild() {
  if (pid >= 0) Finish();
}

int GitChild::Finish() {
  io.reset();
  if (pid < 0) return -1;
  // What it says last is read before it may wait for room to say it.
  Drain();
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  pid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void GitChild::Drain() {
  char buffer[4096];
  for (ssize_t got; err.valid() && ((got = ::read(err.get(), buffer, sizeof buffer)) != 0);) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    Keep(buffer, static_cast<size_t>(got));
  }
  err.reset();
}

void GitChild::Keep(const char* p, size_t n) {
  if (err_text.size() < 4096) err_text.append(p, std::min(n, 4096 - err_text.size()));
}

bool SpawnGit(const std::string& dir, const std::vector<std::string>& args, GitChild* child, std::string* error) {
  int io[2];
  int err[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, io) != 0) {
    *error = "cannot run git: " + Reason(errno);
    return false;
  }
  UniqueFd ours(io[0]), theirs(io[1]);
  if (::pipe2(err, O_CLOEXEC) != 0) {
    *error = "cannot run git: " + Reason(errno);
    return false;
  }
  UniqueFd err_ours(err[0]), err_theirs(err[1]);
  pid_t pid = -1;
  const int spawned = SpawnOn(theirs.get(), err_theirs.get(), GitArguments(dir, args), GitEnvironment(), &pid);
  if (spawned != 0) {
    *error = "cannot run git: " + Reason(spawned);
    return false;
  }
  child->pid = pid;
  child->io = std::move(ours);
  child->err = std::move(err_ours);
  return true;
}

bool RunGitToEnd(const std::string& dir, const std::vector<std::string>& args, std::string* out, int* status,
                 std::string* said, size_t keep_at_most) {
  GitChild child;
  if (!SpawnGit(dir, args, &child, said)) return false;
  ::shutdown(child.io.get(), SHUT_WR);
  char buffer[65536];
  for (ssize_t got; (got = ::read(child.io.get(), buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    if (out->size() < keep_at_most) out->append(buffer, std::min(static_cast<size_t>(got), keep_at_most - out->size()));
  }
  *status = child.Finish();
  *said = GitFirstLine(child.err_text);
  return true;
}

std::string GitFirstLine(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  if (line.starts_with("fatal: ")) line.erase(0, 7);
  if (line.starts_with("error: ")) line.erase(0, 7);
  return line;
}

}  // namespace varnel::cli
