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
// The set a WorkerSignalBlock blocks: every signal but a fault's.
inline sigset_t WorkerBlockedSignals() {
  sigset_t all;
  sigfillset(&all);
  for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigdelset(&all, s);
  return all;
}

// Set on a thread that keeps every signal but a fault's out for its whole
// life: a worker started under a WorkerSignalBlock. Nothing on it ever
// unblocks them (a block of its own sets its mask back to this).
inline thread_local bool signals_kept_out_for_life = false;

// For a worker's first step (WorkerThreads calls it): one look at the mask
// it was started with, kept for its life.
inline void NoteWorkerSignals() {
  sigset_t mask;
  if (pthread_sigmask(SIG_BLOCK, nullptr, &mask) != 0) return;
  // The standard signals that can be blocked at all (the C library keeps
  // a few real-time ones of its own out of every block).
  const sigset_t blocked = WorkerBlockedSignals();
  for (int s = 1; s <= SIGSYS; ++s)
    if (s != SIGKILL && s != SIGSTOP && sigismember(&blocked, s) == 1 && sigismember(&mask, s) != 1) return;
  signals_kept_out_for_life = true;
}

// Whether this thread keeps every signal but a fault's out for life, so
// that a step that must not be cut short by one needs no block of its own.
inline bool SignalsKeptOutForLife() { return signals_kept_out_for_life; }

class WorkerSignalBlock {
 public:
  WorkerSignalBlock() {
    const sigset_t all = WorkerBlockedSignals();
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
