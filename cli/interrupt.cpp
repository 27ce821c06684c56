/*
 * Turns the first interrupt into a flag that InterruptibleFile checks before each block read, so
 * that the conversion ends through its ordinary error path; DieOfInterrupt then ends the program
 * by that same signal.
 */
#include "cli/interrupt.h"

#include <signal.h>

#include <cerrno>
#include <cstdlib>

namespace varnel::cli {

namespace {

volatile sig_atomic_t noted_signal = 0;

// Runs as a signal handler, so it may only do what is async-signal-safe.
void Note(int signal_number) {
  if (noted_signal != 0) {
    // Asked twice: a read that waits on a quiet pipe would never see it.
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
    return;
  }
  noted_signal = signal_number;
}

}  // namespace

void CatchInterrupts() {
  struct sigaction action = {};
  action.sa_handler = Note;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal_number, &action, nullptr);
}

int InterruptSignal() { return noted_signal; }

void DieOfInterrupt() {
  int signal_number = noted_signal;
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
  // Reached only if raise returns; SIGINT, number 2, gives 130.
  std::_Exit(128 + signal_number);
}

long InterruptibleFile::ReadBlock(uint8_t* buffer, size_t n) {
  if (noted_signal != 0) {
    errno = EINTR;
    return -1;
  }
  return file_->ReadBlock(buffer, n);
}

}  // namespace varnel::cli
