#include "commands/temporary_files.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace varnel {

namespace {

// One slot for each named file written at once; a slot is claimed by swapping its
// state from kFree to kFilling, published as kLive once the name is in.
constexpr int kSlots = kTemporaryFileSlots;
enum SlotState : int { kFree, kFilling, kLive };

struct Slot {
  std::atomic<int> state{kFree};
  int dir_fd = -1;
  char name[NAME_MAX + 1];
};
Slot slots[kSlots];

constexpr int kFatalSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGPIPE, SIGXCPU,
                                 SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF};

std::atomic<int> conversions{0};

// Threads inside a FatalSignalBlock, making or removing a file and
// listing it. The handler may run on another thread, whose signals are not
// blocked: it waits for them, so it sees every file they list, and once it
// has begun no thread makes another.
std::atomic<int> listing{0};
std::atomic<bool> ending{false};

void RemoveAndDie(int signal_number) { RemoveTemporaryFilesAndDie(signal_number); }

}  // namespace

int RememberTemporaryFile(int dir_fd, const char* name) {
  size_t length = std::strlen(name);
  if (length > NAME_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
    slots[i].dir_fd = dir_fd;
    std::memcpy(slots[i].name, name, length + 1);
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
    if (slot.state.load(std::memory_order_acquire) == kLive) ::unlinkat(slot.dir_fd, slot.name, 0);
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
  listing.fetch_add(1);
  if (ending.load()) {
    // The program ends by a signal on another thread: nothing more is made.
    listing.fetch_sub(1);
    for (;;) ::pause();
  }
}

FatalSignalBlock::~FatalSignalBlock() {
  listing.fetch_sub(1);
  ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

ConversionUnderWay::ConversionUnderWay() { conversions.fetch_add(1); }
ConversionUnderWay::~ConversionUnderWay() { conversions.fetch_sub(1); }
bool ConversionsUnderWay() { return conversions.load() > 0; }

void RemoveTemporaryFilesAndDie(int signal_number) {
  ending.store(true);
  while (listing.load() > 0) {}
  RemoveTemporaryFiles();
  struct sigaction defaults = {};
  defaults.sa_handler = SIG_DFL;
  sigemptyset(&defaults.sa_mask);
  ::sigaction(signal_number, &defaults, nullptr);
  ::raise(signal_number);
  // Blocked while the handler runs: let it through now.
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::_exit(128 + signal_number);  // not reached
}

void PrepareSignalsForConversions() {
  ::signal(SIGXFSZ, SIG_IGN);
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
