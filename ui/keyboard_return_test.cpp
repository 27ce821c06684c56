// The built program by keyboard alone on an X server of its own, with the
// pointer away from its windows: after every dialog, message box and the
// help window, the window that opened it has the keyboard again, so F10
// and Down open the File menu. The keys go through the X server (XTest),
// as a user's keyboard sends them, and the focus is read from the server.
// Runs as keyboard_return_tests.x11 without a window manager and as
// .openbox with openbox managing the windows.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <QApplication>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#if VARNEL_HAVE_XTEST
#include <xcb/xtest.h>
#endif

#include "testing/child_process.h"
#include "testing/test_files.h"
#include "testing/window_manager_probe.h"
#include "testing/x_server.h"

namespace varnel {
namespace {

using varnel::testing::TempDir;

// Why the tests cannot run here; "" when they can.
std::string skip_reason;
// What went wrong in setting up their display; "" when nothing did.
std::string setup_failure;
// The display the program runs on.
std::string display_name;

#if VARNEL_HAVE_XTEST

// Our own connection to the program's display: what the server says of
// its windows and its focus, and keys and pointer moves played through it.
class XClient {
 public:
  explicit XClient(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
    if (xcb_connection_has_error(c_) != 0) return;
    const xcb_setup_t* setup = xcb_get_setup(c_);
    root_ = xcb_setup_roots_iterator(setup).data->root;
    min_keycode_ = setup->min_keycode;
    xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
        c_, xcb_get_keyboard_mapping(c_, setup->min_keycode, setup->max_keycode - setup->min_keycode + 1), nullptr);
    if (map != nullptr) {
      per_code_ = map->keysyms_per_keycode;
      const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
      keysyms_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(map));
      std::free(map);
    }
  }
  ~XClient() { xcb_disconnect(c_); }
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  bool ok() const { return xcb_connection_has_error(c_) == 0 && !keysyms_.empty(); }

  // The viewable window captioned caption, anywhere in the tree (a window
  // manager puts the program's windows into frames of its own); 0 if none.
  xcb_window_t Find(const std::string& caption) { return FindBelow(root_, caption, 0); }

  // The window the server sends the keys to.
  xcb_window_t Focus() {
    xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
    const xcb_window_t focus = reply != nullptr ? reply->focus : XCB_NONE;
    std::free(reply);
    return focus;
  }

  // Whether the keys go to the window captioned caption (or into it).
  bool FocusIn(const std::string& caption) {
    const xcb_window_t window = Find(caption);
    if (window == 0) return false;
    for (xcb_window_t w = Focus(); w != XCB_NONE && w != root_; w = Parent(w)) {
      if (w == window) return true;
    }
    return false;
  }

