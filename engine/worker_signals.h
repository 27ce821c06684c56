#ifndef VARNEL_ENGINE_WORKER_SIGNALS_H_
#define VARNEL_ENGINE_WORKER_SIGNALS_H_

// Signals kept out of worker threads, so that the thread that starts them
// handles every signal and cleans up.

#include <pthread.h>
#include <signal.h>

namespace varnel {

// Blocks every signal but those a fault raises in the thread itself while
// it lives, so that threads started meanwhile inherit the block: signals
// are for the thread that starts workers, whose handlers clean up; the
// workers only work. The one place that masks signals for workers.
class WorkerSignalBlock {
 public:
  WorkerSignalBlock() {
    sigset_t all;
    sigfillset(&all);
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigdelset(&all, s);
    pthread_sigmask(SIG_BLOCK, &all, &saved_);
  }
  ~WorkerSignalBlock() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  WorkerSignalBlock(const WorkerSignalBlock&) = delete;
  WorkerSignalBlock& operator=(const WorkerSignalBlock&) = delete;

 private:
  sigset_t saved_;
};

}  // namespace varnel

#endif  // VARNEL_ENGINE_WORKER_SIGNALS_H_
