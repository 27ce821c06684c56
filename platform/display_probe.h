#ifndef VARNEL_PLATFORM_DISPLAY_PROBE_H_
#define VARNEL_PLATFORM_DISPLAY_PROBE_H_

#include <string>

namespace varnel {

// Whether an X display of that name ("host:0", ":1") takes a connection
// now. It connects and at once disconnects, so a program can say clearly
// that there is no display before Qt would abort on it. Built without
// libxcb it answers true and leaves the finding out to Qt.
bool CanConnectToDisplay(const std::string& display);

}  // namespace varnel

#endif  // VARNEL_PLATFORM_DISPLAY_PROBE_H_
