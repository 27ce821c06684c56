#include "commands/temporary_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "commands/safe_destination.h"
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
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  pid_t pid = ::fork();
  if (pid != 0) {
    ::close(ready[1]);
    char byte = 0;
    bool started = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    return started ? pid : -1;
  }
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
  if (!dest.Begin(dir / name).ok()) ::_exit(1);
  auto out = std::make_unique<OutputStream>(dest.TakeFile());
  out->Write(reinterpret_cast<const uint8_t*>("half"), 4);
  out->Close();
  (void)!::write(ready[1], "r", 1);
  for (;;) ::pause();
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
      int status = 0;
      ::waitpid(pid, &status, 0);
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), signal_number);
      EXPECT_EQ(dir.List(), existing ? std::set<std::string>{"out.txt"} : std::set<std::string>{});
      if (existing) {
        EXPECT_EQ(ReadFile(dir / "out.txt"), "old");
      }
    }
  }
}

// A signal handled on one thread while another has just made its hidden
// file and not yet listed it: the handler waits for the listing and takes
// the file along.
TEST(TemporaryFilesTest, ASignalOnAnotherThreadWaitsForAFileBeingListed) {
  TempDir dir;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    PrepareSignalsForConversions();
    const std::string path = dir / ".out.txt.hidden";
    std::thread maker([&] {
      FatalSignalBlock block;
      const int made = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (made < 0) ::_exit(1);
      (void)!::write(ready[1], "r", 1);
      // Listed well after the signal has come: without the wait the
      // handler would end the program first.
      ::usleep(200000);
      RememberTemporaryFile(AT_FDCWD, path.c_str());
    });
    char byte;
    if (::read(ready[0], &byte, 1) != 1) ::_exit(1);
    ::raise(SIGTERM);
    maker.join();
    ::_exit(0);
  }
  ::close(ready[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(ready[0]);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(dir.List(), std::set<std::string>{});
}

// A signal ignored from the start (nohup) stays ignored.
TEST(TemporaryFilesTest, IgnoredSignalStaysIgnored) {
  TempDir dir;
  pid_t pid = StartHalfWritten(dir, "out.txt", SIGHUP);
  ASSERT_GT(pid, 0);
  ::kill(pid, SIGHUP);
  ::kill(pid, SIGTERM);  // the run is still there to end
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(dir.List(), std::set<std::string>{});
}

}  // namespace
}  // namespace varnel
