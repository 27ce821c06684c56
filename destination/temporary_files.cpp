#include "destination/temporary_files.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "engine/worker_signals.h"

namespace varnel {

namespace {

// One slot for each named file written at once; a slot is claimed by
// swapping its state from kFree to kFilling, published as kLive once the
// name is in, or as kNaming while NameTemporaryFile makes the name.
constexpr int kSlots = kTemporaryFileSlots;
enum SlotState : int { kFree, kFilling, kNaming, kLive };

struct Slot {
  std::atomic<int> state{kFree};
  int dir_fd = -1;
  dev_t dev = 0;  // the file the name is to hold
  ino_t ino = 0;
  char name[NAME_MAX + 1];
};
Slot slots[kSlots];

constexpr int kFatalSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGPIPE, SIGXCPU,
                                 SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF};

std::atomic<int> conversions{0};

// Threads inside a FatalSignalBlock. The handler may run on another
// thread, whose signals are not blocked: it waits for them, so it sees
// every file they list, and once it has begun no thread makes another.
std::atomic<int> listing{0};
std::atomic<bool> ending{false};

// The slot this thread's NameTemporaryFile is naming, for a handler that
// cuts it short on this very thread (which must not wait for itself).
thread_local std::atomic<int> naming_here{-1};

void RemoveAndDie(int signal_number) { RemoveTemporaryFilesAndDie(signal_number); }

// Claims a slot for name in dir_fd holding file, left kFilling; -1 when
// the table is full or the name too long.
int Claim(int dir_fd, const char* name, const struct stat& file) {
  const size_t length = std::strlen(name);
  if (length > NAME_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
    slots[i].dir_fd = dir_fd;
    slots[i].dev = file.st_dev;
    slots[i].ino = file.st_ino;
    std::memcpy(slots[i].name, name, length + 1);
    return i;
  }
  return -1;
}

// Unlinks the slot's name if it still holds the slot's file.
void RemoveIfOurs(const Slot& slot) {
  struct stat there;
  if (::fstatat(slot.dir_fd, slot.name, &there, AT_SYMLINK_NOFOLLOW) == 0 && there.st_dev == slot.dev &&
      there.st_ino == slot.ino)
    ::unlinkat(slot.dir_fd, slot.name, 0);
}

// This thread's naming, cut short by a signal handled on it: it never goes
// on, so its name, if made already, goes now, and nobody waits for it.
void EndOwnNaming() {
  if (const int own = naming_here.load(); own >= 0 && slots[own].state.load() == kNaming) {
    RemoveIfOurs(slots[own]);
    slots[own].state.store(kFree);
  }
}

}  // namespace

int RememberTemporaryFile(int dir_fd, const char* name, const struct stat& file) {
  const int i = Claim(dir_fd, name, file);
  if (i >= 0) slots[i].state.store(kLive, std::memory_order_release);
  return i;
}

int NameTemporaryFile(int dir_fd, const char* name, const struct stat& file, const std::function<int()>& place,
                      int* slot) {
  *slot = -1;
  const int i = Claim(dir_fd, name, file);
  if (i < 0) return place();
  naming_here.store(i);
  slots[i].state.store(kNaming);
  // Either a handler that has begun sees kNaming and waits for this step,
  // or this step sees it has begun and makes nothing.
  if (ending.load()) {
    slots[i].state.store(kFree);
    naming_here.store(-1);
    for (;;) ::pause();
  }
  const int error = place();
  slots[i].state.store(error == 0 ? kLive : kFree);
  naming_here.store(-1);
  if (error == 0) *slot = i;
  return error;
}

void ForgetTemporaryFile(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  slots[slot].state.store(kFree, std::memory_order_release);
}

void RemoveTemporaryFiles() {
  int saved = errno;
  EndOwnNaming();
  for (Slot& slot : slots) {
    // Another thread's naming ends in a moment, and then its name is listed.
    int state;
    while ((state = slot.state.load()) == kNaming) {}
    if (state == kLive) RemoveIfOurs(slot);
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
  // A worker keeps them out for life already: its mask stays as it is.
  if (!SignalsKeptOutForLife()) {
    sigset_t fatal = FatalSignals();
    ::pthread_sigmask(SIG_BLOCK, &fatal, &saved_);
    for (int signal_number : kFatalSignals) restore_ = restore_ || sigismember(&saved_, signal_number) != 1;
  }
  listing.fetch_add(1);
  if (ending.load()) {
    // The program ends by a signal on another thread: nothing more is made.
    listing.fetch_sub(1);
    for (;;) ::pause();
  }
}

FatalSignalBlock::~FatalSignalBlock() {
  listing.fetch_sub(1);
  if (restore_) ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

ConversionUnderWay::ConversionUnderWay() { conversions.fetch_add(1); }
ConversionUnderWay::~ConversionUnderWay() { conversions.fetch_sub(1); }
bool ConversionsUnderWay() { return conversions.load() > 0; }

void RemoveTemporaryFilesAndDie(int signal_number) {
  EndOwnNaming();
  // A handler on another thread ends the program already.
  if (ending.exchange(true)) {
    for (;;) ::pause();
  }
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
