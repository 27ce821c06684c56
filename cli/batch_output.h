#ifndef VARNEL_CLI_BATCH_OUTPUT_H_
#define VARNEL_CLI_BATCH_OUTPUT_H_

// What a batch says: each file's lines in the order of the names, however
// the workers finish, with the progress line drawn below them. The one
// place that prints for a batch, so that lines and the bar never cross.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "cli/batch.h"
#include "cli/batch_item.h"
#include "cli/progress_bar.h"

namespace varnel::cli {

class BatchOutput {
 public:
  // Prints through io's out, err and progress (no progress: no bar).
  explicit BatchOutput(const BatchIo& io) : io_(io) {}

  // From now on a progress line over files files is drawn below the lines
  // (where io draws one).
  void ShowProgress(size_t files);
  // Items printed so far: the first printed() of the batch.
  size_t printed() const { return printed_; }
  // Prints the next item of items, which is finished, and lets its lines
  // go.
  void PrintNext(std::deque<Item>& items);
  // Prints the items of items that are done, in order, up to the first
  // that is not.
  void PrintDone(std::deque<Item>& items);
  // Writes out what was printed so far: called before the batch waits, so
  // that no line waits with it.
  void Flush() const;
  // Erases the progress line, at the end.
  void Finish();
  // The exit status of what was printed: 0, 1 where a file failed (or fell
  // short), 2 where settings or a list could not be read.
  int Status() const { return all_ok_ ? 0 : unjudged_ ? 2 : 1; }

 private:
  const BatchIo& io_;
  size_t printed_ = 0;
  bool all_ok_ = true;
  bool unjudged_ = false;
  // The progress line's count.
  size_t files_done_ = 0;
  uint64_t bytes_done_ = 0;
  std::optional<ProgressBar> bar_;  // over the files, when there are several
};

}  // namespace varnel::cli

#endif  // VARNEL_CLI_BATCH_OUTPUT_H_
