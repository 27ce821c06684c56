#ifndef VARNEL_CLI_ITEM_RUNS_H_
#define VARNEL_CLI_ITEM_RUNS_H_

// A batch's items handed to its workers in runs of one directory each, so
// that workers seldom meet on one directory's lock.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string_view>
#include <vector>

#include "cli/batch_item.h"

namespace varnel::cli {

// The items of a batch in runs, handed from the thread that finds them to
// the workers as they come: each run the files of one directory next to
// each other, at most `most` of them. A worker takes a run at a time, so
// that workers work in different directories (each name made or removed
// in a directory takes its lock) and meet seldom.
class ItemRuns {
 public:
  explicit ItemRuns(size_t most) : most_(most) {}
  ItemRuns(const ItemRuns&) = delete;
  ItemRuns& operator=(const ItemRuns&) = delete;

  // Adds the next item, which stays where it is until the batch ends; a
  // run is handed on once the next one begins.
  void Add(Item* item);
  // No item follows: the last run is handed on, and workers waiting for
  // one learn that none is left.
  void Close();
  // The next run, waited for while items may still come; empty once every
  // run has been taken.
  std::vector<Item*> Take();

 private:
  const size_t most_;
  std::vector<Item*> filling_;  // the run being added to
  std::string_view folder_;     // its directory's part of the names
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::vector<Item*>> runs_;  // handed on, not yet taken
  bool closed_ = false;
};

}  // namespace varnel::cli

#endif  // VARNEL_CLI_ITEM_RUNS_H_
