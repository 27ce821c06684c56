#include "destination/effective_ids.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>

namespace varnel {

namespace {

// Filled on first use (threads that race store the same values); a forked
// child starts empty again.
std::atomic<bool> known{false};
std::atomic<uid_t> uid{0};
std::atomic<gid_t> gid{0};
[[maybe_unused]] const int forgotten_on_fork = ::pthread_atfork(nullptr, nullptr, [] { known.store(false); });

void Read() {
  if (known.load(std::memory_order_acquire)) return;
  uid.store(::geteuid(), std::memory_order_relaxed);
  gid.store(::getegid(), std::memory_order_relaxed);
  known.store(true, std::memory_order_release);
}

}  // namespace

uid_t EffectiveUid() {
  Read();
  return uid.load(std::memory_order_relaxed);
}

gid_t EffectiveGid() {
  Read();
  return gid.load(std::memory_order_relaxed);
}

}  // namespace varnel
