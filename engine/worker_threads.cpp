#include "engine/worker_threads.h"

namespace varnel {

WorkerThreads::WorkerThreads(unsigned count, std::function<void()> work) : work_(std::move(work)) {
  // Room for all first, so that no thread is left without its handle.
  threads_.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    pthread_t thread;
    if (::pthread_create(&thread, nullptr, &WorkerThreads::Run, this) != 0) break;  // fewer, same work
    threads_.push_back(thread);
  }
  started_ = static_cast<unsigned>(threads_.size());
}

WorkerThreads::~WorkerThreads() { Join(); }

void WorkerThreads::Join() {
  for (pthread_t thread : threads_) ::pthread_join(thread, nullptr);
  threads_.clear();
}

void* WorkerThreads::Run(void* self) {
  static_cast<WorkerThreads*>(self)->work_();
  return nullptr;
}

}  // namespace varnel
