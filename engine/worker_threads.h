#ifndef VARNEL_ENGINE_WORKER_THREADS_H_
#define VARNEL_ENGINE_WORKER_THREADS_H_

// Threads that run one piece of work side by side, as many as the system
// lets start. A process or memory limit (ulimit -u, ulimit -v) can refuse
// any of them: the work then goes on with those that started, down to
// none, and the caller does it alone. Nothing here throws.
//
//   WorkerThreads workers(n - 1, [&] { run.Work(); });
//   run.Work();        // the calling thread takes its share too
//   workers.Join();

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <vector>

namespace varnel {

class WorkerThreads {
 public:
  // Starts up to count threads, each running work once; work and what it
  // uses must outlive them. stack_size 0: the system's default stack.
  WorkerThreads(unsigned count, std::function<void()> work, size_t stack_size = 0);
  // Joins what is still running.
  ~WorkerThreads();
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

  // How many threads started: 0 means the caller must do all the work.
  unsigned started() const { return started_; }
  // Waits until every thread started has returned from work.
  void Join();

 private:
  static void* Run(void* self);

  std::function<void()> work_;
  std::vector<pthread_t> threads_;  // not yet joined
  unsigned started_ = 0;
};

}  // namespace varnel

#endif  // VARNEL_ENGINE_WORKER_THREADS_H_
