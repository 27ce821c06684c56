#include "platform/display_probe.h"

#if VARNEL_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace varnel {

#if VARNEL_HAVE_XCB

std::shared_ptr<void> ConnectToDisplay(const std::string& display) {
  xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
  if (connection == nullptr) return nullptr;
  // A failed connection is an object too, to be freed the same way.
  if (xcb_connection_has_error(connection) != 0) {
    xcb_disconnect(connection);
    return nullptr;
  }
  return std::shared_ptr<void>(connection, [](void* open) { xcb_disconnect(static_cast<xcb_connection_t*>(open)); });
}

#else

std::shared_ptr<void> ConnectToDisplay(const std::string&) { return std::make_shared<int>(0); }

#endif

}  // namespace varnel
