#include "cli/git_attributes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "commands/unique_fd.h"

extern char** environ;

namespace varnel::cli {

namespace {

// The attributes asked of git, in the order it answers them.
constexpr const char* kAsked[] = {"text", "eol", "crlf", "working-tree-encoding"};
constexpr size_t kAskedCount = sizeof kAsked / sizeof kAsked[0];

// What git's environment must not carry in from ours: where a repository
// is, which git finds itself from the work tree's top (a hook's GIT_DIR
// or GIT_INDEX_FILE names the repository that runs it, not the file's).
constexpr std::string_view kDropped[] = {
    "GIT_DIR=",          "GIT_WORK_TREE=",    "GIT_INDEX_FILE=",       "GIT_COMMON_DIR=",
    "GIT_OBJECT_DIRECTORY=", "GIT_ALTERNATE_OBJECT_DIRECTORIES=", "GIT_PREFIX=", "GIT_CEILING_DIRECTORIES=",
    "GIT_FLUSH=",        "GIT_TERMINAL_PROMPT=", "GIT_OPTIONAL_LOCKS=", "GIT_PAGER=", "PAGER=",
};

std::string Reason(int error) { return std::strerror(error != 0 ? error : EIO); }

// git's own message, without its "fatal: " and past its first line.
std::string FirstLine(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  if (line.starts_with("fatal: ")) line.erase(0, 7);
  if (line.starts_with("error: ")) line.erase(0, 7);
  return line;
}

bool Lower(const std::string& value, const char* word) { return ::strcasecmp(value.c_str(), word) == 0; }

// A running git: its standard input and output on one socket (a write to
// a git that is gone fails instead of raising SIGPIPE), its standard
// error on a pipe.
struct Child {
  pid_t pid = -1;
  UniqueFd io;
  UniqueFd err;
  std::string err_text;  // what it said on standard error, the first few KiB

