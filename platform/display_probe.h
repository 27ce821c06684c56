#ifndef VARNEL_PLATFORM_DISPLAY_PROBE_H_
#define VARNEL_PLATFORM_DISPLAY_PROBE_H_

// A connection to the X display, asked for before Qt would abort on a
// missing one.

#include <memory>
#include <string>

namespace varnel {

// A connection to the X display of that name ("host:0", ":1"), open for
// as long as the pointer lives; null when the display takes none now.
// The desktop program asks before Qt would abort on a missing display, and
// holds the connection until Qt has made its own: an X server resets when
// its last client leaves, and a check that left at once could reset the
// server under Qt's first connection. Built without libxcb there is
// nothing to hold: a token, and Qt finds out.
std::shared_ptr<void> ConnectToDisplay(const std::string& display);

}  // namespace varnel

#endif  // VARNEL_PLATFORM_DISPLAY_PROBE_H_
