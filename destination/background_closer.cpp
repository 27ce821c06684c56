#include "destination/background_closer.h"

#include <unistd.h>

#include <chrono>
#include <utility>

#include "engine/worker_signals.h"

namespace varnel {

namespace {

// A closing thread only waits and closes.
constexpr size_t kClosingStack = 128 * 1024;

// A close that takes this long waited for the disk: on tmpfs or without
// discards a small file's last close takes a few microseconds, the
// discard of its blocks about 80. Closes go over to the threads once at
// least kSlowClosesToHand, and an eighth of those timed, were slow, so
// that a moment's preemption on a busy processor does not decide it.
constexpr std::chrono::microseconds kSlowClose{40};
constexpr uint64_t kSlowClosesToHand = 4;

}  // namespace

BackgroundCloser::BackgroundCloser(unsigned threads, size_t most_open, CloseCall close, Handing handing)
    : threads_wanted_(threads), most_open_(most_open), close_(std::move(close)), handing_(handing) {
  if (handing == Handing::kAlways) StartThreads();
}

void BackgroundCloser::StartThreads() {
  if (threads_wanted_ == 0 || most_open_ == 0) return;
  // Signals stay with the thread that handles them.
  WorkerSignalBlock block;
  threads_.emplace(threads_wanted_, [this] { Closing(); }, kClosingStack);
}

bool BackgroundCloser::TimedClose(int fd) {
  const auto start = std::chrono::steady_clock::now();
  CloseNow(fd);
  const bool slow = std::chrono::steady_clock::now() - start >= kSlowClose;
  const uint64_t closes = closes_.fetch_add(1, std::memory_order_relaxed) + 1;
  if (!slow) return false;
  const uint64_t slow_closes = slow_closes_.fetch_add(1, std::memory_order_relaxed) + 1;
  return slow_closes >= kSlowClosesToHand && slow_closes * 8 >= closes;
}

BackgroundCloser::~BackgroundCloser() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  handed_.notify_all();
  if (threads_) threads_->Join();
}

void BackgroundCloser::Close(UniqueFd fd) {
  if (!fd.valid()) return;
  if (handing_ == Handing::kWhenSlow && !handing_over_.load(std::memory_order_acquire)) {
    if (!TimedClose(fd.release())) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!handing_over_.load(std::memory_order_relaxed)) {
      StartThreads();
      handing_over_.store(true, std::memory_order_release);
    }
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (threads_ && threads_->started() > 0 && open_ < most_open_) {
      queue_.push_back(fd.release());
      ++open_;
    }
  }
  if (fd.valid()) return CloseNow(fd.release());
  handed_.notify_one();
}

void BackgroundCloser::WaitIdle() {
  std::unique_lock<std::mutex> lock(mutex_);
  closed_.wait(lock, [this] { return open_ == 0; });
}

void BackgroundCloser::CloseNow(int fd) const {
  if (close_) {
    close_(fd);
  } else {
    ::close(fd);
  }
}

void BackgroundCloser::Closing() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    handed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and nothing left
    const int fd = queue_.front();
    queue_.pop_front();
    lock.unlock();
    CloseNow(fd);
    lock.lock();
    if (--open_ == 0) closed_.notify_all();
  }
}

}  // namespace varnel
