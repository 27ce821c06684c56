/*
 * Groups items into runs by directory and passes them from one adding thread to waiting workers.
 * Only runs_ and closed_ are shared and need mutex_; filling_ and folder_ belong to the adding
 * thread.
 */
#include "cli/item_runs.h"

#include <utility>

namespace varnel::cli {

void ItemRuns::Add(Item* item) {
  const std::string_view name(item->name);
  // Without a slash rfind gives npos, and npos + 1 wraps to 0: an empty folder.
  const std::string_view folder = name.substr(0, name.rfind('/') + 1);
  if (!filling_.empty() && (folder != folder_ || filling_.size() >= most_)) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      runs_.push_back(std::move(filling_));
    }
    ready_.notify_one();
    filling_.clear();
  }
  filling_.push_back(item);
  folder_ = folder;
}

void ItemRuns::Close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!filling_.empty()) runs_.push_back(std::move(filling_));
    filling_.clear();
    closed_ = true;
  }
  ready_.notify_all();
}

std::vector<Item*> ItemRuns::Take() {
  std::unique_lock<std::mutex> lock(mutex_);
  ready_.wait(lock, [this] { return closed_ || !runs_.empty(); });
  if (runs_.empty()) return {};
  std::vector<Item*> run = std::move(runs_.front());
  runs_.pop_front();
  return run;
}

}  // namespace varnel::cli