  // The left edge of the menu shown, if one is: a window shown on the
  // root that no window manager may handle, has no caption and was not
  // there when the program started (a window manager may have such
  // windows of its own).
  std::optional<int> MenuLeft() {
    std::optional<int> left;
    for (xcb_window_t child : Children(root_)) {
      if (before_.count(child) != 0) continue;
      xcb_get_window_attributes_reply_t* reply =
          xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, child), nullptr);
      const bool menu = reply != nullptr && reply->map_state == XCB_MAP_STATE_VIEWABLE &&
                        reply->override_redirect != 0 && Caption(child).empty();
      std::free(reply);
      if (menu) left = LeftOf(child);
    }
    return left;
  }

  // Takes the windows now on the root for no menu.
  void NoMenusYet() {
    const std::vector<xcb_window_t> now = Children(root_);
    before_.insert(now.begin(), now.end());
  }

  // The windows shown and the one with the keyboard, for a failure.
  std::string Describe() {
    std::string shown;
    const xcb_window_t focus = Focus();
    DescribeBelow(root_, focus, 0, shown);
    return shown + "the keyboard goes to " + (focus == root_ ? std::string("the root") : std::to_string(focus));
  }

  // The left edge of a window on the screen.
  int LeftOf(xcb_window_t window) {
    xcb_translate_coordinates_reply_t* reply =
        xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, window, root_, 0, 0), nullptr);
    const int x = reply != nullptr ? reply->dst_x : -1;
    std::free(reply);
    return x;
  }

  void MovePointer(int x, int y) {
    xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, static_cast<int16_t>(x),
                        static_cast<int16_t>(y), 0);
    Sync();
  }

  // Presses and releases the key of keysym, with the keys of modifiers
  // held down around it; false when the keyboard has no such key.
  bool Tap(uint32_t keysym, const std::vector<uint32_t>& modifiers = {}) {
    std::vector<uint8_t> held;
    for (uint32_t modifier : modifiers) held.push_back(KeyCode(modifier));
    const uint8_t key = keysym != 0 ? KeyCode(keysym) : 0;
    if (key == 0) return false;
    for (uint8_t code : held) Fake(XCB_KEY_PRESS, code);
    Fake(XCB_KEY_PRESS, key);
    Fake(XCB_KEY_RELEASE, key);
    for (auto code = held.rbegin(); code != held.rend(); ++code) Fake(XCB_KEY_RELEASE, *code);
    Sync();
    return true;
  }

 private:
  void Sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

  void Fake(uint8_t type, uint8_t code) { xcb_test_fake_input(c_, type, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0); }

  // The key that gives keysym without Shift; 0 when none does.
  uint8_t KeyCode(uint32_t keysym) const {
    for (size_t i = 0; per_code_ > 0 && i < keysyms_.size(); i += per_code_) {
      if (keysyms_[i] == keysym) return static_cast<uint8_t>(min_keycode_ + i / per_code_);
    }
    return 0;
  }

  xcb_atom_t Atom(const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
  }

  std::vector<xcb_window_t> Children(xcb_window_t window) {
    std::vector<xcb_window_t> children;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr);
    if (tree != nullptr) {
      const xcb_window_t* first = xcb_query_tree_children(tree);
      children.assign(first, first + xcb_query_tree_children_length(tree));
    }
    std::free(tree);
    return children;
  }

  xcb_window_t Parent(xcb_window_t window) {
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr);
    const xcb_window_t parent = tree != nullptr ? tree->parent : XCB_NONE;
    std::free(tree);
    return parent;
  }

  bool Viewable(xcb_window_t window) {
    xcb_get_window_attributes_reply_t* reply =
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr);
    const bool viewable = reply != nullptr && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return viewable;
  }

  std::string Caption(xcb_window_t window) {
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c_, xcb_get_property(c_, 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 64), nullptr);
    std::string caption;
    if (reply != nullptr) {
      caption.assign(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    }
    std::free(reply);
    return caption;
  }

  void DescribeBelow(xcb_window_t parent, xcb_window_t focus, int depth, std::string& shown) {
    for (xcb_window_t child : Children(parent)) {
      if (!Viewable(child)) continue;
      const std::string caption = Caption(child);
      if (!caption.empty() || depth == 0) shown += std::to_string(child) + " \"" + caption + "\" shown; ";
      if (depth < 2) DescribeBelow(child, focus, depth + 1, shown);
    }
  }

  xcb_window_t FindBelow(xcb_window_t parent, const std::string& caption, int depth) {
    for (xcb_window_t child : Children(parent)) {
      if (!Viewable(child)) continue;
      if (Caption(child) == caption) return child;
      if (depth < 2) {
        if (const xcb_window_t found = FindBelow(child, caption, depth + 1)) return found;
      }
    }
    return 0;
  }

  xcb_connection_t* c_;
  xcb_window_t root_ = XCB_NONE;
  uint8_t min_keycode_ = 0;
  int per_code_ = 0;
  std::vector<xcb_keysym_t> keysyms_;
  std::set<xcb_window_t> before_;
};

constexpr char kMainCaption[] = "Varnel for Windows";

constexpr uint32_t kAlt = 0xffe9;
constexpr uint32_t kControl = 0xffe3;

// The keysym of a key's name: "Enter", "Esc", "F10", "Down", "Tab", or a
// letter (in either case: the key), digit or '.'; 0 for others.
uint32_t KeysymOf(std::string name) {
  static const std::map<std::string, uint32_t> named = {
      {"Enter", 0xff0d}, {"Esc", 0xff1b}, {"F10", 0xffc7}, {"Down", 0xff54}, {"Tab", 0xff09}};
  if (const auto found = named.find(name); found != named.end()) return found->second;
  if (name.size() == 1) name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
  if (name.size() == 1 && (std::islower(name[0]) || std::isdigit(name[0]) || name[0] == '.')) {
    return static_cast<unsigned char>(name[0]);
  }
  return 0;
}

class KeyboardReturnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!skip_reason.empty()) GTEST_SKIP() << skip_reason;
    ASSERT_EQ(setup_failure, "");
    x_ = std::make_unique<XClient>(display_name);
    ASSERT_TRUE(x_->ok()) << "no connection to " << display_name;
    x_->NoMenusYet();
    x_->MovePointer(795, 595);
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      EXPECT_EQ(varnel::testing::WaitProgram(pid_), 0) << varnel::testing::ReadFile(home_ / "err");
    }
  }

  // Starts the program in work_ and waits until its window has the keyboard.
  void Start() {
    const char* path = std::getenv("PATH");
    varnel::testing::ChildSetup setup;
    setup.environment =
        std::vector<std::string>{"PATH=" + std::string(path != nullptr ? path : "/usr/bin:/bin"),
                                 "HOME=" + home_.path(), "XDG_RUNTIME_DIR=" + home_.path(), "DISPLAY=" + display_name};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
      if (const char* value = std::getenv(name)) setup.environment->push_back(std::string(name) + "=" + value);
    }
    setup.cwd = work_.path();
    setup.err_path = home_ / "err";
    pid_ = varnel::testing::StartProgram({VARNEL_PATH}, setup);
    ASSERT_GT(pid_, 0);
    ASSERT_TRUE(varnel::testing::WaitFor([&] { return x_->FocusIn(kMainCaption); }))
        << "the window did not take the keyboard; " << varnel::testing::ReadFile(home_ / "err");
  }

  // Plays steps: a key's name ("Enter", "a"), "Alt+" or "Ctrl+" and one,
  // "type:" and the letters to type, or "[Caption]": wait until the
  // window of that caption has the keyboard.
  void Play(const std::vector<std::string>& steps) {
    for (const std::string& step : steps) {
      SCOPED_TRACE(step);
      if (step.starts_with('[')) {
        const std::string caption = step.substr(1, step.size() - 2);
        ASSERT_TRUE(varnel::testing::WaitFor([&] { return x_->FocusIn(caption); }))
            << "\"" << caption << "\" did not get the keyboard: " << x_->Describe();
      } else if (step.starts_with("type:")) {
        for (const char c : step.substr(5)) ASSERT_TRUE(x_->Tap(KeysymOf(std::string(1, c))));
      } else if (step.starts_with("Alt+")) {
        ASSERT_TRUE(x_->Tap(KeysymOf(step.substr(4)), {kAlt}));
      } else if (step.starts_with("Ctrl+")) {
        ASSERT_TRUE(x_->Tap(KeysymOf(step.substr(5)), {kControl}));
      } else {
        ASSERT_TRUE(x_->Tap(KeysymOf(step)));
      }
    }
  }

  // The main window has the keyboard, and F10 then Down open its File
  // menu, the one at its left edge; Escape twice leaves the menu.
  void ExpectFileMenuByKeyboard() {
    ASSERT_TRUE(varnel::testing::WaitFor([&] { return x_->FocusIn(kMainCaption); }))
        << "the main window did not get the keyboard back: " << x_->Describe();
    Play({"F10", "Down"});
    ASSERT_TRUE(varnel::testing::WaitFor([&] { return x_->MenuLeft().has_value(); }))
        << "no menu opened: " << x_->Describe();
    const xcb_window_t main = x_->Find(kMainCaption);
    EXPECT_LT(*x_->MenuLeft() - x_->LeftOf(main), 20) << "a menu other than File opened";
    Play({"Esc", "Esc"});
    EXPECT_TRUE(varnel::testing::WaitFor([&] { return !x_->MenuLeft().has_value(); })) << "the menu stayed open";
  }

  std::unique_ptr<XClient> x_;
  TempDir home_;
  TempDir work_;
  pid_t pid_ = -1;
};

// One way of opening and closing a window over the main window.
struct Closing {
  const char* name;                 // the test's name
  std::vector<std::string> before;  // files made in the program's folder first
  std::vector<std::string> steps;
  const char* written;  // the file the steps convert into, or nullptr
};

std::vector<std::string> ThenAfterASource(std::vector<std::string> more) {
  std::vector<std::string> steps = {"Alt+F", "f", "[Select Source File ...]", "type:notes.txt", "Enter"};
  steps.insert(steps.end(), more.begin(), more.end());
  return steps;
}

