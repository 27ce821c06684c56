#include "cli/git_work_tree.h"

#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "engine/worker_signals.h"

namespace varnel::cli {

namespace {

// The attributes asked of git, in the order it answers them.
constexpr const char* kAsked[] = {"text", "eol", "crlf", "working-tree-encoding"};
constexpr size_t kAskedCount = sizeof kAsked / sizeof kAsked[0];
// Names are written to git this many bytes at a time: soon enough that
// git, the slower side, always has names to answer.
constexpr size_t kSendAtOnce = 4096;
// The most of git config's answer that is read.
constexpr size_t kMostConfig = size_t{1} << 20;

bool Lower(const std::string& value, const char* word) { return ::strcasecmp(value.c_str(), word) == 0; }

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

// git config -z's answer, "key LF value NUL" each, the last one of a key
// winning; false with *error on a value git would refuse.
bool ParseConfig(const std::string& out, GitLineEndConfig* config, std::string* error) {
  for (size_t at = 0; at < out.size();) {
    const size_t end = out.find('\0', at);
    const std::string entry = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? out.size() : end + 1;
    const size_t nl = entry.find('\n');
    const std::string key = entry.substr(0, nl);
    const std::string value = nl == std::string::npos ? std::string() : entry.substr(nl + 1);
    if (Lower(key, "core.autocrlf")) {
      config->autocrlf = Lower(value, "input") ? "input" : GitBool(value, nl != std::string::npos);
      if (config->autocrlf.empty()) *error = "git: bad boolean config value '" + value + "' for 'core.autocrlf'";
    } else if (Lower(key, "core.eol")) {
      config->eol = value;
    }
  }
  return error->empty();
}

// The repository's line-end configuration, asked of git config.
bool ReadConfig(const std::string& top, GitLineEndConfig* config, std::string* error) {
  std::string out, said;
  int status = 0;
  if (!RunGitToEnd(top, {"config", "-z", "--get-regexp", "^core\\.(autocrlf|eol)$"}, &out, &status, &said,
                   kMostConfig)) {
    *error = said;
    return false;
  }
  if (status != 0 && status != 1) {  // 1: none of the keys is set
    *error = said.empty() ? "git config failed" : "git: " + said;
    return false;
  }
  return ParseConfig(out, config, error);
}

// Git's answers taken apart as they come, in any pieces: three fields an
// attribute (path, attribute, value), each ended by a NUL.
class AnswerParser {
 public:
  // Adds a piece; each file's answer complete in it goes to done.
  void Add(const char* p, size_t n, std::vector<GitAttributeValues>* done) {
    for (const char* const end = p + n; p != end;) {
      const char* nul = static_cast<const char*>(std::memchr(p, '\0', static_cast<size_t>(end - p)));
      if (nul == nullptr) {
        field_.append(p, static_cast<size_t>(end - p));
        return;
      }
      field_.append(p, static_cast<size_t>(nul - p));
      p = nul + 1;
      EndField(done);
    }
  }

 private:
  void EndField(std::vector<GitAttributeValues>* done) {
    // The attribute names where the value goes.
    const size_t in_record = fields_ % 3;
    if (in_record == 1) attribute_.swap(field_);
    if (in_record == 2) {
      if (attribute_ == "text") values_.text = field_;
      if (attribute_ == "eol") values_.eol = field_;
      if (attribute_ == "crlf") values_.crlf = field_;
      if (attribute_ == "working-tree-encoding") values_.encoding = field_;
    }
    field_.clear();
    if (++fields_ == 3 * kAskedCount) {
      fields_ = 0;
      done->push_back(std::move(values_));
      values_ = {};
    }
  }

  std::string field_, attribute_;
  size_t fields_ = 0;
  GitAttributeValues values_;
};

}  // namespace

GitWorkTree::GitWorkTree(std::string top) : top_(std::move(top)) {
  std::string error;
  if (!SpawnGit(top_, {"check-attr", "--stdin", "-z", kAsked[0], kAsked[1], kAsked[2], kAsked[3]}, &child_,
                &error)) {
    error_ = error;
    return;
  }
  // Signals stay with the thread that handles them.
  WorkerSignalBlock block;
  reader_ = std::thread([this] { ReadAnswers(); });
}

GitWorkTree::~GitWorkTree() {
  Close();
  if (reader_.joinable()) reader_.join();
  child_.Finish();
}

void GitWorkTree::Expect(std::string path) {
  std::lock_guard<std::mutex> sending(send_mutex_);
  if (closed_) return;  // its reader tells of the end
  pending_.append(path).push_back('\0');
  pending_names_.push_back(std::move(path));
  if (pending_.size() >= kSendAtOnce) WritePending();
}

void GitWorkTree::Close() {
  std::lock_guard<std::mutex> sending(send_mutex_);
  if (closed_) return;
  WritePending();
  closed_ = true;
  if (child_.io.valid()) ::shutdown(child_.io.get(), SHUT_WR);
}

void GitWorkTree::EnsureAsked(const std::string& path) {
  {
    // Mostly the walk asked for it long before.
    std::lock_guard<std::mutex> lock(mutex_);
    const auto slot = slots_.find(path);
    if (slot != slots_.end() && slot->second.sent > 0) return;
  }
  std::lock_guard<std::mutex> sending(send_mutex_);
  if (closed_) return;
  WritePending();  // it may wait among them
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!error_.empty()) return;
    Slot& slot = slots_[path];
    if (slot.sent > 0) return;
  }
  pending_.append(path).push_back('\0');
  pending_names_.push_back(path);
  WritePending();
}

