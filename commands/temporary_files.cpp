#include "commands/temporary_files.h"

#include <limits.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace varnel {

namespace {

// A few conversions at once at most; a slot is claimed by swapping its
// state from kFree to kFilling, published as kLive once the path is in.
constexpr int kSlots = 8;
enum SlotState : int { kFree, kFilling, kLive };

struct Slot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
};
Slot slots[kSlots];

constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

void RemoveAndDie(int signal_number) {
  RemoveTemporaryFiles();
  ::signal(signal_number, SIG_DFL);
  // Blocked until the handler returns; then the default action ends us.
  ::raise(signal_number);
}

}  // namespace

int RememberTemporaryFile(const char* path) {
  size_t length = std::strlen(path);
  if (length >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(slots[i].path, path, length + 1);
    slots[i].state.store(kLive, std::memory_order_release);
    return i;
  }
  return -1;
}

void ForgetTemporaryFile(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  slots[slot].state.store(kFree, std::memory_order_release);
}

void RemoveTemporaryFiles() {
  int saved = errno;
  for (Slot& slot : slots) {
    if (slot.state.load(std::memory_order_acquire) == kLive) ::unlink(slot.path);
  }
  errno = saved;
}

sigset_t FatalSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : kFatalSignals) sigaddset(&set, signal_number);
  return set;
}

FatalSignalBlock::FatalSignalBlock() {
  sigset_t fatal = FatalSignals();
  ::pthread_sigmask(SIG_BLOCK, &fatal, &saved_);
}

FatalSignalBlock::~FatalSignalBlock() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

std::atomic<int> conversions{0};

ConversionUnderWay::ConversionUnderWay() { conversions.fetch_add(1); }
ConversionUnderWay::~ConversionUnderWay() { conversions.fetch_sub(1); }
bool ConversionsUnderWay() { return conversions.load() > 0; }

void RemoveTemporaryFilesOnFatalSignals() {
  struct sigaction action = {};
  action.sa_handler = RemoveAndDie;
  action.sa_mask = FatalSignals();  // one cleanup at a time
  for (int signal_number : kFatalSignals) {
    struct sigaction old = {};
    if (::sigaction(signal_number, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(signal_number, &action, nullptr);
  }
}

}  // namespace varnel
