/*
 * Stands in for the real commit calls from construction to destruction and keeps the ones it
 * displaced to put back, so nested instances must end in reverse order. Each override goes through
 * Enter, which records the call, runs a waiting action and returns the scripted error; only on 0
 * does the real call follow. Where both locks are held, acting_ is taken before mutex_, which
 * guards the record and both maps.
 */
#include "testing/commit_calls_fake.h"

#include <algorithm>

namespace varnel::testing {

// previous_ is the last member declared, so the mutexes and maps exist before another thread can
// reach this object through the installed pointer.
RecordingCommitCalls::RecordingCommitCalls() : previous_(ReplaceCommitCalls(this)) {}

RecordingCommitCalls::~RecordingCommitCalls() { ReplaceCommitCalls(previous_); }

int RecordingCommitCalls::Enter(const std::string& name, const std::string& target) {
  // One call at a time looks at the actions, so that none slips past one
  // while another call's look is under way.
  std::lock_guard<std::mutex> acting(acting_);
  Action* action = nullptr;
  int error = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(name);
    if (auto found = before_.find(name); found != before_.end()) action = &found->second;
    if (auto found = fail_.find(name); found != fail_.end()) error = found->second;
  }
  // mutex_ is free while the action runs, so it may call Count or Fail; acting_ is still held, so
  // it must not make a commit call through this object. The error was read beforehand: a Fail made
  // here first counts for the next call.
  if (action && (*action)(target)) {
    std::lock_guard<std::mutex> lock(mutex_);
    before_.erase(name);
  }
  return error;
}

int RecordingCommitCalls::OpenExisting(int dir_fd, const char* name, int flags, int* fd) {
  if (int error = Enter("open existing", name); error != 0) return error;
  return CommitCalls::OpenExisting(dir_fd, name, flags, fd);
}

int RecordingCommitCalls::MakeUnnamed(int dir_fd, mode_t mode, int* fd) {
  if (int error = Enter("make unnamed", ""); error != 0) return error;
  return CommitCalls::MakeUnnamed(dir_fd, mode, fd);
}

int RecordingCommitCalls::Flush(int fd) {
  if (int error = Enter("flush", ""); error != 0) return error;
  return CommitCalls::Flush(fd);
}

int RecordingCommitCalls::FlushFileSystem(int fd) {
  if (int error = Enter("flush file system", ""); error != 0) return error;
  return CommitCalls::FlushFileSystem(fd);
}

int RecordingCommitCalls::Exchange(int dir_fd, const char* from, const char* to) {
  if (int error = Enter("exchange", to); error != 0) return error;
  return CommitCalls::Exchange(dir_fd, from, to);
}

int RecordingCommitCalls::RenameWithoutReplacing(int dir_fd, const char* from, const char* to) {
  if (int error = Enter("rename without replacing", to); error != 0) return error;
  return CommitCalls::RenameWithoutReplacing(dir_fd, from, to);
}

int RecordingCommitCalls::Rename(int dir_fd, const char* from, const char* to) {
  if (int error = Enter("rename", to); error != 0) return error;
  return CommitCalls::Rename(dir_fd, from, to);
}

int RecordingCommitCalls::Link(int fd, int dir_fd, const char* name) {
  if (int error = Enter("link", name); error != 0) return error;
  return CommitCalls::Link(fd, dir_fd, name);
}

int RecordingCommitCalls::Unlink(int dir_fd, const char* name) {
  if (int error = Enter("unlink", name); error != 0) return error;
  return CommitCalls::Unlink(dir_fd, name);
}

std::vector<std::string> RecordingCommitCalls::Calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

int RecordingCommitCalls::Count(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Calls that were made to fail count too, since Enter records the name before it returns an
  // error.
  return static_cast<int>(std::count(calls_.begin(), calls_.end(), name));
}

void RecordingCommitCalls::Before(const std::string& name, Action action) {
  std::lock_guard<std::mutex> lock(mutex_);
  before_[name] = std::move(action);
}

void RecordingCommitCalls::Fail(const std::string& name, int error) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Stays until set again; an error of 0 lets the calls through once more.
  fail_[name] = error;
}

}  // namespace varnel::testing
