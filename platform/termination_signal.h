#ifndef VARNEL_PLATFORM_TERMINATION_SIGNAL_H_
#define VARNEL_PLATFORM_TERMINATION_SIGNAL_H_

#include <functional>

namespace varnel {

// Turns SIGTERM (the system ending the task) into a call of on_request on
// the message loop's thread, so the program ends as it does on a close
// request. Replaces any earlier route; false when it cannot be set up.
bool RouteTerminationSignal(std::function<void()> on_request);

// Restores the default SIGTERM handling.
void StopRoutingTerminationSignal();

}  // namespace varnel

#endif  // VARNEL_PLATFORM_TERMINATION_SIGNAL_H_
