#include "platform/termination_signal.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include "testing/child_process.h"

namespace varnel {
namespace {

bool Busy() { return true; }
bool Idle() { return false; }
void EndWith42(int) { ::_exit(42); }

// Runs in a child: routes SIGTERM, marks the program busy or idle, raises
// SIGTERM and reports through its exit status whether the request reached
// the loop (0) or ended the program in the handler (42).
int RaiseWhile(bool (*busy)()) {
  return testing::RunInChild([busy] {
    bool requested = false;
    if (!RouteTerminationSignal([&] { requested = true; })) return 1;
    EndAtOnceWhile(busy, &EndWith42);
    ::raise(SIGTERM);
    QElapsedTimer waited;
    waited.start();
    while (!requested && waited.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    StopRoutingTerminationSignal();
    return requested ? 0 : 2;
  });
}

// Between conversions a SIGTERM is a close request on the loop; while one
// runs on the loop's thread, it ends the program at once.
TEST(TerminationSignalTest, RequestWhenIdleEndAtOnceWhenBusy) {
  EXPECT_EQ(RaiseWhile(&Idle), 0);
  EXPECT_EQ(RaiseWhile(&Busy), 42);
}

}  // namespace
}  // namespace varnel
