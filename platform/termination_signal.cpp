/*
 * Carries SIGTERM out of signal context over a socket pair: the handler writes one byte, and a
 * QSocketNotifier on the event loop's thread reads it and runs the stored callback. When the
 * registered busy check returns true, the handler calls the end function first, without waiting
 * for the loop.
 */
#include "platform/termination_signal.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <memory>

namespace varnel {
namespace {

// The handler may only write to a descriptor; the loop reads the other end.
int signal_pipe[2] = {-1, -1};

// Set once at start-up, read by the handler.
bool (*volatile busy_now)() = nullptr;
void (*volatile end_now)(int) = nullptr;

struct Route {
  std::unique_ptr<QSocketNotifier> notifier;
  std::function<void()> on_request;
};

Route& CurrentRoute() {
  static Route route;
  return route;
}

void OnSignal(int signal_number) {
  if (busy_now != nullptr && end_now != nullptr && busy_now()) end_now(signal_number);
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(signal_pipe[1], &byte, 1);
}

}  // namespace

bool RouteTerminationSignal(std::function<void()> on_request) {
  // The pair is made once and kept, so a later call replaces only the callback and the notifier.
  if (signal_pipe[0] < 0 && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signal_pipe) != 0) return false;
  Route& route = CurrentRoute();
  route.on_request = std::move(on_request);
  route.notifier = std::make_unique<QSocketNotifier>(signal_pipe[0], QSocketNotifier::Read);
  QObject::connect(route.notifier.get(), &QSocketNotifier::activated, [] {
    char byte = 0;
    // Takes one byte per activation: two signals caught before the loop runs give two calls.
    [[maybe_unused]] const ssize_t got = read(signal_pipe[0], &byte, 1);
    if (CurrentRoute().on_request) CurrentRoute().on_request();
  });
  struct sigaction old {};
  if (sigaction(SIGTERM, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return true;
  struct sigaction action {};
  action.sa_handler = &OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  return sigaction(SIGTERM, &action, nullptr) == 0;
}

void EndAtOnceWhile(bool (*busy)(), void (*end)(int)) {
  // A signal between these first two stores still finds end_now null and takes the loop route.
  busy_now = busy;
  end_now = end;
}

void StopRoutingTerminationSignal() {
  struct sigaction old {};
  // Resets only our own handler, so an ignored SIGTERM stays ignored.
  if (sigaction(SIGTERM, nullptr, &old) == 0 && old.sa_handler == &OnSignal) signal(SIGTERM, SIG_DFL);
  CurrentRoute().notifier.reset();
  CurrentRoute().on_request = nullptr;
}

}  // namespace varnel
