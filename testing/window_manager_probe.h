#ifndef VARNEL_TESTING_WINDOW_MANAGER_PROBE_H_
#define VARNEL_TESTING_WINDOW_MANAGER_PROBE_H_

// Whether the window manager on the test's X display manages new windows
// yet, so that window tests start when it does.

namespace varnel::testing {

// Whether the window manager on the X display Qt runs on has come far
// enough to manage a new window: it redirects the root's windows to
// itself, names its check window on the root, and takes a throwaway window
// shown until it does (one shown while it is still starting may be
// missed). Waits for that at most about 40 seconds.
bool WindowManagerManages();

}  // namespace varnel::testing

#endif  // VARNEL_TESTING_WINDOW_MANAGER_PROBE_H_
