#ifndef VARNEL_PLATFORM_TERMINATION_SIGNAL_H_
#define VARNEL_PLATFORM_TERMINATION_SIGNAL_H_

// SIGTERM turned into a close request on the message loop's thread, so
// that the program ends as when it is asked to close.

#include <functional>

namespace varnel {

// Turns SIGTERM (the system ending the task) into a call of on_request on
// the message loop's thread, so the program ends as it does on a close
// request. A SIGTERM the process ignores stays ignored. Replaces any
// earlier route; false when it cannot be set up.
bool RouteTerminationSignal(std::function<void()> on_request);

// Restores the default SIGTERM handling.
void StopRoutingTerminationSignal();

// Work that runs on the loop's thread holds a routed request back until
// it ends: while busy() is true, SIGTERM calls end(SIGTERM) in the handler
// instead, which must end the program. Both must be async-signal-safe.
void EndAtOnceWhile(bool (*busy)(), void (*end)(int));

}  // namespace varnel

#endif  // VARNEL_PLATFORM_TERMINATION_SIGNAL_H_
