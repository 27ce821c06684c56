// The main window from the keyboard: the menus open with Alt and a letter
// or from menu mode, never with a plain letter, and the window has the
// keyboard focus from the moment it appears. Runs offscreen and, as
// window_keyboard_tests.x11 and .openbox, on an X server of its own
// without a window manager and with openbox.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/window.h"
#include "resources/resource_ids.h"
#include "testing/x_server.h"

#if VARNEL_HAVE_XCB
#include "testing/window_manager_probe.h"
#endif

namespace varnel {
namespace {

// Why the tests cannot run here; "" when they can.
std::string skip_reason;
// What went wrong in setting up their display; "" when nothing did.
std::string setup_failure;

class KeyboardWindow : public TWindow {
 public:
  KeyboardWindow() : TWindow(nullptr, "Keyboard") {
    Attr.W = 471;
    Attr.H = 141 + GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYMENU);
    AssignMenu(IDM_MAIN);
  }
  std::vector<int> commands;

 protected:
  bool DispatchCommand(int id) override {
    commands.push_back(id);
    return true;
  }
};

class WindowKeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!skip_reason.empty()) GTEST_SKIP() << skip_reason;
    ASSERT_EQ(setup_failure, "");
    window_ = std::make_unique<KeyboardWindow>();
    ASSERT_TRUE(window_->Create());
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get())) << "the window did not take the keyboard";
    plain_ = Bar()->grab().toImage();
  }
  void TearDown() override {
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    window_.reset();
  }

  QMenuBar* Bar() const { return window_->menuBar(); }

  // Where the keys go: an open menu, else the widget with the focus.
  static QWidget* KeyTarget() {
    if (QWidget* popup = QApplication::activePopupWidget()) return popup;
    return QApplication::focusWidget();
  }

  // Plays steps, blank-separated: "Alt" (pressed and released alone),
  // "Alt+F", "F10", "Esc", "Enter", "Left", "Right", "Down", "click"
  // (the logo), or a plain letter.
  void Play(const std::string& steps) {
    std::istringstream words(steps);
    const std::map<std::string, Qt::Key> named = {{"F10", Qt::Key_F10},      {"Esc", Qt::Key_Escape},
                                                  {"Enter", Qt::Key_Return}, {"Left", Qt::Key_Left},
                                                  {"Right", Qt::Key_Right},  {"Down", Qt::Key_Down}};
    for (std::string step; words >> step;) {
      QWidget* target = KeyTarget();
      ASSERT_NE(target, nullptr) << "no widget takes keys before " << step;
      if (step == "click") {
        QTest::mouseClick(window_->Client(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 70));
      } else if (step == "Alt") {
        QTest::keyPress(target, Qt::Key_Alt, Qt::AltModifier);
        QTest::keyRelease(KeyTarget(), Qt::Key_Alt, Qt::NoModifier);
      } else if (step.starts_with("Alt+")) {
        QTest::keyClick(target, step[4], Qt::AltModifier);
      } else if (named.count(step) != 0) {
        QTest::keyClick(target, named.at(step));
      } else {
        QTest::keyClick(target, step[0]);
      }
      QApplication::processEvents();
    }
  }

  // "none", "open File" (its menu shown) or "title Options" (menu mode,
  // the title highlighted, no menu open).
  std::string State() const {
    const QList<QAction*> titles = Bar()->actions();
    for (QAction* title : titles) {
      if (title->menu()->isVisible()) return "open " + title->text().remove('&').toStdString();
    }
    if (QAction* active = Bar()->activeAction()) return "title " + active->text().remove('&').toStdString();
    return "none";
  }

  // Menu mode is seen: the highlighted title looks otherwise than plain,
  // and without menu mode the bar looks as it did at the start.
  void ExpectBarShows(const std::string& state) const {
    const QImage now = Bar()->grab().toImage();
    if (state.starts_with("title")) {
      const QRect title = Bar()->actionGeometry(Bar()->activeAction());
      EXPECT_NE(now.copy(title), plain_.copy(title)) << "the highlighted title looks plain";
    } else if (state == "none") {
      EXPECT_EQ(now, plain_) << "the bar still shows a highlight";
    }
  }

  std::unique_ptr<KeyboardWindow> window_;
  QImage plain_;
};

