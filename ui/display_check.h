#ifndef VARNEL_UI_DISPLAY_CHECK_H_
#define VARNEL_UI_DISPLAY_CHECK_H_

// Whether a window can be shown here, decided before Qt would abort, with
// the one line that says what to do instead.

#include <functional>
#include <memory>
#include <string>

namespace varnel {

// The values that decide whether a window can be shown, read from the
// environment by ReadDisplayEnvironment.
struct DisplayEnvironment {
  std::string display;          // DISPLAY
  std::string wayland_display;  // WAYLAND_DISPLAY
  std::string qpa_platform;     // QT_QPA_PLATFORM
  std::string x11_socket_dir = "/tmp/.X11-unix";
  // An open connection to an X display, or null when it takes none.
  std::function<std::shared_ptr<void>(const std::string&)> connect;
};

// The environment's values, with the platform's X connection.
DisplayEnvironment ReadDisplayEnvironment();

// Whether a window can be opened.
struct DisplayCheck {
  // "" when it can; otherwise the one line that says there is no display
  // and what to do instead.
  std::string problem;
  // The X connection that answered, to be held until Qt has its own (the
  // server must not see its last client leave in between).
  std::shared_ptr<void> connection;
};

// An explicit Qt platform and a Wayland display are trusted; a local X
// display whose socket is missing counts as none, and so does any other
// display that takes no connection.
DisplayCheck CheckDisplay(const DisplayEnvironment& environment, const std::string& program);

}  // namespace varnel

#endif  // VARNEL_UI_DISPLAY_CHECK_H_
