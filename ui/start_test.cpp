// The desktop program as its users start it: what it answers to arguments
// with and without a display, and its first connection to an X server
// whose last client has just left.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "testing/child_process.h"
#include "testing/test_files.h"
#include "testing/x_server.h"

namespace varnel {
namespace {

using varnel::testing::TempDir;

// The environment of a start: a display or none, and little else of ours.
std::vector<std::string> Environment(const TempDir& home, const std::string& display) {
  const char* path = std::getenv("PATH");
  std::vector<std::string> env = {"PATH=" + std::string(path != nullptr ? path : "/usr/bin:/bin"),
                                  "HOME=" + home.path(), "XDG_RUNTIME_DIR=" + home.path()};
  if (!display.empty()) env.push_back("DISPLAY=" + display);
  // A sanitized build's settings (its leak suppressions) go along.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  return env;
}

// The built varnel with args.
std::vector<std::string> Varnel(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {VARNEL_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// A start with exactly env as its environment.
varnel::testing::ChildSetup WithEnvironment(const std::vector<std::string>& env) {
  varnel::testing::ChildSetup setup;
  setup.environment = env;
  return setup;
}

TEST(DesktopCommandLine, AnswersWithoutAWindowAndRefusesInOneLine) {
  struct Case {
    std::vector<std::string> args;
    std::string display;  // "": none; ":4711": one where nothing listens
    int status;
    std::string out_start;
    std::string err_start;
  };
  const std::string usage = "Usage: varnel\n       varnel --help | --version\n";
  const std::string version = "varnel " VARNEL_VERSION "\n";
  const std::string refused = "; it takes none (try 'varnel --help')\n";
  const std::vector<Case> cases = {
      {{"--help"}, "", 0, usage, ""},
      {{"--help"}, ":4711", 0, usage, ""},
      {{"-h"}, "", 0, usage, ""},
      {{"--version"}, "", 0, version, ""},
      {{"--version"}, ":4711", 0, version, ""},
      {{"--display"}, ":4711", 2, "", "varnel: unknown argument '--display'" + refused},
      {{"notes.txt"}, "", 2, "", "varnel: unknown argument 'notes.txt'" + refused},
      {{"a\nb\tc"}, "", 2, "", "varnel: unknown argument 'a?b?c'" + refused},
      {{""}, "", 2, "", "varnel: unknown argument ''" + refused},
      {{"--help", "--version"}, "", 2, "", "varnel: too many arguments" + refused},
      // Without arguments it opens its window, and so needs a display.
      {{}, "", 1, "", "varnel: no display to open a window on (DISPLAY is not set)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + " on '" + c.display + "'");
    TempDir dir;
    const varnel::testing::ChildOutcome run =
        varnel::testing::RunProgram(Varnel(c.args), WithEnvironment(Environment(dir, c.display)));
    EXPECT_EQ(run.status, c.status);
    const std::string& out = run.out;
    const std::string& err = run.err;
    EXPECT_EQ(out.substr(0, c.out_start.size()), c.out_start);
    if (c.out_start.empty() || c.out_start == version) {
      EXPECT_EQ(out, c.out_start);
    }
    if (c.out_start == usage) {
      EXPECT_NE(out.find("takes no arguments"), std::string::npos) << out;
      EXPECT_NE(out.find("man varnel"), std::string::npos) << out;
    }
    EXPECT_EQ(err.substr(0, c.err_start.size()), c.err_start);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), c.err_start.empty() ? 0 : 1) << err;
  }
}

// Help that cannot be written is a failure, told in one line.
TEST(DesktopCommandLine, AnAnswerThatCannotBeWrittenFails) {
  TempDir dir;
  varnel::testing::ChildSetup setup = WithEnvironment(Environment(dir, ""));
  setup.out_path = "/dev/full";
  setup.err_path = dir / "err";
  const pid_t pid = varnel::testing::StartProgram(Varnel({"--help"}), setup);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(varnel::testing::WaitProgram(pid), 1);
  EXPECT_EQ(varnel::testing::ReadFile(dir / "err"), "varnel: standard output: write failed: No space left on device\n");
}

// Qt's X connection is up: its event reader, a thread Qt starts once
// xcb_connect succeeded, is running in the process.
bool QtIsConnected(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (dirent* entry = readdir(dir)) {
    std::ifstream comm(tasks + "/" + entry->d_name + "/comm");
    std::string name;
    if (std::getline(comm, name) && name == "QXcbEventQueue") found = true;
  }
  closedir(dir);
  return found;
}

// The exit status in a wait status, or 128 plus the signal that ended it.
int StatusOf(int wait_status) {
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

// Waits for done() or for the process to end, whichever comes first, at
// most a minute; the wait status when it ended, else -1.
int WaitFor(pid_t pid, const std::function<bool()>& done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < limit) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    if (done()) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return -1;
}

// A top-level window captioned "Varnel for Windows" is mapped on display.
bool MainWindowShown(const std::string& display) {
  xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
  bool shown = false;
  if (xcb_connection_has_error(connection) == 0) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
    const int count = tree != nullptr ? xcb_query_tree_children_length(tree) : 0;
    const xcb_window_t* children = tree != nullptr ? xcb_query_tree_children(tree) : nullptr;
    for (int i = 0; i < count && !shown; ++i) {
      xcb_get_window_attributes_reply_t* attributes =
          xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, children[i]), nullptr);
      xcb_get_property_reply_t* name = xcb_get_property_reply(
          connection, xcb_get_property(connection, 0, children[i], XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 64), nullptr);
      const std::string caption = name != nullptr ? std::string(static_cast<const char*>(xcb_get_property_value(name)),
                                                                xcb_get_property_value_length(name))
                                                  : "";
      shown =
          attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE && caption == "Varnel for Windows";
      std::free(attributes);
      std::free(name);
    }
    std::free(tree);
  }
  xcb_disconnect(connection);
  return shown;
}

// An X server resets when its last client leaves, and drops a connection
// that arrives meanwhile: a check of the display that connected and left
// before Qt connected could make Qt abort (status 134) on a display that
// is there. Here the server ends instead of resetting, so any moment
// without a client between the check and Qt's connection fails the start.
TEST(DesktopFirstConnection, TheServerNeverSeesItsLastClientLeaveBeforeQtConnects) {
  varnel::testing::VirtualDisplay display({"-terminate"});
  if (display.name().empty()) GTEST_SKIP() << display.why_not();
  TempDir home;
  varnel::testing::ChildSetup setup = WithEnvironment(Environment(home, display.name()));
  setup.err_path = home / "err";
  const pid_t pid = varnel::testing::StartProgram(Varnel({}), setup);
  ASSERT_GT(pid, 0);
  // Nobody else connects before Qt has.
  const int ended = WaitFor(pid, [pid] { return QtIsConnected(pid); });
  ASSERT_EQ(ended, -1) << "ended with status " << StatusOf(ended) << ": " << varnel::testing::ReadFile(home / "err");
  ASSERT_EQ(WaitFor(pid, [&] { return MainWindowShown(display.name()); }), -1)
      << varnel::testing::ReadFile(home / "err");
  // A SIGTERM is a close request.
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  EXPECT_EQ(varnel::testing::WaitProgram(pid), 0) << varnel::testing::ReadFile(home / "err");
}

}  // namespace
}  // namespace varnel
