#ifndef VARNEL_DESTINATION_BACKGROUND_CLOSER_H_
#define VARNEL_DESTINATION_BACKGROUND_CLOSER_H_

// Closes descriptors on threads of its own. The last close of a file
// replaced in place frees its blocks, and a file system that discards freed
// blocks at once (ext4 mounted with discard and without a journal) waits
// for the disk there; a disk takes many such discards side by side in
// little more time than one, so a batch hands them over and goes on.
//
//   BackgroundCloser closer(32, 128);
//   closer.Close(std::move(replaced));   // closed soon, on another thread
//   closer.WaitIdle();                   // all of it closed, blocks freed
//
// Where a close costs little (no discards, a file system in memory),
// handing it over costs more than the close: kWhenSlow closes here until
// closes turn out slow.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "destination/unique_fd.h"
#include "engine/worker_threads.h"

namespace varnel {

class BackgroundCloser {
 public:
  // Closes one descriptor: close(2), or what tests put in its place.
  using CloseCall = std::function<void(int fd)>;

  // When a descriptor goes to a closing thread.
  enum class Handing {
    kAlways,    // whenever one may wait (the threads start at once)
    kWhenSlow,  // once closes here took long, timed (the threads start then)
  };

  // Up to threads closing threads (as many as start), with at most
  // most_open descriptors handed over and not yet closed. close null:
  // close(2).
  BackgroundCloser(unsigned threads, size_t most_open, CloseCall close = nullptr,
                   Handing handing = Handing::kAlways);
  // Closes what is left, and waits for it.
  ~BackgroundCloser();
  BackgroundCloser(const BackgroundCloser&) = delete;
  BackgroundCloser& operator=(const BackgroundCloser&) = delete;

  // Closes fd on a closing thread; here and now when most_open are not yet
  // closed, or when no thread started.
  void Close(UniqueFd fd);
  // Waits until everything handed over is closed.
  void WaitIdle();

 private:
  void Closing();
  void CloseNow(int fd) const;
  // Closes fd here, timed; true when closes here have turned out slow.
  bool TimedClose(int fd);
  void StartThreads();

  const unsigned threads_wanted_;
  const size_t most_open_;
  const CloseCall close_;
  const Handing handing_;
  std::atomic<bool> handing_over_{false};  // kWhenSlow: closes go to the threads
  std::atomic<uint64_t> closes_{0};        // closed here, timed
  std::atomic<uint64_t> slow_closes_{0};   // of them, the slow ones
  std::mutex mutex_;
  std::condition_variable handed_;  // to the closing threads
  std::condition_variable closed_;  // to WaitIdle
  std::deque<int> queue_;
  size_t open_ = 0;  // handed over, not yet closed
  bool stopping_ = false;
  std::optional<WorkerThreads> threads_;
};

}  // namespace varnel

#endif  // VARNEL_DESTINATION_BACKGROUND_CLOSER_H_
