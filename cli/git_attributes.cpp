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
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "destination/unique_fd.h"
#include "engine/worker_signals.h"

extern char** environ;

namespace varnel::cli {

namespace {

// The attributes asked of git, in the order it answers them.
constexpr const char* kAsked[] = {"text", "eol", "crlf", "working-tree-encoding"};
constexpr size_t kAskedCount = sizeof kAsked / sizeof kAsked[0];
// Names are written to git this many bytes at a time.
constexpr size_t kSendAtOnce = 16384;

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
  // Its answers come in full buffers, the last at the end of its input:
  // a flush a name would cost a wake-up of both sides a file.
  env_text.insert(env_text.end(), {"GIT_FLUSH=0", "GIT_TERMINAL_PROMPT=0", "GIT_OPTIONAL_LOCKS=0"});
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

// One work tree: its check-attr, running from the first name to the end
// of the run, fed as names come and read by a thread of its own, so that
// git answers while the walk goes on and the workers work; and its
// line-end configuration.
class GitAttributeReader::Repository {
 public:
  explicit Repository(std::string top) : top_(std::move(top)) {
    // check-attr starts while git config runs.
    std::string error;
    if (!Spawn(top_, {"check-attr", "--stdin", "-z", kAsked[0], kAsked[1], kAsked[2], kAsked[3]}, &child_, &error)) {
      error_ = error;
      return;
    }
    {
      // Signals stay with the thread that handles them.
      WorkerSignalBlock block;
      reader_ = std::thread([this] { ReadAnswers(); });
    }
    std::string out;
    int status = 0;
    if (RunToEnd(top_, {"config", "-z", "--get-regexp", "^core\\.(autocrlf|eol)$"}, &out, &status, &error))
      ReadConfig(out, &error);
    if (!error.empty()) {
      std::lock_guard<std::mutex> lock(mutex_);
      error_ = error;
    }
  }
  ~Repository() {
    Close();
    if (reader_.joinable()) reader_.join();
    child_.Finish();
  }

  // Asks for path (relative to the top): once for each time it is taken.
  void Expect(const std::string& path) { Send(path, false, false); }
  // No more names come: git answers the last ones and ends.
  void Close() {
    std::lock_guard<std::mutex> sending(send_mutex_);
    if (closed_) return;
    WritePending();
    closed_ = true;
    if (child_.io.valid()) ::shutdown(child_.io.get(), SHUT_WR);
  }
  // Asks for path unless an answer for it is asked for already.
  void EnsureAsked(const std::string& path) {
    if (!Asked(path)) Send(path, true, false);
  }

  // The values for path, waiting for git's answer; false with the error
  // that every file of this work tree gets.
  bool Take(const std::string& path, GitAttributeValues* values, std::string* error) {
    // Mostly the walk asked for it long before: its answer is there.
    if (!Answered(path)) Send(path, true, true);
    std::unique_lock<std::mutex> lock(mutex_);
    Slot& slot = slots_[path];
    ++slot.waiting;
    answered_.wait(lock, [&] { return !slot.answers.empty() || !error_.empty(); });
    --slot.waiting;
    if (slot.answers.empty()) {
      *error = error_;
      return false;
    }
    *values = slot.answers.front();
    slot.answers.pop_front();
    if (--slot.sent == 0) slots_.erase(path);
    return true;
  }

  const GitLineEndConfig& config() const { return config_; }

 private:
  // A name asked for: how many answers are asked for and not yet taken,
  // and those git gave.
  struct Slot {
    size_t sent = 0;
    std::deque<GitAttributeValues> answers;
    int waiting = 0;  // threads waiting for an answer: woken when one comes
  };

  void ReadConfig(const std::string& out, std::string* error) {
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
        if (config_.autocrlf.empty()) *error = "git: bad boolean config value '" + value + "' for 'core.autocrlf'";
      } else if (Lower(key, "core.eol")) {
        config_.eol = value;
      }
    }
  }