const Closing kClosings[] = {
    {"About", {}, {"Alt+H", "a", "[About Varnel ...]", "Enter"}, nullptr},
    {"LayoutOptionsByEnter", {}, {"Alt+O", "l", "[Layout Conversion Options ...]", "Enter"}, nullptr},
    {"LayoutOptionsByEscape", {}, {"Alt+O", "l", "[Layout Conversion Options ...]", "Esc"}, nullptr},
    {"FormatOptionsByEnter", {}, {"Alt+O", "f", "[Format Conversion Options ...]", "Enter"}, nullptr},
    {"FormatOptionsByEscape", {}, {"Alt+O", "f", "[Format Conversion Options ...]", "Esc"}, nullptr},
    {"SourceDialogCancelled", {}, {"Alt+F", "l", "[Select Source File ...]", "Esc"}, nullptr},
    {"SourceDialogConverted", {}, ThenAfterASource({}), "note_.txt"},
    {"DestinationDialogCancelled",
     {"note_.txt"},
     ThenAfterASource({"[File Exists ...]", "Enter", "[Destination File ...]", "Esc"}),
     nullptr},
    {"DestinationDialogConverted",
     {"note_.txt"},
     ThenAfterASource({"[File Exists ...]", "Enter", "[Destination File ...]", "type:other.txt", "Enter"}),
     "other.txt"},
    {"MessageBox",
     {},
     {"Alt+F", "l", "[Select Source File ...]", "type:missing.txt", "Enter", "[File Error ...]", "Enter"},
     nullptr},
    {"HelpByEscape", {}, {"Alt+H", "h", "[Varnel Help]", "Esc"}, nullptr},
    {"HelpByCtrlW", {}, {"Alt+H", "h", "[Varnel Help]", "Ctrl+W"}, nullptr},
};

// The main window has the keyboard again after closing.
class KeyboardBack : public KeyboardReturnTest {
 public:
  explicit KeyboardBack(const Closing& closing) : closing_(closing) {}
  void TestBody() override {
    varnel::testing::WriteFile(work_ / "notes.txt", "one\r\ntwo\r\n");
    for (const std::string& name : closing_.before) varnel::testing::WriteFile(work_ / name, "kept\n");
    Start();
    Play(closing_.steps);
    ExpectFileMenuByKeyboard();
    if (closing_.written != nullptr) {
      EXPECT_EQ(varnel::testing::ReadFile(work_ / closing_.written), "one\ntwo\n");
    }
  }

 private:
  const Closing& closing_;
};

// One test by each closing's name.
void RegisterTests() {
  for (const Closing& closing : kClosings) {
    ::testing::RegisterTest("KeyboardBack", closing.name, nullptr, nullptr, __FILE__, __LINE__,
                            [&closing]() -> KeyboardReturnTest* { return new KeyboardBack(closing); });
  }
}

#else

TEST(KeyboardBack, AfterEachWindow) {
  GTEST_SKIP() << "built without libxcb-xtest (Debian package libxcb-xtest0-dev): no keys can be sent through the "
                  "X server";
}

void RegisterTests() {}

#endif

}  // namespace
}  // namespace varnel

// VARNEL_TEST_ON_XVFB=1: on an X server of its own without a window
// manager; =openbox: with openbox managing it.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  varnel::RegisterTests();
  const char* on_xvfb = std::getenv("VARNEL_TEST_ON_XVFB");
  const std::string manager = on_xvfb != nullptr && std::string(on_xvfb) != "1" ? on_xvfb : "";
  std::unique_ptr<varnel::testing::VirtualDisplay> display;
  std::string manager_path;
  if (on_xvfb == nullptr) {
    varnel::skip_reason = "runs only on an X server of its own (VARNEL_TEST_ON_XVFB)";
  } else {
    display = std::make_unique<varnel::testing::VirtualDisplay>();
    varnel::skip_reason = display->why_not();
    varnel::display_name = display->name();
  }
  if (varnel::skip_reason.empty() && !manager.empty()) {
    manager_path = varnel::testing::OnPath(manager);
    if (manager_path.empty()) varnel::skip_reason = manager + " is not installed";
  }
  if (varnel::skip_reason.empty()) {
    setenv("DISPLAY", varnel::display_name.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
  } else {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  pid_t manager_pid = -1;
  int status;
  {
    // Qt only to wait for the window manager.
    QApplication application(argc, argv);
    if (varnel::skip_reason.empty() && !manager_path.empty()) {
      manager_pid = varnel::testing::SpawnQuiet({manager_path, "--sm-disable"});
      if (!varnel::testing::WindowManagerManages()) varnel::setup_failure = manager + " did not take the display";
    }
    status = RUN_ALL_TESTS();
  }
  if (manager_pid > 0) {
    kill(manager_pid, SIGTERM);
    waitpid(manager_pid, nullptr, 0);
  }
  return status;
}
