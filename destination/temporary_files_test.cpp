#include "destination/temporary_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "destination/safe_destination.h"
#include "testing/child_process.h"
#include "testing/commit_calls_fake.h"
#include "testing/test_files.h"

namespace varnel {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

constexpr int kFatal[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGPIPE, SIGXCPU,
                          SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF};

// Starts a child that prepares its signals as both programs do, begins a
// destination under a hidden name (the file systems without unnamed files)
// and waits, half written; ignored lists signals it starts with ignored.
pid_t StartHalfWritten(const TempDir& dir, const std::string& name, int ignored = 0) {
  return testing::StartInChildUntilReady([&](const std::function<void()>& ready) {
    struct rlimit no_core = {0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int s : kFatal) ::signal(s, SIG_DFL);
    if (ignored != 0) ::signal(ignored, SIG_IGN);
    PrepareSignalsForConversions();
    SafeDestination dest(SafeDestination::Existing::kReplace, SafeDestination::Wait::kMay,
                         SafeDestination::Staging::kHidden);
    if (!dest.Begin(dir / name).ok()) return 1;
    auto out = std::make_unique<OutputStream>(dest.TakeFile());
    out->Write(reinterpret_cast<const uint8_t*>("half"), 4);
    out->Close();
    ready();
    for (;;) ::pause();
  });
}

// Every signal whose default ends a program ends it by that signal, after
// the hidden file has gone; the old destination stays whole.
TEST(TemporaryFilesTest, EveryFatalSignalTakesTheHiddenFileAlong) {
  for (int signal_number : kFatal) {
    for (bool existing : {false, true}) {
      SCOPED_TRACE(std::string(::strsignal(signal_number)) + (existing ? ", replacing" : ""));
      TempDir dir;
      if (existing) WriteFile(dir / "out.txt", "old");
      pid_t pid = StartHalfWritten(dir, "out.txt");
      ASSERT_GT(pid, 0);
      EXPECT_EQ(dir.List().size(), existing ? 2u : 1u);  // the hidden file is there
      ::kill(pid, signal_number);
      EXPECT_EQ(testing::WaitProgram(pid), 128 + signal_number);
      EXPECT_EQ(dir.List(), existing ? std::set<std::string>{"out.txt"} : std::set<std::string>{});
      if (existing) {
        EXPECT_EQ(ReadFile(dir / "out.txt"), "old");
      }
    }
  }
}

// Runs body in a child whose signals are all let through and set up as
// for conversions; its exit status (2: body returned), or 128 plus the
// signal that ended it.
int InChild(const std::function<void()>& body) {
  return testing::RunInChild([&] {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    PrepareSignalsForConversions();
    body();
    return 2;
  });
}

// Replaces file with "new" through the real road; exits 1 where it cannot
// begin.
void ReplaceWithNew(const std::string& file) {
  SafeDestination dest;
  if (!dest.Begin(file).ok()) ::_exit(1);
  auto out = std::make_unique<OutputStream>(dest.TakeFile());
  out->Write(reinterpret_cast<const uint8_t*>("new"), 3);
  out->Close();
  dest.Commit();
}

// A signal handled on one thread while another has just made its hidden
// file and not yet listed it: the handler waits for the listing and takes
// the file along.
TEST(TemporaryFilesTest, ASignalOnAnotherThreadWaitsForAFileBeingListed) {
  TempDir dir;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const int status = InChild([&] {
    const std::string path = dir / ".out.txt.hidden";
    std::thread maker([&] {
      FatalSignalBlock block;
      const int made = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (made < 0) ::_exit(1);
      (void)!::write(ready[1], "r", 1);
      // Listed well after the signal has come: without the wait the
      // handler would end the program first.
      ::usleep(200000);
      struct stat listed;
      if (::fstat(made, &listed) != 0) ::_exit(1);
      RememberTemporaryFile(AT_FDCWD, path.c_str(), listed);
    });
    char byte;
    if (::read(ready[0], &byte, 1) != 1) ::_exit(1);
    ::raise(SIGTERM);
    maker.join();
  });
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_EQ(status, 128 + SIGTERM);
  EXPECT_EQ(dir.List(), std::set<std::string>{});
}

// Where a signal comes while a replacement's unnamed file takes its hidden
// name, which is listed without keeping the signals out.
struct NamingCase {
  const char* what;
  bool after_link;     // the name is made already
  bool other_thread;   // the signal is handled on another thread than the naming
  bool taken = false;  // another file took the hidden name first: it stays
};

// The commit calls of the real road, with the signal at the hidden name's
// link: raised on this thread, or asked of the main thread through ready
// while this one lingers in its step.
class SignalAtNaming : public testing::RecordingCommitCalls {
 public:
  SignalAtNaming(const NamingCase& c, int ready) : case_(c), ready_(ready) {}
  int Link(int fd, int dir_fd, const char* name) override {
    if (name[0] != '.') return RecordingCommitCalls::Link(fd, dir_fd, name);
    if (!case_.after_link) Signal();
    if (case_.taken) {
      const int planted = ::openat(dir_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (planted < 0) ::_exit(3);
      ::close(planted);
    }
    const int error = RecordingCommitCalls::Link(fd, dir_fd, name);
    if (case_.after_link) Signal();
    return error;
  }

 private:
  void Signal() {
    if (!case_.other_thread) {
      ::raise(SIGTERM);
      return;
    }
    (void)!::write(ready_, "n", 1);
    // Well after the signal has come: without the wait for this step the
    // handler would end the program first.
    ::usleep(200000);
  }
  NamingCase case_;
  int ready_;
};

// A signal while a replacement's file takes its hidden name, before or
// after the name is made, handled on the naming thread or another: the
// program ends by it and leaves the old file alone, with nothing beside it.
TEST(TemporaryFilesTest, ASignalWhileAFileIsNamedLeavesNothing) {
  const NamingCase cases[] = {
      {"on the naming thread, before the link", false, false},
      {"on the naming thread, after the link", true, false},
      {"on another thread, before the link", false, true},
      {"on another thread, after the link", true, true},
      {"on the naming thread, after a link that found the name taken", true, false, true},
  };
  for (const NamingCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFile(dir / "out.txt", "old");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const int status = InChild([&] {
      SignalAtNaming calls(c, ready[1]);
      if (!c.other_thread) return ReplaceWithNew(dir / "out.txt");
      std::thread naming(ReplaceWithNew, dir / "out.txt");
      char byte;
      if (::read(ready[0], &byte, 1) != 1) ::_exit(1);
      ::raise(SIGTERM);
      naming.join();
    });
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ(status, 128 + SIGTERM);
    const std::set<std::string> left = dir.List();
    EXPECT_EQ(left.size(), c.taken ? 2u : 1u);
    EXPECT_EQ(left.count("out.txt"), 1u);
    EXPECT_EQ(ReadFile(dir / "out.txt"), "old");
  }
}

// A signal raised between the exchange and its verdict waits for the
// verdict: the new file in place and the old one gone, or, when another
// program saved the file just before the exchange, that save back at the
// name; either way nothing is left beside it.
TEST(TemporaryFilesTest, ASignalDuringTheExchangeWaitsForItsVerdict) {
  const struct {
    const char* what;
    bool saved;  // another program renames its save over the name first
    const char* left;
  } cases[] = {
      {"the old file removed", false, "new"},
      {"a save exchanged back", true, "saved"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string file = dir / "out.txt";
    WriteFile(file, "old");
    const int status = InChild([&] {
      testing::RecordingCommitCalls calls;
      // After the exchange: the removal of the old file, or the exchange back.
      int exchanges = 0;
      calls.Before(c.saved ? "exchange" : "unlink", [&](const std::string&) {
        if (c.saved && ++exchanges == 1) {
          WriteFile(dir / "save", "saved");
          ::rename((dir / "save").c_str(), file.c_str());
          return false;
        }
        return ::raise(SIGTERM) == 0;
      });
      ReplaceWithNew(file);
    });
    EXPECT_EQ(status, 128 + SIGTERM);
    EXPECT_EQ(dir.List(), std::set<std::string>{"out.txt"});
    EXPECT_EQ(ReadFile(file), c.left);
  }
}

// A signal ignored from the start (nohup) stays ignored.
TEST(TemporaryFilesTest, IgnoredSignalStaysIgnored) {
  TempDir dir;
  pid_t pid = StartHalfWritten(dir, "out.txt", SIGHUP);
  ASSERT_GT(pid, 0);
  ::kill(pid, SIGHUP);
  ::kill(pid, SIGTERM);  // the run is still there to end
  EXPECT_EQ(testing::WaitProgram(pid), 128 + SIGTERM);
  EXPECT_EQ(dir.List(), std::set<std::string>{});
}

}  // namespace
}  // namespace varnel