  // Writes the name to git and queues its answer, unless only_new and
  // one is asked for already. The writing holds no lock the reader needs:
  // the reader drains what git says meanwhile, so git always reads on.
 public:
  // The answers that are there for the names at these indices of places,
  // taken at once into ready.
  void TakeReady(const std::vector<size_t>& indices, const std::vector<std::pair<Repository*, std::string>>& places,
                 std::vector<std::optional<GitAttributeValues>>* ready) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i : indices) {
      const auto slot = slots_.find(places[i].second);
      if (slot == slots_.end() || slot->second.answers.empty()) continue;
      (*ready)[i] = std::move(slot->second.answers.front());
      slot->second.answers.pop_front();
      if (--slot->second.sent == 0) slots_.erase(slot);
    }
  }

 private:
  bool Asked(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto slot = slots_.find(path);
    return slot != slots_.end() && slot->second.sent > 0;
  }
  bool Answered(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto slot = slots_.find(path);
    return slot != slots_.end() && !slot->second.answers.empty();
  }

  // Names go out some KiB at a time, and at once where one is waited for
  // (flush).
  void Send(const std::string& path, bool only_new, bool flush) {
    std::lock_guard<std::mutex> sending(send_mutex_);
    if (closed_) return;  // its reader tells of the end
    bool add = true;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!error_.empty()) return;
      Slot& slot = slots_[path];
      add = !(only_new && slot.sent > 0);
      if (add) {
        ++slot.sent;
        order_.push_back(path);
      }
    }
    if (add) pending_.append(path).push_back('\0');
    if (flush || pending_.size() >= kSendAtOnce) WritePending();
  }

  // Under send_mutex_: writes the names not yet written.
  void WritePending() {
    for (size_t written = 0; written < pending_.size();) {
      const ssize_t sent =
          ::send(child_.io.get(), pending_.data() + written, pending_.size() - written, MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      if (sent <= 0) break;  // git is gone: its reader tells why
      written += static_cast<size_t>(sent);
    }
    pending_.clear();
  }

  // The reader's thread: git's answers, three fields an attribute, put
  // with the names in the order asked; at git's end, its message.
  void ReadAnswers() {
    std::string field, attribute;
    size_t fields = 0;
    GitAttributeValues values;
    std::vector<GitAttributeValues> done;  // the answers of one reading
    char buffer[16384];
    for (;;) {
      struct pollfd fds[2] = {{child_.io.get(), POLLIN, 0}, {child_.err.get(), POLLIN, 0}};
      if (::poll(fds, child_.err.valid() ? 2 : 1, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[1].revents != 0 && child_.err.valid()) {
        const ssize_t got = ::read(child_.err.get(), buffer, sizeof buffer);
        if (got > 0) {
          std::lock_guard<std::mutex> lock(mutex_);
          child_.Keep(buffer, static_cast<size_t>(got));
        }
        if (got == 0 || (got < 0 && errno != EINTR)) child_.err.reset();
      }
      if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const ssize_t got = ::recv(child_.io.get(), buffer, sizeof buffer, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;  // git is gone, or done
      for (ssize_t i = 0; i < got; ++i) {
        if (buffer[i] != '\0') {
          field.push_back(buffer[i]);
          continue;
        }
        // path, attribute, value: the attribute names where the value goes.
        const size_t in_record = fields % 3;
        if (in_record == 1) attribute = field;
        if (in_record == 2) {
          if (attribute == "text") values.text = field;
          if (attribute == "eol") values.eol = field;
          if (attribute == "crlf") values.crlf = field;
          if (attribute == "working-tree-encoding") values.encoding = field;
        }
        field.clear();
        if (++fields == 3 * kAskedCount) {
          fields = 0;
          done.push_back(values);
          values = {};
        }
      }
      if (done.empty()) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      bool awaited = false;
      for (GitAttributeValues& v : done) {
        if (order_.empty()) break;
        Slot& slot = slots_[order_.front()];
        slot.answers.push_back(std::move(v));
        awaited = awaited || slot.waiting > 0;
        order_.pop_front();
      }
      done.clear();
      if (awaited) answered_.notify_all();
    }
    child_.Drain();
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string said = child_.err_text;
    error_ = !said.empty() ? "git: " + FirstLine(said) : "git check-attr ended before it answered";
    answered_.notify_all();
  }

  const std::string top_;
  std::mutex send_mutex_;  // one name written at a time, in the order queued; taken before mutex_
  bool closed_ = false;    // under send_mutex_: git's input is closed
  std::string pending_;    // under send_mutex_: names not yet written
  std::mutex mutex_;
  std::condition_variable answered_;
  Child child_;
  GitLineEndConfig config_;
  std::string error_;  // under mutex_ once the reader runs
  std::unordered_map<std::string, Slot> slots_;
  std::deque<std::string> order_;  // the names sent and not yet answered, in order
  std::thread reader_;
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

GitAttributeReader::Repository* GitAttributeReader::Place(const std::string& path, std::string* relative,
                                                          std::string* error) {
  // Under mutex_. The files of one folder, as named, share its work tree
  // and their names' beginning there: a tree's names are placed by one
  // look-up each.
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const bool plain = !base.empty() && base != "." && base != "..";
  if (plain) {
    if (auto known = folders_.find(dir); known != folders_.end()) {
      if (!known->second.repository) {
        *error = known->second.error;
        return nullptr;
      }
      *relative = known->second.prefix + base;
      return known->second.repository;
    }
  }
  Folder folder;
  std::error_code failed;
  const std::filesystem::path full = std::filesystem::absolute(path, failed).lexically_normal();
  std::string top;
  if (failed) {
    folder.error = failed.message();
  } else if ((top = TopOf(full.parent_path().string())).empty()) {
    folder.error = "not in a git work tree";
  } else {
    *relative = full.string().substr(top == "/" ? 1 : top.size() + 1);
    for (std::string_view rest = *relative; !rest.empty() && folder.error.empty();) {
      const size_t at = rest.find('/');
      if (rest.substr(0, at) == ".git") folder.error = "inside git's own folder .git, which git never checks out";
      rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + 1);
    }
  }
  if (folder.error.empty()) {
    std::unique_ptr<Repository>& repository = repositories_[top];
    if (!repository) {
      repository = std::make_unique<Repository>(top);
      if (all_expected_) repository->Close();
    }
    folder.repository = repository.get();
    folder.prefix = relative->substr(0, relative->size() - full.filename().string().size());
  }
  if (plain && full.filename().string() == base) folders_[dir] = folder;
  *error = folder.error;
  return folder.repository;
}

void GitAttributeReader::AllExpected() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& [top, repository] : repositories_) repository->Close();
  all_expected_ = true;
}

