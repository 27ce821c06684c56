/*
 * Prints items by their index in the deque, so printed ones must stay at its front, and folds each
 * one's result into the exit status and the progress counts.
 */
#include "cli/batch_output.h"

#include <cstdio>
#include <string>

namespace varnel::cli {

void BatchOutput::ShowProgress(size_t files) {
  if (io_.progress) bar_.emplace("", files, io_.progress);
}

void BatchOutput::PrintNext(std::deque<Item>& items) {
  Item& item = items[printed_++];
  // The bar makes way for the item's lines and comes back below them.
  if (bar_ && !item.messages.empty()) bar_->Finish();
  for (const Message& m : item.messages) (m.to_err ? io_.err : io_.out)(m.text);
  all_ok_ = all_ok_ && item.ok;
  unjudged_ = unjudged_ || item.unjudged;
  item.messages.clear();
  // clear() keeps the capacity, and the item itself stays in the deque, so its memory is asked
  // back here.
  item.messages.shrink_to_fit();
  ++files_done_;
  bytes_done_ += item.bytes;
  if (!bar_) return;
  char size[32];
  std::snprintf(size, sizeof size, "%.1f MiB", static_cast<double>(bytes_done_) / (1024.0 * 1024.0));
  bar_->Update(files_done_, ProgressBar::Clock::now(),
               std::to_string(files_done_) + " of " + std::to_string(items.size()) + " files, " + size);
}

// With items 0 and 2 done but not 1, only 0 is printed; 2 waits for a later call.
void BatchOutput::PrintDone(std::deque<Item>& items) {
  while (printed_ < items.size() && items[printed_].done) PrintNext(items);
}

void BatchOutput::Flush() const {
  if (io_.flush_out) io_.flush_out();
}

void BatchOutput::Finish() {
  if (bar_) bar_->Finish();
}

}  // namespace varnel::cli
