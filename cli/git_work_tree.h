#ifndef VARNEL_CLI_GIT_WORK_TREE_H_
#define VARNEL_CLI_GIT_WORK_TREE_H_

// One work tree's `git check-attr --stdin`, running from the run's first
// name in it to the end of the run: the walk's names go to git a few KiB
// at a time and its answers are read on a thread of their own, so that git
// answers while the walk goes on and the workers work.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "cli/git_attributes.h"
#include "cli/git_process.h"

namespace varnel::cli {

class GitWorkTree {
 public:
  // Starts check-attr in top, and reads the line-end configuration there.
  explicit GitWorkTree(std::string top);
  ~GitWorkTree();
  GitWorkTree(const GitWorkTree&) = delete;
  GitWorkTree& operator=(const GitWorkTree&) = delete;

  // Asks for path (relative to the top), once for each time it is taken.
  // Cheap for the walk that calls it: the name waits with others and
  // takes no lock the workers hold for long.
  void Expect(std::string path);
  // No more names come: git answers the last ones and ends.
  void Close();
  // Asks for path unless an answer for it is asked for already.
  void EnsureAsked(const std::string& path);
  // The answers there already for those of names at these indices, each
  // taken into ready at the same index.
  void TakeReady(const std::vector<size_t>& indices, const std::vector<std::string>& names,
                 std::vector<std::optional<GitAttributeValues>>* ready);
  // The values for path, waiting for git's answer; false with the error
  // that every file of this work tree gets.
  bool Take(const std::string& path, GitAttributeValues* values, std::string* error);

  // The repository's core.autocrlf and core.eol; read before any answer
  // is handed out.
  const GitLineEndConfig& config() const { return config_; }

 private:
  // A name asked for: how many answers are asked for and not yet taken,
  // and those git gave.
  struct Slot {
    size_t sent = 0;
    // Mostly one; an empty vector, unlike a deque, holds no memory.
    std::vector<GitAttributeValues> answers;
    int waiting = 0;  // threads waiting for an answer: woken when one comes
  };

  // Under send_mutex_: the names waiting are handed to the reader's
  // order and written to git.
  void WritePending();
  // Under both locks: path is asked for, or waits to be.
  bool AskedLocked(const std::string& path) const;
  // The reader's thread: the configuration first, then git's answers, put
  // with the names in the order asked; at git's end, its message.
  void ReadAnswers();
  // Under mutex_: hands out the answers of one reading, in order.
  void Deliver(std::vector<GitAttributeValues>* done);
  // Reads what git says on standard error meanwhile.
  void ReadErrors();

  const std::string top_;
  std::mutex send_mutex_;  // one name written at a time, in the order queued; taken before mutex_
  bool closed_ = false;    // under send_mutex_: git's input is closed
  std::string pending_;    // under send_mutex_: names not yet written, each ended by a NUL
  std::vector<std::string> pending_names_;  // under send_mutex_: the same, not yet in order_
  std::mutex mutex_;
  std::condition_variable answered_;
  GitChild child_;
  GitLineEndConfig config_;  // set by the reader before it hands out an answer
  std::string error_;        // under mutex_ once the reader runs
  std::unordered_map<std::string, Slot> slots_;
  std::deque<Slot*> order_;  // the slots of the names written and not yet answered, in order
  std::thread reader_;
};

}  // namespace varnel::cli

#endif  // VARNEL_CLI_GIT_WORK_TREE_H_
