#ifndef VARNEL_UI_DISPLAY_CHECK_H_
#define VARNEL_UI_DISPLAY_CHECK_H_

#include <functional>
#include <string>

namespace varnel {

// The values that decide whether a window can be shown, read from the
// environment by ReadDisplayEnvironment.
struct DisplayEnvironment {
  std::string display;          // DISPLAY
  std::string wayland_display;  // WAYLAND_DISPLAY
  std::string qpa_platform;     // QT_QPA_PLATFORM
  std::string x11_socket_dir = "/tmp/.X11-unix";
  // Whether a display that is not local takes a connection.
  std::function<bool(const std::string&)> can_connect;
};

// The environment's values, with the X connection probe of the platform.
DisplayEnvironment ReadDisplayEnvironment();

// "" when a window can be opened; otherwise the one line that says there
// is no display and what to do instead. An explicit Qt platform is
// trusted; a local X display whose socket is missing counts as none, and
// so does any other display that takes no connection.
std::string DisplayProblem(const DisplayEnvironment& environment, const std::string& program);

}  // namespace varnel

#endif  // VARNEL_UI_DISPLAY_CHECK_H_