void GitWorkTree::WritePending() {
  if (pending_names_.empty()) return;
  {
    // Every name is in the order before git can answer it.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!error_.empty()) {
      pending_.clear();
      pending_names_.clear();
      return;
    }
    // A slot stays while an answer is asked for in it: the order holds
    // the slots themselves, not copies of their names.
    for (std::string& name : pending_names_) {
      Slot& slot = slots_.try_emplace(std::move(name)).first->second;
      ++slot.sent;
      order_.push_back(&slot);
    }
  }
  pending_names_.clear();
  // The writing holds no lock the reader needs: the reader drains what git
  // says meanwhile, so git always reads on.
  for (size_t written = 0; written < pending_.size();) {
    const ssize_t sent = ::send(child_.io.get(), pending_.data() + written, pending_.size() - written, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) break;  // git is gone: its reader tells why
    written += static_cast<size_t>(sent);
  }
  pending_.clear();
}

void GitWorkTree::TakeReady(const std::vector<size_t>& indices, const std::vector<std::string>& names,
                            std::vector<std::optional<GitAttributeValues>>* ready) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t i : indices) {
    const auto slot = slots_.find(names[i]);
    if (slot == slots_.end() || slot->second.answers.empty()) continue;
    (*ready)[i] = std::move(slot->second.answers.front());
    slot->second.answers.erase(slot->second.answers.begin());
    if (--slot->second.sent == 0 && slot->second.waiting == 0) slots_.erase(slot);
  }
}

bool GitWorkTree::Take(const std::string& path, GitAttributeValues* values, std::string* error) {
  EnsureAsked(path);
  std::unique_lock<std::mutex> lock(mutex_);
  Slot& slot = slots_[path];
  ++slot.waiting;
  answered_.wait(lock, [&] { return !slot.answers.empty() || !error_.empty(); });
  --slot.waiting;
  if (slot.answers.empty()) {
    *error = error_;
    return false;
  }
  *values = std::move(slot.answers.front());
  slot.answers.erase(slot.answers.begin());
  if (--slot.sent == 0 && slot.waiting == 0) slots_.erase(path);
  return true;
}

void GitWorkTree::Deliver(std::vector<GitAttributeValues>* done) {
  bool awaited = false;
  for (GitAttributeValues& v : *done) {
    if (order_.empty()) break;
    Slot& slot = *order_.front();
    slot.answers.push_back(std::move(v));
    awaited = awaited || slot.waiting > 0;
    order_.pop_front();
  }
  done->clear();
  if (awaited) answered_.notify_all();
}

void GitWorkTree::ReadErrors() {
  char buffer[4096];
  const ssize_t got = ::read(child_.err.get(), buffer, sizeof buffer);
  if (got > 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    child_.Keep(buffer, static_cast<size_t>(got));
  }
  if (got == 0 || (got < 0 && errno != EINTR)) child_.err.reset();
}

void GitWorkTree::ReadAnswers() {
  // check-attr answers into its socket meanwhile; git config is run here,
  // off the walk's way.
  GitLineEndConfig config;
  std::string config_error;
  if (ReadConfig(top_, &config, &config_error)) {
    config_ = config;
  } else {
    std::lock_guard<std::mutex> lock(mutex_);
    error_ = config_error;
    answered_.notify_all();
  }
  AnswerParser parser;
  std::vector<GitAttributeValues> done;  // the answers of one reading
  char buffer[16384];
  for (;;) {
    struct pollfd fds[2] = {{child_.io.get(), POLLIN, 0}, {child_.err.get(), POLLIN, 0}};
    if (::poll(fds, child_.err.valid() ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0 && child_.err.valid()) ReadErrors();
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    const ssize_t got = ::recv(child_.io.get(), buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // git is gone, or done
    parser.Add(buffer, static_cast<size_t>(got), &done);
    if (done.empty()) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    if (error_.empty()) Deliver(&done);
    done.clear();
  }
  child_.Drain();
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string said = child_.err_text;
  if (error_.empty()) error_ = !said.empty() ? "git: " + GitFirstLine(said) : "git check-attr ended before it answered";
  answered_.notify_all();
}

}  // namespace varnel::cli
