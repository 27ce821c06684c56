#ifndef VARNEL_TESTING_COMMIT_CALLS_FAKE_H_
#define VARNEL_TESTING_COMMIT_CALLS_FAKE_H_

// The commit's system calls recorded, failed or acted between, for the
// tests of the promises behind them.

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "destination/commit_calls.h"

namespace varnel::testing {

// The real commit calls, recorded in order ("open existing", "make unnamed", "flush",
// "flush file system", "exchange", "rename without replacing", "rename", "link", "unlink"), with an action that runs
// once just before a call of a name and errors on demand. Put in place for
// its lifetime; thread-safe, as batches commit from several workers.
class RecordingCommitCalls : public CommitCalls {
 public:
  RecordingCommitCalls();
  ~RecordingCommitCalls() override;
  RecordingCommitCalls(const RecordingCommitCalls&) = delete;
  RecordingCommitCalls& operator=(const RecordingCommitCalls&) = delete;

  int OpenExisting(int dir_fd, const char* name, int flags, int* fd) override;
  int MakeUnnamed(int dir_fd, mode_t mode, int* fd) override;
  int Flush(int fd) override;
  int FlushFileSystem(int fd) override;
  int Exchange(int dir_fd, const char* from, const char* to) override;
  int RenameWithoutReplacing(int dir_fd, const char* from, const char* to) override;
  int Rename(int dir_fd, const char* from, const char* to) override;
  int Link(int fd, int dir_fd, const char* name) override;
  int Unlink(int dir_fd, const char* name) override;

  // The calls so far.
  std::vector<std::string> Calls() const;
  // How many calls of name so far.
  int Count(const std::string& name) const;
  // What runs before a call: given the name the call puts in place or
  // removes ("" for a flush), true when it has done its work and is not
  // to run again.
  using Action = std::function<bool(const std::string& target)>;
  // Runs action before each call of name until it returns true.
  void Before(const std::string& name, Action action);
  // Every call of name fails with error, without being made.
  void Fail(const std::string& name, int error);

 private:
  // Records name, runs its action; the error it is to fail with, or 0.
  int Enter(const std::string& name, const std::string& target);

  std::mutex acting_;
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::map<std::string, Action> before_;
  std::map<std::string, int> fail_;
  CommitCalls* previous_;
};

}  // namespace varnel::testing

#endif  // VARNEL_TESTING_COMMIT_CALLS_FAKE_H_
