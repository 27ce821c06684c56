// Descriptors closed on other threads: every one handed over is closed by
// the time the closer is idle or gone, and beyond what may wait, or with no
// thread to close them, the caller closes its own at once.

#include "destination/background_closer.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace varnel {
namespace {

// The write end of a pipe, and whether it is closed yet (its reader sees
// the end of the pipe).
struct Pipe {
  UniqueFd read;
  int write = -1;
  bool WriteClosed() const {
    char byte;
    return ::read(read.get(), &byte, 1) == 0;
  }
};
Pipe MakePipe() {
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_NONBLOCK), 0);  // an open write end: no wait
  return {UniqueFd(fds[0]), fds[1]};
}

// Closes that wait, until let go, on the closing threads; the caller's own
// are counted.
struct HeldCloses {
  std::mutex mutex;
  std::condition_variable let_go;
  bool go = false;
  int by_caller = 0;
  std::thread::id caller = std::this_thread::get_id();
  void Close(int fd) {
    std::unique_lock<std::mutex> lock(mutex);
    if (std::this_thread::get_id() == caller) {
      ++by_caller;
    } else {
      let_go.wait(lock, [this] { return go; });
    }
    ::close(fd);
  }
  void LetGo() {
    std::lock_guard<std::mutex> lock(mutex);
    go = true;
    let_go.notify_all();
  }
};

TEST(BackgroundCloserTest, WhatIsHandedOverIsClosedByTheEnd) {
  struct Case {
    unsigned threads;
    size_t most_open;
    int handed;
    int by_caller;  // while the closing threads are held up
  } cases[] = {
      {4, 8, 3, 0},  // all wait for the closing threads
      {2, 2, 5, 3},  // two wait; the caller closes the rest
      {0, 8, 3, 3},  // no thread: the caller closes them all
      {4, 0, 2, 2},  // none may wait
  };
  for (const Case& c : cases) {
    for (bool idle : {true, false}) {
      SCOPED_TRACE(::testing::Message() << c.threads << " threads, " << c.most_open << " waiting, "
                                      << (idle ? "idle" : "destroyed"));
      HeldCloses closes;
      std::vector<Pipe> pipes;
      {
        BackgroundCloser closer(c.threads, c.most_open, [&closes](int fd) { closes.Close(fd); });
        for (int i = 0; i < c.handed; ++i) {
          pipes.push_back(MakePipe());
          closer.Close(UniqueFd(pipes.back().write));
        }
        EXPECT_EQ(closes.by_caller, c.by_caller);
        closes.LetGo();
        if (idle) {
          closer.WaitIdle();
          for (const Pipe& pipe : pipes) EXPECT_TRUE(pipe.WriteClosed());
        }
      }
      for (const Pipe& pipe : pipes) EXPECT_TRUE(pipe.WriteClosed());
    }
  }
}

// kWhenSlow: quick closes stay with the caller and no thread starts;
// closes that wait (the disk discarding a file's blocks) go over to the
// threads after a few, and are still all closed by the end.
TEST(BackgroundCloserTest, OnlySlowClosesAreHandedOver) {
  for (bool slow : {false, true}) {
    SCOPED_TRACE(slow ? "slow closes" : "quick closes");
    std::mutex mutex;
    int by_caller = 0, by_threads = 0;
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<Pipe> pipes;
    {
      BackgroundCloser closer(
          4, 8,
          [&](int fd) {
            if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            std::lock_guard<std::mutex> lock(mutex);
            ++(std::this_thread::get_id() == caller ? by_caller : by_threads);
            ::close(fd);
          },
          BackgroundCloser::Handing::kWhenSlow);
      for (int i = 0; i < 40; ++i) {
        pipes.push_back(MakePipe());
        closer.Close(UniqueFd(pipes.back().write));
      }
      closer.WaitIdle();
      for (const Pipe& pipe : pipes) EXPECT_TRUE(pipe.WriteClosed());
    }
    if (slow) {
      EXPECT_LT(by_caller, 20);
      EXPECT_GT(by_threads, 0);
    } else {
      EXPECT_EQ(by_caller, 40);
    }
  }
}

}  // namespace
}  // namespace varnel
