#include "platform/display_probe.h"

#include <xcb/xcb.h>

namespace varnel {

bool CanConnectToDisplay(const std::string& display) {
  xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
  const bool connected = connection != nullptr && xcb_connection_has_error(connection) == 0;
  if (connection != nullptr) xcb_disconnect(connection);
  return connected;
}

}  // namespace varnel