TEST_F(WindowKeyboardTest, TakesTheKeyboardWhenItAppears) {
  EXPECT_EQ(QApplication::activeWindow(), window_.get());
  EXPECT_EQ(QApplication::focusWidget(), window_->Client());
}

TEST_F(WindowKeyboardTest, MenusOpenWithAltOrFromMenuModeOnly) {
  struct Case {
    const char* steps;
    const char* state;
  };
  const std::vector<Case> cases = {
      // A plain letter does nothing on the window, ever.
      {"f", "none"},
      {"o", "none"},
      {"Alt+F Esc Esc click o", "none"},
      {"Alt+F Esc Esc f", "none"},
      {"Alt+F Esc click o", "none"},  // a click on the window leaves menu mode
      {"Alt click f", "none"},
      {"Alt o Esc Esc h", "none"},
      // Alt and a letter opens its menu.
      {"Alt+O", "open Options"},
      {"Alt+F Esc Esc Alt+H", "open Help"},
      // Menu mode: Alt alone or F10 highlights the first title.
      {"Alt", "title File"},
      {"F10", "title File"},
      {"Alt Right", "title Options"},
      {"Alt Left", "title Help"},
      {"F10 Right Right Right", "title File"},
      {"Alt Enter", "open File"},
      {"Alt Right Down", "open Options"},
      {"Alt o", "open Options"},
      {"F10 h", "open Help"},
      // Escape from a menu goes back to its title; Escape or Alt leaves.
      {"Alt+F Esc", "title File"},
      {"Alt o Esc", "title Options"},
      {"Alt Esc", "none"},
      {"Alt Alt", "none"},
      {"F10 Esc", "none"},
      {"Alt o Esc Esc", "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    SetUp();
    Play(c.steps);
    EXPECT_EQ(State(), c.state);
    ExpectBarShows(State());
    EXPECT_TRUE(window_->commands.empty());
    TearDown();
  }
}

}  // namespace
}  // namespace varnel

// VARNEL_TEST_ON_XVFB=1: on an X server of its own without a window
// manager; =openbox: with openbox managing it.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const char* on_xvfb = std::getenv("VARNEL_TEST_ON_XVFB");
  const std::string manager = on_xvfb != nullptr && std::string(on_xvfb) != "1" ? on_xvfb : "";
  std::unique_ptr<varnel::testing::VirtualDisplay> display;
  std::string manager_path;
  if (on_xvfb != nullptr) {
    display = std::make_unique<varnel::testing::VirtualDisplay>();
    varnel::skip_reason = display->why_not();
#if !VARNEL_HAVE_XCB
    if (!manager.empty()) varnel::skip_reason = "built without libxcb: no window manager can be waited for";
#endif
    if (varnel::skip_reason.empty() && !manager.empty()) {
      manager_path = varnel::testing::OnPath(manager);
      if (manager_path.empty()) varnel::skip_reason = manager + " is not installed";
    }
  }
  if (display && varnel::skip_reason.empty()) {
    setenv("DISPLAY", display->name().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
  } else {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  pid_t manager_pid = -1;
  int status;
  {
    QApplication application(argc, argv);
#if VARNEL_HAVE_XCB
    if (varnel::skip_reason.empty() && !manager_path.empty()) {
      manager_pid = varnel::testing::SpawnQuiet({manager_path, "--sm-disable"});
      if (!varnel::testing::WindowManagerManages()) varnel::setup_failure = manager + " did not take the display";
    }
#endif
    status = RUN_ALL_TESTS();
  }
  if (manager_pid > 0) {
    kill(manager_pid, SIGTERM);
    waitpid(manager_pid, nullptr, 0);
  }
  return status;
}
