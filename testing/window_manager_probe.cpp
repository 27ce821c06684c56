/*
 * Tests whether an X11 window manager is at work by giving it a window. WindowManagerManages waits
 * until the root window shows signs of one, then shows a small widget until the manager has marked
 * it. It all runs over Qt's own xcb connection, so the QGuiApplication must exist first.
 */
#include "testing/window_manager_probe.h"

#include <QGuiApplication>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <xcb/xcb.h>

namespace varnel::testing {
namespace {

xcb_connection_t* Connection() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 != nullptr ? x11->connection() : nullptr;
}

// The connection is not checked here; WindowManagerRuns does that before its first call.
xcb_window_t Root() { return xcb_setup_roots_iterator(xcb_get_setup(Connection())).data->root; }

// The 32-bit values of a window property; empty when it is not set.
std::vector<uint32_t> Property(xcb_window_t window, const char* name) {
  xcb_connection_t* c = Connection();
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
  std::vector<uint32_t> values;
  if (atom != nullptr) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, atom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr);
    // A property that is not set comes back with format 0 and leaves values empty.
    if (reply != nullptr && reply->format == 32) {
      const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
      values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
  }
  std::free(atom);
  return values;
}

bool WindowManagerRuns() {
  xcb_connection_t* c = Connection();
  if (c == nullptr) return false;
  xcb_get_window_attributes_reply_t* reply =
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, Root()), nullptr);
  // X lets one client at a time select this mask on a window, and a window manager needs it on the
  // root.
  const bool redirected = reply != nullptr && (reply->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT) != 0;
  std::free(reply);
  return redirected && !Property(Root(), "_NET_SUPPORTING_WM_CHECK").empty();
}

}  // namespace

bool WindowManagerManages() {
  if (!QTest::qWaitFor(WindowManagerRuns, 20000)) return false;
  QWidget probe;
  probe.resize(40, 40);
  for (int attempt = 0; attempt < 10; ++attempt) {
    probe.show();
    const auto managed = [&] {
      const std::vector<uint32_t> state = Property(static_cast<xcb_window_t>(probe.winId()), "WM_STATE");
      // WM_STATE begins with the state, where 1 is NormalState.
      return !state.empty() && state.front() == 1;
    };
    if (QTest::qWaitFor(managed, 2000)) return true;
    // Hiding the widget makes the next show ask the manager afresh.
    probe.hide();
  }
  return false;
}

}  // namespace varnel::testing
