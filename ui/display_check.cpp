/*
 * Judges from environment values whether a window can be opened, and words the refusal if not.
 * ReadDisplayEnvironment gathers the values and the connect function; CheckDisplay looks at
 * nothing else but the socket file, so a caller can pass values of its own.
 */
#include "ui/display_check.h"

#include <sys/stat.h>

#include <QByteArray>

#include "platform/display_probe.h"

namespace varnel {
namespace {

// The socket of a local display ":N" or ":N.S"; "" for any other form.
std::string LocalSocket(const std::string& display, const std::string& dir) {
  if (display.size() < 2 || display[0] != ':') return "";
  // The screen part is cut off: in ":10.2" the dot is at 3, so two characters from index 1 give
  // "10" and the socket is X10.
  const std::string number =
      display.substr(1, display.find('.') == std::string::npos ? std::string::npos : display.find('.') - 1);
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return "";
  return dir + "/X" + number;
}

}  // namespace

DisplayEnvironment ReadDisplayEnvironment() {
  DisplayEnvironment environment;
  environment.display = qgetenv("DISPLAY").toStdString();
  environment.wayland_display = qgetenv("WAYLAND_DISPLAY").toStdString();
  environment.qpa_platform = qgetenv("QT_QPA_PLATFORM").toStdString();
  environment.connect = ConnectToDisplay;
  return environment;
}

DisplayCheck CheckDisplay(const DisplayEnvironment& environment, const std::string& program) {
  DisplayCheck check;
  if (!environment.qpa_platform.empty() || !environment.wayland_display.empty()) return check;
  std::string reason;
  if (environment.display.empty()) {
    reason = "no display to open a window on (DISPLAY is not set)";
  } else {
    const std::string socket = LocalSocket(environment.display, environment.x11_socket_dir);
    struct stat info {};
    // A missing socket file settles the matter without a connection attempt; a display of another
    // form has no socket name and goes straight to connecting.
    if (!socket.empty() && stat(socket.c_str(), &info) != 0) {
      reason = "no display to open a window on (nothing listens on DISPLAY " + environment.display + ")";
    } else if (!environment.connect || (check.connection = environment.connect(environment.display))) {
      // Reached with no connect function, or with a connection now kept in the result.
      return check;
    } else {
      // Remote, or a local socket that nobody answers on or that refuses us.
      reason = "cannot reach the display on DISPLAY " + environment.display;
    }
  }
  check.problem = "varnel: " + reason + "; run it under a virtual display with 'xvfb-run " + program +
                  "', or use varnel-cli, which needs none.";
  return check;
}

}  // namespace varnel
