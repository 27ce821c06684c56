// Workers run on as many threads as start; where the kernel refuses them,
// the caller is left alone and nothing aborts.

#include "engine/worker_threads.h"

#include <grp.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <mutex>
#include <optional>
#include <set>

#include <gtest/gtest.h>

#include "engine/worker_signals.h"
#include "testing/child_process.h"
#include "testing/test_files.h"

namespace varnel {
namespace {

// Runs body in a child process that may start no thread: its process limit
// is 0 (root ignores that limit, so root's child becomes nobody first).
// body's result, or 128 plus the signal that ended the child.
int WithoutThreads(const std::function<int()>& body) {
  return varnel::testing::RunInChild([&] {
    const uid_t nobody = varnel::testing::kNobody;
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
         ::setresuid(nobody, nobody, nobody) != 0))
      return 100;
    const struct rlimit none = {0, 0};
    if (::setrlimit(RLIMIT_NPROC, &none) != 0) return 101;
    return body();
  });
}

TEST(WorkerThreadsTest, EachStartedThreadRunsTheWorkOnce) {
  for (unsigned count : {0u, 1u, 5u}) {
    SCOPED_TRACE(count);
    std::mutex mutex;
    std::multiset<pthread_t> ran_on;
    WorkerThreads workers(count, [&] {
      std::lock_guard lock(mutex);
      ran_on.insert(::pthread_self());
    });
    EXPECT_EQ(workers.started(), count);
    workers.Join();
    EXPECT_EQ(ran_on.size(), count);
    EXPECT_EQ(std::set<pthread_t>(ran_on.begin(), ran_on.end()).size(), count);  // each on a thread of its own
    EXPECT_EQ(ran_on.count(::pthread_self()), 0u);
    EXPECT_EQ(workers.started(), count);  // still told after the join
  }
}

TEST(WorkerThreadsTest, ThreadsTheKernelRefusesLeaveTheCallerAlone) {
  // The child says how many started and how often the work ran; a thrown
  // start would end it by abort.
  const int result = WithoutThreads([] {
    std::atomic<int> runs{0};
    WorkerThreads workers(4, [&runs] { ++runs; });
    const unsigned started = workers.started();
    workers.Join();
    return static_cast<int>(started) * 10 + runs.load();
  });
  ASSERT_NE(result, 100) << "cannot become nobody";
  ASSERT_NE(result, 101) << "cannot set the process limit";
  EXPECT_EQ(result, 0);
}

// A worker started under a WorkerSignalBlock knows it keeps the signals
// out for life, so that its steps need no block of their own; one started
// with the signals let through, and the thread that started it, do not.
TEST(WorkerThreadsTest, AWorkerKnowsWhetherItKeepsTheSignalsOut) {
  for (bool blocked : {true, false}) {
    SCOPED_TRACE(blocked ? "started under the block" : "started with the signals let through");
    std::atomic<int> kept{-1};
    std::optional<WorkerSignalBlock> block;
    if (blocked) block.emplace();
    WorkerThreads threads(1, [&] { kept = SignalsKeptOutForLife() ? 1 : 0; });
    threads.Join();
    block.reset();
    ASSERT_EQ(threads.started(), 1u);
    EXPECT_EQ(kept.load(), blocked ? 1 : 0);
    EXPECT_FALSE(SignalsKeptOutForLife());
  }
}

}  // namespace
}  // namespace varnel
