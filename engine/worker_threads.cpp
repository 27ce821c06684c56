#include "engine/worker_threads.h"

#include "engine/worker_signals.h"

namespace varnel {

WorkerThreads::WorkerThreads(unsigned count, std::function<void()> work, size_t stack_size)
    : work_(std::move(work)) {
  pthread_attr_t attr;
  if (::pthread_attr_init(&attr) != 0) return;
  if (stack_size != 0) ::pthread_attr_setstacksize(&attr, stack_size);  // the default where refused
  // Room for all first, so that no thread is left without its handle.
  threads_.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    pthread_t thread;
    if (::pthread_create(&thread, &attr, &WorkerThreads::Run, this) != 0) break;  // fewer, same work
    threads_.push_back(thread);
  }
  ::pthread_attr_destroy(&attr);
  started_ = static_cast<unsigned>(threads_.size());
}

WorkerThreads::~WorkerThreads() { Join(); }

void WorkerThreads::Join() {
  for (pthread_t thread : threads_) ::pthread_join(thread, nullptr);
  threads_.clear();
}

void* WorkerThreads::Run(void* self) {
  NoteWorkerSignals();
  static_cast<WorkerThreads*>(self)->work_();
  return nullptr;
}

}  // namespace varnel
