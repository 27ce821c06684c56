/*
 * Queues descriptors for closing threads, or closes them in the calling thread when the queue may
 * take no more. One mutex guards the queue, the count of descriptors not yet closed and the stop
 * flag, while the closing itself runs outside it. The destructor lets the threads empty the queue
 * before it joins them.
 */
#include "commands/background_closer.h"

#include <unistd.h>

#include <utility>

#include "engine/worker_signals.h"

namespace varnel {

namespace {

// A closing thread only waits and closes.
constexpr size_t kClosingStack = 128 * 1024;

}  // namespace

BackgroundCloser::BackgroundCloser(unsigned threads, size_t most_open, CloseCall close)
    : most_open_(most_open), close_(std::move(close)) {
  if (threads == 0 || most_open == 0) return;
  // Signals stay with the thread that handles them.
  WorkerSignalBlock block;
  threads_.emplace(threads, [this] { Closing(); }, kClosingStack);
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
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (threads_ && threads_->started() > 0 && open_ < most_open_) {
      // release() leaves fd empty, so its validity after the block tells whether the queue took
      // it.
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
    // Counted down only after the close, so a descriptor still being closed keeps its place and
    // WaitIdle cannot return before it.
    if (--open_ == 0) closed_.notify_all();
  }
}

}  // namespace varnel