  // Closes its input and waits for it; its exit status, or -1.
  int Finish() {
    io.reset();
    if (pid < 0) return -1;
    // What it says last is read before it may wait for room to say it.
    Drain();
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Reads its standard error to the end.
  void Drain() {
    char buffer[4096];
    for (ssize_t got; err.valid() && ((got = ::read(err.get(), buffer, sizeof buffer)) != 0);) {
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) break;
      Keep(buffer, static_cast<size_t>(got));
    }
    err.reset();
  }
  void Keep(const char* p, size_t n) {
    if (err_text.size() < 4096) err_text.append(p, std::min(n, 4096 - err_text.size()));
  }
  ~Child() {
    if (pid >= 0) Finish();
  }
};

// Starts git with args in the work tree top. The settings in front let
// no configuration start a program: no fsmonitor, no hooks, no pager; the
// child starts with no signal blocked or ignored, whatever thread starts it.
bool Spawn(const std::string& top, const std::vector<std::string>& args, Child* child, std::string* error) {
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

  std::vector<std::string> argv_text = {"git",      "-c", "core.fsmonitor=false", "-c", "core.hooksPath=/dev/null",
                                        "--no-pager", "-C", top};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_text;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    bool dropped = false;
    for (std::string_view d : kDropped) dropped = dropped || entry.starts_with(d);
    if (!dropped) env_text.emplace_back(entry);
  }
  env_text.insert(env_text.end(), {"GIT_FLUSH=1", "GIT_TERMINAL_PROMPT=0", "GIT_OPTIONAL_LOCKS=0"});
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_adddup2(&actions, theirs.get(), 0);
  posix_spawn_file_actions_adddup2(&actions, theirs.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, err_theirs.get(), 2);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, "git", &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (spawned != 0) {
    *error = "cannot run git: " + Reason(spawned);
    return false;
  }
  child->pid = pid;
  child->io = std::move(ours);
  child->err = std::move(err_ours);
  return true;
}

// Runs git to its end with no input; its standard output and exit status.
bool RunToEnd(const std::string& top, const std::vector<std::string>& args, std::string* out, int* status,
              std::string* error) {
  Child child;
  if (!Spawn(top, args, &child, error)) return false;
  ::shutdown(child.io.get(), SHUT_WR);
  char buffer[4096];
  for (ssize_t got; (got = ::read(child.io.get(), buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    if (out->size() < (size_t{1} << 20)) out->append(buffer, static_cast<size_t>(got));
  }
  *status = child.Finish();
  if (*status != 0 && *status != 1) {
    *error = child.err_text.empty() ? "git config failed" : "git: " + FirstLine(child.err_text);
    return false;
  }
  return true;
}

// The boolean as git reads it, or empty where git would not take it.
std::string GitBool(const std::string& value, bool present) {
  if (!present) return "true";  // a key without a value
  if (Lower(value, "true") || Lower(value, "yes") || Lower(value, "on")) return "true";
  if (value.empty() || Lower(value, "false") || Lower(value, "no") || Lower(value, "off")) return "false";
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(value.c_str(), &end, 10);
  if (end != value.c_str() && *end == '\0' && errno == 0) return n != 0 ? "true" : "false";
  return {};
}

}  // namespace

GitLineEnds ResolveGitLineEnds(const GitAttributeValues& v, const GitLineEndConfig& config) {
  // What text (or, where text says nothing git knows, the old crlf) asks.
  enum class Action { kUndefined, kBinary, kText, kTextInput, kTextCrlf, kAuto, kAutoInput, kAutoCrlf };
  auto action_of = [](const std::string& value) {
    if (value == "set") return Action::kText;
    if (value == "unset") return Action::kBinary;
    if (value == "input") return Action::kTextInput;
    if (value == "auto") return Action::kAuto;
    return Action::kUndefined;
  };
  GitLineEnds ends;
  std::string rule;
  auto word = [](const char* name, const std::string& value) {
    return value == "set" ? std::string(name) : value == "unset" ? "-" + std::string(name) : name + ("=" + value);
  };
  Action action = action_of(v.text);
  if (action != Action::kUndefined) {
    rule = word("text", v.text);
  } else {
    action = action_of(v.crlf);
    if (action != Action::kUndefined) rule = word("crlf", v.crlf);
  }
  if (action != Action::kBinary) {
    const bool lf = v.eol == "lf";
    const bool crlf = v.eol == "crlf";
    if (lf || crlf) rule += (rule.empty() ? "" : " ") + word("eol", v.eol);
    if (action == Action::kAuto && lf) {
      action = Action::kAutoInput;
    } else if (action == Action::kAuto && crlf) {
      action = Action::kAutoCrlf;
    } else if (lf) {
      action = Action::kTextInput;
    } else if (crlf) {
      action = Action::kTextCrlf;
    }
  }
  // Where the attributes leave the checkout's line end open: core.autocrlf,
  // then core.eol (native: LF).
  const bool eol_is_crlf = config.autocrlf == "true" || (config.autocrlf != "input" && Lower(config.eol, "crlf"));
  ends.decided = action != Action::kUndefined;
  if (action == Action::kUndefined && config.autocrlf != "false") {
    action = config.autocrlf == "true" ? Action::kAutoCrlf : Action::kAutoInput;
    rule = "core.autocrlf=" + config.autocrlf;
    ends.decided = true;
  }
  switch (action) {
    case Action::kUndefined:
    case Action::kBinary: ends.kind = GitLineEnds::Kind::kLeave; break;
    case Action::kText: ends.kind = GitLineEnds::Kind::kText; ends.crlf = eol_is_crlf; break;
    case Action::kTextInput: ends.kind = GitLineEnds::Kind::kText; break;
    case Action::kTextCrlf: ends.kind = GitLineEnds::Kind::kText; ends.crlf = true; break;
    case Action::kAuto: ends.kind = GitLineEnds::Kind::kAuto; ends.crlf = eol_is_crlf; break;
    case Action::kAutoInput: ends.kind = GitLineEnds::Kind::kAuto; break;
    case Action::kAutoCrlf: ends.kind = GitLineEnds::Kind::kAuto; ends.crlf = true; break;
  }
  ends.rule = rule.empty() ? "no line-end attribute" : rule;
  if (v.encoding != "unspecified" && v.encoding != "set" && v.encoding != "unset") ends.encoding = v.encoding;
  return ends;
}

// One work tree: its check-attr, running from the first question to the
// end of the run, and its line-end configuration.
class GitAttributeReader::Repository {
 public:
  explicit Repository(std::string top) : top_(std::move(top)) {
    if (!Spawn(top_, {"check-attr", "--stdin", "-z", kAsked[0], kAsked[1], kAsked[2], kAsked[3]}, &child_, &error_))
      return;
    std::string out;
    int status = 0;
    if (!RunToEnd(top_, {"config", "-z", "--get-regexp", "^core\\.(autocrlf|eol)$"}, &out, &status, &error_)) return;
    // "key LF value NUL" each, the last one of a key winning.
    for (size_t at = 0; at < out.size();) {
      const size_t end = out.find('\0', at);
      const std::string entry = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
      at = end == std::string::npos ? out.size() : end + 1;
      const size_t nl = entry.find('\n');
      const std::string key = entry.substr(0, nl);
      const std::string value = nl == std::string::npos ? std::string() : entry.substr(nl + 1);
      if (Lower(key, "core.autocrlf")) {
        config_.autocrlf = Lower(value, "input") ? "input" : GitBool(value, nl != std::string::npos);
        if (config_.autocrlf.empty()) error_ = "git: bad boolean config value '" + value + "' for 'core.autocrlf'";
      } else if (Lower(key, "core.eol")) {
        config_.eol = value;
      }
    }
  }

  // The values for these paths (relative to the top), or false with the
  // error that every file of this work tree gets.
  bool Ask(const std::vector<std::string>& paths, std::vector<GitAttributeValues>* values, std::string* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (error_.empty() && !Exchange(paths, values)) {
      const int status = child_.Finish();
      error_ = !child_.err_text.empty() ? "git: " + FirstLine(child_.err_text)
                                        : "git check-attr ended" + (status > 0 ? " with status " + std::to_string(status)
                                                                               : std::string());
    }
    *error = error_;
    return error_.empty();
  }

  const GitLineEndConfig& config() const { return config_; }

 private:
  // Writes the paths and reads their answers at once, so that neither
  // side waits for the other to make room.
  bool Exchange(const std::vector<std::string>& paths, std::vector<GitAttributeValues>* values) {
    std::string input;
    for (const std::string& p : paths) input.append(p).push_back('\0');
    const size_t wanted = paths.size() * kAskedCount * 3;
    values->assign(paths.size(), {});
    size_t written = 0, fields = 0;
    std::string field;  // the one being read
    std::string attribute;
    char buffer[16384];
    while (fields < wanted) {
      struct pollfd fds[2] = {{child_.io.get(), static_cast<short>(POLLIN | (written < input.size() ? POLLOUT : 0)), 0},
                              {child_.err.get(), POLLIN, 0}};
      if (::poll(fds, child_.err.valid() ? 2 : 1, -1) < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (fds[1].revents != 0 && child_.err.valid()) {
        const ssize_t got = ::read(child_.err.get(), buffer, sizeof buffer);
        if (got > 0) child_.Keep(buffer, static_cast<size_t>(got));
        if (got == 0 || (got < 0 && errno != EINTR)) child_.err.reset();
      }
      if ((fds[0].revents & POLLOUT) != 0) {
        const ssize_t sent = ::send(child_.io.get(), input.data() + written, input.size() - written,
                                    MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) written += static_cast<size_t>(sent);
        if (sent < 0 && errno != EAGAIN && errno != EINTR) return false;
      }
      if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        const ssize_t got = ::recv(child_.io.get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (got == 0) return false;  // git is gone
        if (got < 0 && errno != EAGAIN && errno != EINTR) return false;
        for (ssize_t i = 0; i < got; ++i) {
          if (buffer[i] != '\0') {
            field.push_back(buffer[i]);
            continue;
          }
          // path, attribute, value: the attribute names where the value goes.
          const size_t in_path = fields % 3;
          if (in_path == 1) attribute = field;
          if (in_path == 2) {
            GitAttributeValues& v = (*values)[fields / (3 * kAskedCount)];
            if (attribute == "text") v.text = field;
            if (attribute == "eol") v.eol = field;
            if (attribute == "crlf") v.crlf = field;
            if (attribute == "working-tree-encoding") v.encoding = field;
          }
          field.clear();
          ++fields;
        }
      }
    }
    return true;
  }

  const std::string top_;
  std::mutex mutex_;
  Child child_;
  GitLineEndConfig config_;
  std::string error_;
};

GitAttributeReader::GitAttributeReader() = default;
GitAttributeReader::~GitAttributeReader() = default;

std::string GitAttributeReader::TopOf(const std::string& dir) {
  // Under mutex_. The nearest directory up from dir that holds a .git
  // (a repository, or a file naming one, as a linked work tree's or a
  // submodule's does): git starts from there and checks it.
  std::vector<std::string> passed;
  std::string at = dir;
  std::string top;
  for (;;) {
    if (auto known = tops_.find(at); known != tops_.end()) {
      top = known->second;
      break;
    }
    passed.push_back(at);
    struct stat info;
    if (::fstatat(AT_FDCWD, (at == "/" ? std::string("/.git") : at + "/.git").c_str(), &info, AT_SYMLINK_NOFOLLOW) ==
        0) {
      top = at;
      break;
    }
    if (at == "/") break;
    const size_t slash = at.rfind('/');
    at = slash == 0 ? "/" : at.substr(0, slash);
  }
  for (const std::string& p : passed) tops_[p] = top;
  return top;
}

std::vector<GitLineEnds> GitAttributeReader::LookUp(const std::vector<std::string>& paths) {
  std::vector<GitLineEnds> all(paths.size());
  // The files of each work tree asked together, in the order given.
  std::map<Repository*, std::vector<size_t>> asked;
  std::vector<std::string> relative(paths.size());
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < paths.size(); ++i) {
      std::error_code failed;
      const std::filesystem::path full = std::filesystem::absolute(paths[i], failed).lexically_normal();
      if (failed) {
        all[i].error = failed.message();
        continue;
      }
      const std::string top = TopOf(full.parent_path().string());
      if (top.empty()) {
        all[i].error = "not in a git work tree";
        continue;
      }
      relative[i] = full.string().substr(top == "/" ? 1 : top.size() + 1);
      for (std::string_view rest = relative[i]; !rest.empty();) {
        const size_t slash = rest.find('/');
        if (rest.substr(0, slash) == ".git") all[i].error = "inside git's own folder .git, which git never checks out";
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
      }
      if (!all[i].error.empty()) continue;
      std::unique_ptr<Repository>& repository = repositories_[top];
      if (!repository) repository = std::make_unique<Repository>(top);
      asked[repository.get()].push_back(i);
    }
  }
  for (auto& [repository, indices] : asked) {
    std::vector<std::string> names;
    for (size_t i : indices) names.push_back(relative[i]);
    std::vector<GitAttributeValues> values;
    std::string error;
    const bool ok = repository->Ask(names, &values, &error);
    for (size_t k = 0; k < indices.size(); ++k) {
      GitLineEnds& ends = all[indices[k]];
      if (ok) {
        ends = ResolveGitLineEnds(values[k], repository->config());
      } else {
        ends.error = error;
      }
    }
  }
  return all;
}

}  // namespace varnel::cli
