// What our windows ask of a real window manager: the frame hints, the
// owner of each dialog and message box, and what the window manager then
// allows. Runs its own X server (Xvfb) with openbox on it; without either
// program every test is skipped and says why.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "base/window_codes.h"
#include "platform/dialog.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "resources/resource_ids.h"
#include "testing/modal_answer.h"
#include "testing/window_manager_probe.h"
#include "testing/x_server.h"

namespace varnel {
namespace {

// Why the tests cannot run here; "" when they can.
std::string skip_reason;

xcb_connection_t* Connection() { return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection(); }

xcb_atom_t Atom(const char* name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(Connection(), xcb_intern_atom(Connection(), 0, std::strlen(name), name), nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(reply);
  return atom;
}

// The 32-bit values of a window property; empty when it is not set.
std::vector<uint32_t> Property(xcb_window_t window, const char* name) {
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      Connection(), xcb_get_property(Connection(), 0, window, Atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr);
  std::vector<uint32_t> values;
  if (reply != nullptr && reply->format == 32) {
    const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
    values.assign(data, data + xcb_get_property_value_length(reply) / 4);
  }
  std::free(reply);
  return values;
}

xcb_window_t Root() { return xcb_setup_roots_iterator(xcb_get_setup(Connection())).data->root; }

xcb_window_t XWindow(QWidget* widget) { return static_cast<xcb_window_t>(widget->winId()); }

// The words of _MOTIF_WM_HINTS.
constexpr uint32_t kFunctionsAndDecorations = 0x3;
constexpr uint32_t kMoveAndClose = (1u << 2) | (1u << 5);
constexpr uint32_t kBorderAndTitle = (1u << 1) | (1u << 3);

// What the window manager allows a window of ours: no resizing, no
// maximizing (openbox keeps minimizing whatever it is asked).
void ExpectFixedFrame(QWidget* window) {
  const xcb_window_t id = XWindow(window);
  EXPECT_EQ(Property(id, "_MOTIF_WM_HINTS"),
            (std::vector<uint32_t>{kFunctionsAndDecorations, kMoveAndClose, kBorderAndTitle, 0, 0}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Property(id, "_NET_WM_ALLOWED_ACTIONS").empty(); }));
  const std::vector<uint32_t> allowed = Property(id, "_NET_WM_ALLOWED_ACTIONS");
  for (const char* refused :
       {"_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT"}) {
    EXPECT_EQ(std::count(allowed.begin(), allowed.end(), Atom(refused)), 0) << refused;
  }
  EXPECT_EQ(std::count(allowed.begin(), allowed.end(), Atom("_NET_WM_ACTION_MOVE")), 1);
}

// Asks the window manager to minimize the window, as its button would.
void AskToMinimize(QWidget* window) {
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = XWindow(window);
  message.type = Atom("WM_CHANGE_STATE");
  message.data.data32[0] = 3;  // IconicState
  xcb_send_event(Connection(), 0, Root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&message));
  xcb_flush(Connection());
}

// WM_STATE's first word: 1 normal, 3 minimized.
uint32_t WmState(QWidget* window) {
  const std::vector<uint32_t> state = Property(XWindow(window), "WM_STATE");
  return state.empty() ? 0 : state.front();
}

class MainWindow : public TWindow {
 public:
  MainWindow() : TWindow(nullptr, "Frame test") {
    AssignMenu(IDM_MAIN);
    Attr.W = 300;
    Attr.H = 120;
  }
};

class X11Frames : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!skip_reason.empty()) GTEST_SKIP() << skip_reason;
    static const bool managing = testing::WindowManagerManages();
    ASSERT_TRUE(managing) << "openbox did not take the display";
    ASSERT_TRUE(main_.Create());
    main_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main_));
  }

  MainWindow main_;
};

TEST_F(X11Frames, MainWindowHasCaptionAndBorderOnly) {
  ExpectFixedFrame(&main_);
  EXPECT_TRUE(Property(XWindow(&main_), "WM_TRANSIENT_FOR").empty());
}

TEST_F(X11Frames, DialogsAskTheSameAndBelongToTheirOwner) {
  for (const int id : {IDD_ABOUT, IDD_LAYOUTOPTIONS, IDD_FORMATOPTIONS, IDD_SOURCEFILE, IDD_DESTFILE}) {
    SCOPED_TRACE(id);
    TDialog dialog(&main_, id);
    ASSERT_TRUE(dialog.Create());
    dialog.Window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.Window()));
    ExpectFixedFrame(dialog.Window());
    EXPECT_EQ(Property(XWindow(dialog.Window()), "WM_TRANSIENT_FOR"), (std::vector<uint32_t>{XWindow(&main_)}));
  }
}

TEST_F(X11Frames, MessageBoxesAskTheSameAndBelongToTheirOwner) {
  for (const unsigned style : {MB_ICONHAND, MB_ICONASTERISK, MB_ICONQUESTION | MB_YESNO}) {
    SCOPED_TRACE(style);
    std::vector<uint32_t> owner;
    testing::ModalAnswer answer([&](QDialog* box) {
      if (QTest::qWaitForWindowExposed(box)) {
        ExpectFixedFrame(box);
        owner = Property(XWindow(box), "WM_TRANSIENT_FOR");
      }
      box->done(IDYES);
    });
    ShowMessage(&main_, "text", "Caption", style);
    EXPECT_EQ(owner, (std::vector<uint32_t>{XWindow(&main_)}));
    EXPECT_FALSE(answer.LeftOpen());
  }
}

// Where the window manager minimizes a window of ours anyway, it comes
// straight back, and so does the main window a dialog takes with it.
TEST_F(X11Frames, AMinimizedWindowComesBack) {
  TDialog dialog(&main_, IDD_LAYOUTOPTIONS);
  ASSERT_TRUE(dialog.Create());
  dialog.Window()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.Window()));
  for (QWidget* window : {static_cast<QWidget*>(&main_), static_cast<QWidget*>(dialog.Window())}) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return WmState(window) == 1; }));
    bool minimized = false;
    AskToMinimize(window);
    // Minimized first, then normal again.
    EXPECT_TRUE(QTest::qWaitFor([&] {
      minimized = minimized || WmState(window) == 3;
      return minimized && WmState(window) == 1 && WmState(&main_) == 1;
    }));
    EXPECT_TRUE(minimized);
  }
}

}  // namespace
}  // namespace varnel

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const std::string openbox = varnel::testing::OnPath("openbox");
  varnel::testing::VirtualDisplay display;
  varnel::skip_reason = display.why_not();
  if (varnel::skip_reason.empty() && openbox.empty()) {
    varnel::skip_reason = "openbox is not installed (Debian package openbox)";
  }
  if (!varnel::skip_reason.empty()) {
    // Nothing to open a window on: every test says why it was skipped.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
  }
  setenv("DISPLAY", display.name().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  const pid_t manager = varnel::testing::SpawnQuiet({openbox, "--sm-disable"});
  int status;
  {
    QApplication application(argc, argv);
    status = RUN_ALL_TESTS();
  }
  kill(manager, SIGTERM);
  waitpid(manager, nullptr, 0);
  return status;
}