void GitAttributeReader::Expect(const std::string& path) {
  std::string relative, error;
  Repository* repository;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    repository = Place(path, &relative, &error);
  }
  if (repository) repository->Expect(relative);
}

std::vector<GitLineEnds> GitAttributeReader::LookUp(const std::vector<std::string>& paths) {
  std::vector<GitLineEnds> all(paths.size());
  std::vector<std::pair<Repository*, std::string>> places(paths.size());
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < paths.size(); ++i) places[i].first = Place(paths[i], &places[i].second, &all[i].error);
  }
  // The answers there already, each work tree's under one lock; every
  // name still without one is asked for before the first is waited for.
  std::vector<std::optional<GitAttributeValues>> ready(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    Repository* repository = places[i].first;
    if (!repository || ready[i]) continue;
    std::vector<size_t> same;
    for (size_t k = i; k < paths.size(); ++k)
      if (places[k].first == repository) same.push_back(k);
    repository->TakeReady(same, places, &ready);
  }
  for (size_t i = 0; i < paths.size(); ++i)
    if (places[i].first && !ready[i]) places[i].first->EnsureAsked(places[i].second);
  for (size_t i = 0; i < paths.size(); ++i) {
    Repository* repository = places[i].first;
    if (!repository) continue;
    GitAttributeValues values;
    std::string error;
    if (ready[i]) {
      all[i] = ResolveGitLineEnds(*ready[i], repository->config());
    } else if (repository->Take(places[i].second, &values, &error)) {
      all[i] = ResolveGitLineEnds(values, repository->config());
    } else {
      all[i].error = error;
    }
  }
  return all;
}

bool RunGitToEnd(const std::string& dir, const std::vector<std::string>& args, std::string* out, int* status,
                 std::string* said) {
  Child child;
  if (!Spawn(dir, args, &child, said)) return false;
  ::shutdown(child.io.get(), SHUT_WR);
  char buffer[65536];
  for (ssize_t got; (got = ::read(child.io.get(), buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    out->append(buffer, static_cast<size_t>(got));
  }
  *status = child.Finish();
  *said = FirstLine(child.err_text);
  return true;
}

}  // namespace varnel::cli
