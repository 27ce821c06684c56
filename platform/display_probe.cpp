#include "platform/display_probe.h"

#if VARNEL_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace varnel {

#if VARNEL_HAVE_XCB

bool CanConnectToDisplay(const std::string& display) {
  xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
  const bool connected = connection != nullptr && xcb_connection_has_error(connection) == 0;
  if (connection != nullptr) xcb_disconnect(connection);
  return connected;
}

#else

// Built without libxcb: Qt is left to find out.
bool CanConnectToDisplay(const std::string&) { return true; }

#endif

}  // namespace varnel
