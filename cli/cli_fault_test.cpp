// varnel-cli against full disks, file size limits, signals, FIFOs,
// devices, huge sparse files and awkward names: whatever happens the user
// is told, the source stays as it was, an existing destination is either
// replaced whole or untouched, and no temporary file is left behind.

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli/batch.h"
#include "cli/cli_test_util.h"
#include "cli/file_commands.h"
#include "cli/name_quoting.h"
#include "destination/default_name.h"
#include "destination/unique_fd.h"
#include "testing/cli_program.h"
#include "testing/fault_file.h"
#include "testing/test_files.h"

namespace varnel::cli {
namespace {

using varnel::testing::ChildSetup;
using varnel::testing::ChildOutcome;
using varnel::testing::CliProgram;
using varnel::testing::NobodyRunsCli;
using varnel::testing::RunCli;
using varnel::testing::StartCli;
using varnel::testing::TempDir;
using varnel::testing::UnfinishedSize;
using varnel::testing::WaitProgram;
using varnel::testing::WaitFor;
using Names = std::set<std::string>;

ChildSetup Limited(rlim_t bytes) {
  ChildSetup child;
  child.file_size_limit = bytes;
  return child;
}
ChildSetup Ignoring(int signal_number) {
  ChildSetup child;
  child.ignored = {signal_number};
  return child;
}

std::string Lines(size_t bytes) {
  std::string text;
  while (text.size() < bytes) text += "a line of text\r\n";
  text.resize(bytes);
  return text;
}

// What format --unix makes of Lines(): every CR LF a LF.
std::string AsUnix(const std::string& dos) {
  std::string text;
  for (size_t i = 0; i < dos.size(); ++i)
    if (!(dos[i] == '\r' && i + 1 < dos.size() && dos[i + 1] == '\n')) text += dos[i];
  return text;
}

// A full disk at each point of writing: the device that is always full
// takes no byte at all; a file size limit lets the destination grow up to
// a block boundary, within the last block, or to one byte short of it.
TEST(CliFaultTest, FullDiskIsReportedAndKeepsTheOldDestination) {
  const std::string source = Lines(3 * kStreamBlockSize + 1000);
  const size_t converted = AsUnix(source).size();
  struct Case {
    const char* what;
    rlim_t limit;
  } cases[] = {
      {"nothing fits", 0},
      {"part of the first block", 4096},
      {"exactly one block", kStreamBlockSize},
      {"into the last block", converted - 4096},
      {"all but the last byte", converted - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("src.txt", source);
    dir.Write("old.txt", "the old content");
    ChildOutcome outcome = RunCli({"format", "--force", "-o", dir / "old.txt", dir / "src.txt"}, Limited(c.limit));
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "varnel-cli: " + dir / "old.txt" + ": write failed: File too large\n");
    EXPECT_EQ(dir.Read("src.txt"), source);
    EXPECT_EQ(dir.Read("old.txt"), "the old content");
    EXPECT_EQ(dir.List(), (Names{"src.txt", "old.txt"}));
  }
  // Exactly at the limit is not past it.
  TempDir dir;
  dir.Write("src.txt", source);
  ChildOutcome fits = RunCli({"format", "-o", dir / "new.txt", dir / "src.txt"}, Limited(converted));
  EXPECT_EQ(fits.status, 0) << fits.err;
  EXPECT_EQ(dir.Read("new.txt"), AsUnix(source));
}

TEST(CliFaultTest, AlwaysFullDeviceIsReportedForEverySize) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  for (size_t size : {size_t{5}, 2 * kStreamBlockSize + 7}) {
    for (const char* command : {"format", "layout"}) {
      SCOPED_TRACE(std::string(command) + " " + std::to_string(size));
      TempDir dir;
      const std::string source = Lines(size);
      dir.Write("src.txt", source);
      ChildOutcome outcome = RunCli({command, "-o", "/dev/full", dir / "src.txt"});
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.err, "varnel-cli: /dev/full: write failed: No space left on device\n");
      EXPECT_EQ(dir.Read("src.txt"), source);
      EXPECT_EQ(dir.List(), Names{"src.txt"});
    }
  }
}

// Feeds a FIFO from a thread until told to stop, then holds it open without
// writing, so the program waits in a read.
class FifoFeeder {
 public:
  explicit FifoFeeder(const std::string& path) : path_(path) {}
  ~FifoFeeder() { Stop(); }
  // Writes bytes, then keeps the FIFO open and quiet until Stop.
  void Start(std::string bytes) {
    ::signal(SIGPIPE, SIG_IGN);  // the reader may be gone: a failed write
    thread_ = std::thread([this, bytes = std::move(bytes)] {
      int fd = ::open(path_.c_str(), O_WRONLY);  // waits for the reader
      if (fd < 0) return;
      for (size_t at = 0; at < bytes.size();) {
        ssize_t put = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (put <= 0) break;
        at += static_cast<size_t>(put);
      }
      while (!stop_) ::usleep(1000);
      ::close(fd);
    });
  }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::string path_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

// Stopped mid-way, with part of the text already in the temporary file and
// the program waiting for more from a quiet FIFO: each signal ends it at
// once, by that signal, and takes the temporary file along.
TEST(CliFaultTest, SignalMidWayLeavesNoTemporaryFileAndNoHalfDestination) {
  const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXCPU, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF};
  for (int signal_number : signals) {
    for (bool existing : {false, true}) {
      SCOPED_TRACE(std::string(::strsignal(signal_number)) + (existing ? ", existing destination" : ""));
      TempDir dir;
      TempDir capture;
      ASSERT_EQ(::mkfifo((dir / "feed").c_str(), 0600), 0);
      if (existing) dir.Write("out.txt", "the old content");
      std::vector<std::string> args = {"format", "-o", dir / "out.txt", dir / "feed"};
      if (existing) args.insert(args.begin() + 1, "--force");
      pid_t pid = StartCli(args, capture / "err");
      ASSERT_GT(pid, 0);
      FifoFeeder feeder(dir / "feed");
      feeder.Start(Lines(3 * kStreamBlockSize));
      // Two blocks converted and written: the run is well under way.
      bool under_way = WaitFor([&] { return UnfinishedSize(pid, dir.path()) >= static_cast<long>(kStreamBlockSize); });
      ::kill(pid, signal_number);
      int status = WaitProgram(pid);
      feeder.Stop();
      ASSERT_TRUE(under_way);
      EXPECT_EQ(status, 128 + signal_number);
      EXPECT_EQ(capture.Read("err"), "");
      Names expected = {"feed"};
      if (existing) expected.insert("out.txt");
      EXPECT_EQ(dir.List(), expected);
      if (existing) {
        EXPECT_EQ(dir.Read("out.txt"), "the old content");
      }
    }
  }
}

// A signal the caller has the program ignore (nohup) stays ignored: the
// run goes on to a complete destination.
TEST(CliFaultTest, IgnoredHangupDoesNotStopTheRun) {
  TempDir dir;
  TempDir capture;
  ASSERT_EQ(::mkfifo((dir / "feed").c_str(), 0600), 0);
  pid_t pid = StartCli({"format", "-o", dir / "out.txt", dir / "feed"}, capture / "err", Ignoring(SIGHUP));
  ASSERT_GT(pid, 0);
  FifoFeeder feeder(dir / "feed");
  const std::string text = Lines(3 * kStreamBlockSize);
  feeder.Start(text);
  bool under_way = WaitFor([&] { return UnfinishedSize(pid, dir.path()) >= static_cast<long>(kStreamBlockSize); });
  ::kill(pid, SIGHUP);
  feeder.Stop();  // the end of the input
  EXPECT_EQ(WaitProgram(pid), 0) << capture.Read("err");
  ASSERT_TRUE(under_way);
  EXPECT_EQ(dir.Read("out.txt"), AsUnix(text));
  EXPECT_EQ(dir.List(), (Names{"feed", "out.txt"}));
}

// The file the conversion reads, calling `then` after the first read that
// brings bytes.
std::unique_ptr<BlockFile> AfterFirstRead(std::unique_ptr<BlockFile> file, std::function<void()> then) {
  varnel::testing::Faults faults;
  faults.on_read = [then = std::move(then)]() mutable {
    if (then) std::exchange(then, nullptr)();
  };
  return std::make_unique<varnel::testing::FaultFile>(std::move(file), std::move(faults));
}

// Another program shortens the source while it is converted: reported,
// and the old destination kept. Removed instead, it is still read whole
// through the open file.
TEST(CliFaultTest, SourceThatShrinksOrVanishesWhileRead) {
  // Named, or opened and looked at by the batch, which lends both.
  for (bool lent : {false, true})
  for (bool shrink : {true, false}) {
    SCOPED_TRACE(std::string(shrink ? "shrinks" : "vanishes") + (lent ? ", lent" : ""));
    TempDir dir;
    const std::string text = Lines(3 * kStreamBlockSize);
    dir.Write("src.txt", text);
    dir.Write("out.txt", "the old content");
    CliOptions options;
    options.command = Command::kFormat;
    options.output = dir / "out.txt";
    options.force = true;
    std::vector<std::string> errors;
    RunEnv env;
    env.error = [&](const std::string& line) { errors.push_back(line); };
    env.output = [](const std::string&) {};
    const std::string source = dir / "src.txt";
    env.wrap_source = [&](std::unique_ptr<BlockFile> file) -> std::unique_ptr<BlockFile> {
      return AfterFirstRead(std::move(file), [&] {
        int rc = shrink ? ::truncate(source.c_str(), 100) : ::unlink(source.c_str());
        EXPECT_EQ(rc, 0);
      });
    };
    ConversionJob job;
    job.options = &options;
    job.source = source;
    job.dest = *options.output;
    job.replace = true;
    UniqueFd opened;
    if (lent) {
      opened.reset(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
      struct stat found;
      ASSERT_EQ(::fstat(opened.get(), &found), 0);
      job.source_fd = opened.get();
      job.found = found;
    }
    bool ok = RunConversionJob(job, env);
    if (shrink) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(errors, std::vector<std::string>{source + ": read failed: file shrank while it was read"});
      EXPECT_EQ(dir.Read("out.txt"), "the old content");
      EXPECT_EQ(dir.List(), (Names{"src.txt", "out.txt"}));
    } else {
      EXPECT_TRUE(ok);
      EXPECT_TRUE(errors.empty());
      EXPECT_EQ(dir.Read("out.txt"), AsUnix(text));
      EXPECT_EQ(dir.List(), Names{"out.txt"});
    }
  }
}

// A FIFO is read as a stream, like a pipe, and the character devices that
// give no end or no room do not hang the run: the write fails.
TEST(CliFaultTest, FifoAndDeviceSources) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "feed").c_str(), 0600), 0);
  const std::string text = Lines(2 * kStreamBlockSize + 3);
  {
    FifoFeeder feeder(dir / "feed");
    feeder.Start(text);
    TempDir capture;
    pid_t pid = StartCli({"format", "-o", dir / "out.txt", dir / "feed"}, capture / "err");
    ASSERT_TRUE(WaitFor([&] { return UnfinishedSize(pid, dir.path()) >= 0; }));
    feeder.Stop();
    EXPECT_EQ(WaitProgram(pid), 0) << capture.Read("err");
    EXPECT_EQ(dir.Read("out.txt"), AsUnix(text));
  }
  // The first failed write ends the reading of a source without end.
  for (const char* command : {"format", "layout"}) {
    if (::access("/dev/full", W_OK) != 0) break;
    ChildOutcome endless = RunCli({command, "-o", "/dev/full", "/dev/zero"});
    EXPECT_EQ(endless.status, 1);
    EXPECT_EQ(endless.err, "varnel-cli: /dev/full: write failed: No space left on device\n");
  }
  ChildOutcome empty = RunCli({"format", "-o", dir / "empty.txt", "/dev/null"});
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_EQ(dir.Read("empty.txt"), "");
  EXPECT_EQ(dir.List(), (Names{"feed", "out.txt", "empty.txt"}));
}

// Names with blanks, a line feed, a leading dash, bytes that are no UTF-8,
// the longest name a directory holds: converted to their default names;
// a failure names the file as it is, quoted where it holds control bytes
// or bytes that are not UTF-8.
TEST(CliFaultTest, AwkwardNames) {
  TempDir dir;
  const std::string names[] = {"two  blanks .txt", "line\nbreak.txt",   "-n.txt",
                               "--force.txt",      "\xff\xfe\xc3(.txt", std::string(NAME_MAX, 'n')};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    dir.Write(name, "one\r\ntwo\r\n");
    const std::string dest = DefaultDestinationName(dir / name, kFormatMark);
    ChildOutcome outcome = RunCli({"format", "--", dir / name});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(dir.Read(name), "one\r\ntwo\r\n");
    std::ifstream in(dest, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "one\ntwo\n");
    ChildOutcome again = RunCli({"format", "--", dir / name});  // the destination is there now
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "varnel-cli: " + QuoteName(dest) + ": destination exists (use --force to replace it)\n");
    ::unlink((dir / name).c_str());
    ::unlink(dest.c_str());
  }
  EXPECT_EQ(dir.List(), Names{});
}

// A link put at the destination's name after the program found it free,
// while the text is written: nothing goes through it, with or without
// --force, and the link stays.
TEST(CliFaultTest, LinkPlantedWhileWrittenRedirectsNothing) {
  for (bool force : {false, true}) {
    for (bool dangling : {false, true}) {
      SCOPED_TRACE(std::string(force ? "--force" : "no --force") + (dangling ? ", to nothing" : ""));
      TempDir dir;
      dir.Write("src.txt", Lines(3 * kStreamBlockSize));
      dir.Write("victim", "victim's");
      CliOptions options;
      options.command = Command::kFormat;
      options.output = dir / "out.txt";
      options.force = force;
      std::vector<std::string> errors;
      RunEnv env;
      env.error = [&](const std::string& line) { errors.push_back(line); };
      env.output = [](const std::string&) {};
      const std::string target = dangling ? dir / "made" : dir / "victim";
      env.wrap_source = [&](std::unique_ptr<BlockFile> file) -> std::unique_ptr<BlockFile> {
        return AfterFirstRead(std::move(file),
                              [&] { EXPECT_EQ(::symlink(target.c_str(), (dir / "out.txt").c_str()), 0); });
      };
      ConversionJob job;
      job.options = &options;
      job.source = dir / "src.txt";
      job.dest = *options.output;
      job.replace = force;
      EXPECT_FALSE(RunConversionJob(job, env));
      EXPECT_EQ(errors, std::vector<std::string>{dir / "out.txt" + ": destination exists (use --force to replace it)"});
      EXPECT_EQ(dir.Read("victim"), "victim's");
      EXPECT_EQ(dir.List(), (Names{"src.txt", "victim", "out.txt"}));
      struct stat info;
      ASSERT_EQ(::lstat((dir / "out.txt").c_str(), &info), 0);
      EXPECT_TRUE(S_ISLNK(info.st_mode));
    }
  }
}

// Run by root and by an unprivileged user with --force in a world-writable
// sticky directory, with the kernel's protections on: a link another user
// put there is not followed and a file another user made there is not
// replaced, as the shell's own redirection would be refused.
TEST(CliFaultTest, PlantedInAStickyDirectoryAsTheShellWouldHaveIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "planting as another user needs root";
  varnel::testing::FsSwitch symlinks("protected_symlinks", 1);
  varnel::testing::FsSwitch regular("protected_regular", 1);
  if (!symlinks.ok() || !regular.ok()) GTEST_SKIP() << "the fs.protected_* switches cannot be set here";
  using varnel::testing::kNobody;
  using varnel::testing::kPlanter;
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir / "shared").c_str(), 0777), 0);
  ASSERT_EQ(::chmod((dir / "shared").c_str(), 01777), 0);
  dir.Write("src.txt", "a\r\nb\r\n");
  dir.Write("victim", "victim's");
  ASSERT_EQ(::chmod((dir / "src.txt").c_str(), 0644), 0);
  ASSERT_EQ(::chmod((dir / "victim").c_str(), 0666), 0);
  const std::string planted = dir / "shared/out.txt";
  struct Case {
    const char* what;
    std::function<void()> plant;
  } cases[] = {
      {"a link to a file", [&] { ASSERT_EQ(::symlink((dir / "victim").c_str(), planted.c_str()), 0); }},
      {"a link to nothing", [&] { ASSERT_EQ(::symlink((dir / "made").c_str(), planted.c_str()), 0); }},
      {"a file open to all",
       [&] {
         dir.Write("shared/out.txt", "theirs");
         ASSERT_EQ(::chmod(planted.c_str(), 0666), 0);
       }},
  };
  // The program runs as nobody only where nobody can reach it (a copy of
  // it, from a build tree closed to others); where not, the root runs go
  // alone.
  const bool nobody_runs_it = NobodyRunsCli();
  for (uid_t actor : {uid_t{0}, kNobody}) {
    if (actor != 0 && !nobody_runs_it) continue;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (actor == 0 ? ", root" : ", unprivileged"));
      c.plant();
      ASSERT_EQ(::lchown(planted.c_str(), kPlanter, kPlanter), 0);
      ChildSetup child;
      child.uid = actor;
      ChildOutcome outcome = RunCli({"format", "--force", "-o", planted, dir / "src.txt"}, child);
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.err, "varnel-cli: " + planted + ": cannot create: Permission denied\n");
      EXPECT_EQ(dir.Read("victim"), "victim's");
      EXPECT_EQ(dir.Read("src.txt"), "a\r\nb\r\n");
      EXPECT_EQ(dir.List(), (Names{"shared", "src.txt", "victim"}));
      struct stat info;
      ASSERT_EQ(::lstat(planted.c_str(), &info), 0);
      EXPECT_EQ(info.st_uid, kPlanter);
      ::unlink(planted.c_str());
    }
  }
}

// Another user's file open to all, converted in place with --keep-date by
// someone who may not read it without moving its access time: both times
// are those it had before the first reading.
TEST(CliFaultTest, KeepDateKeepsBothTimesForSomeoneWhoIsNotTheOwner) {
  using varnel::testing::kNobody;
  if (::geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
  if (!NobodyRunsCli()) GTEST_SKIP() << "nobody cannot reach " << CliProgram();
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  dir.Write("t.txt", "a\r\nb\r\n");
  ASSERT_EQ(::chmod((dir / "t.txt").c_str(), 0666), 0);
  // An access time before the modification: any reading would move it.
  const struct timespec times[2] = {{1000000000, 0}, {1100000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "t.txt").c_str(), times, 0), 0);
  ChildSetup child;
  child.uid = kNobody;
  ChildOutcome outcome = RunCli({"format", "--to", "lf", "-i", "--keep-date", dir / "t.txt"}, child);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  struct stat info;  // before our own reading moves the access time
  ASSERT_EQ(::stat((dir / "t.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_atim.tv_sec, 1000000000);
  EXPECT_EQ(info.st_mtim.tv_sec, 1100000000);
  EXPECT_EQ(dir.Read("t.txt"), "a\nb\n");
}

// Files whose size is no length: /proc reports 0, /sys 4096. Both are
// read to their end, with no verdict from the size.
TEST(CliFaultTest, ProcAndSysSources) {
  const char* sources[] = {"/proc/sys/kernel/ostype", "/sys/kernel/mm/transparent_hugepage/hpage_pmd_size",
                           "/sys/devices/system/cpu/online"};
  for (const char* source : sources) {
    std::ifstream in(source, std::ios::binary);
    if (!in) continue;
    const std::string text(std::istreambuf_iterator<char>(in), {});
    std::string as_dos;
    for (char c : text) as_dos += c == '\n' ? std::string("\r\n") : std::string(1, c);
    for (const char* command : {"format", "detect"}) {
      SCOPED_TRACE(std::string(command) + " " + source);
      TempDir dir;
      std::vector<std::string> args = {command, source};
      if (command[0] == 'f') args = {"format", "-o", dir / "out.txt", source};
      ChildOutcome outcome = RunCli(args);
      EXPECT_EQ(outcome.status, 0);
      EXPECT_EQ(outcome.err, "");
      if (command[0] == 'f') {
        EXPECT_EQ(dir.Read("out.txt"), as_dos);
      }
    }
  }
}

// A destination within a few bytes of the system's path limit: made
// relative to its directory, it converts as the shell could create it.
TEST(CliFaultTest, DestinationNearThePathLimit) {
  TempDir dir;
  const std::string dest = varnel::testing::PathNearTheLimit(dir.path());
  ASSERT_EQ(dest.size(), static_cast<size_t>(PATH_MAX - 1));
  dir.Write("src.txt", "a\r\nb\r\n");
  for (bool existing : {false, true}) {
    ChildOutcome outcome = RunCli({"format", "--force", "-o", dest, dir / "src.txt"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    std::ifstream in(dest, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "a\nb\n") << existing;
  }
}

// The peak resident memory of the running program pid in KiB, once it
// runs varnel-cli (before the exec it is a copy of this test); 0 if unknown.
long PeakKib(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  char exe[PATH_MAX];
  ssize_t length = ::readlink((proc + "/exe").c_str(), exe, sizeof exe - 1);
  if (length <= 0) return 0;
  exe[length] = '\0';
  char* real = ::realpath(CliProgram().c_str(), nullptr);
  bool ours = real && std::strcmp(real, exe) == 0;
  std::free(real);
  if (!ours) return 0;
  std::ifstream status(proc + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// Five GiB of holes, read twice (detection, then the conversion) and
// written to the null device, in the same small memory as a short file.
// The peak is taken from the running program, as its resource usage would
// also count the copy of this test it starts as.
TEST(CliFaultTest, HugeSparseFileInConstantMemory) {
  TempDir dir;
  const std::string source = dir / "huge.txt";
  int fd = ::open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const off_t size = off_t{5} << 30;
  const bool sized = ::ftruncate(fd, size) == 0;
  ::close(fd);
  if (!sized) GTEST_SKIP() << "no room for a sparse file of 5 GiB here";
  TempDir capture;
  pid_t pid = StartCli({"format", "-o", "/dev/null", source}, capture / "err");
  ASSERT_GT(pid, 0);
  long peak_kib = 0;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    peak_kib = std::max(peak_kib, PeakKib(pid));
    ::usleep(20000);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << capture.Read("err");
  long limit_kib = 16 * 1024;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  limit_kib *= 4;  // the sanitizer's own tables
#endif
  EXPECT_GT(peak_kib, 0);
  EXPECT_LT(peak_kib, limit_kib);
  struct stat info;
  ASSERT_EQ(::stat(source.c_str(), &info), 0);
  EXPECT_EQ(info.st_size, size);
  EXPECT_EQ(info.st_blocks, 0) << "the source was written to";
}

// Memory that runs out while one file is worked on fails that file alone,
// with its own line, and nothing of it is left behind; the others are
// converted, in place and into copies, one worker or several.
TEST(CliFaultTest, MemoryThatRunsOutEndsOnlyItsFile) {
  struct Case {
    std::vector<std::string> args;
    bool in_place;
  };
  const Case cases[] = {
      {{"format", "--to", "lf", "-i"}, true},
      {{"format", "--trim-trailing", "-i", "-j", "1"}, true},
      {{"format", "--force"}, false},
      {{"layout", "--final-eol", "add", "-j", "3"}, false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::vector<std::string> args = c.args;
    for (const char* name : {"alpha.txt", "bravo.txt", "charlie.txt", "delta.txt"}) {
      dir.Write(name, "one \r\ntwo\r\n");
      args.push_back(dir / name);
    }
    const Names before = dir.List();
    ParseResult parsed = ParseArguments(args);
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    BatchIo io;
    std::string err;
    io.err = [&err](const std::string& text) { err += text; };
    io.out = [](const std::string&) {};
    io.wrap_source = [&](std::unique_ptr<BlockFile> file, const std::string& name) -> std::unique_ptr<BlockFile> {
      if (name == dir / "bravo.txt") throw std::bad_alloc();
      return file;
    };
    EXPECT_EQ(RunBatch(parsed.options, io), 1) << args[0] << " " << args[1];
    EXPECT_EQ(err, "varnel-cli: " + dir / "bravo.txt" + ": out of memory\n");
    EXPECT_EQ(dir.Read("bravo.txt"), "one \r\ntwo\r\n");
    for (const char* name : {"alpha.txt", "charlie.txt", "delta.txt"}) {
      const std::string converted = c.in_place ? dir.Read(name) : dir.Read(DefaultDestinationName(name, args[0] == "layout" ? '$' : '_'));
      EXPECT_NE(converted, "") << name << " " << args[1];
      EXPECT_NE(converted, "one \r\ntwo\r\n") << name << " " << args[1];
    }
    Names expected = before;
    if (!c.in_place) {
      for (const char* name : {"alpha.txt", "charlie.txt", "delta.txt"})
        expected.insert(DefaultDestinationName(name, args[0] == "layout" ? '$' : '_'));
    }
    EXPECT_EQ(dir.List(), expected) << args[1];
  }
}

// A run of blanks and tabs that keeps switching, 32 MiB within one line,
// trimmed under a limit of memory far below what keeping it byte by byte
// took, beside the files of a tree: every file is converted. (Two workers:
// each thread's own stack and heap count against the limit.)
TEST(CliFaultTest, ALongMixedRunOfBlanksWithinAMemoryLimit) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's own tables take more than the limit";
#endif
  TempDir dir;
  std::string run;
  run.reserve(size_t{32} << 20);
  while (run.size() < (size_t{32} << 20)) run += " \t";
  dir.Write("long.txt", "a" + run + "b \nc" + run + "\n");
  for (int i = 0; i < 8; ++i) dir.Write("small" + std::to_string(i) + ".txt", "x \t\ny\t\n");
  const ChildOutcome outcome = varnel::testing::RunProgram({"/bin/sh", "-c", "ulimit -v 409600 && exec \"$0\" \"$@\"",
                                                     CliProgram(), "format", "--trim-trailing", "-i", "-r", "-j", "2",
                                                     dir.path()});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_TRUE(dir.Read("long.txt") == "a" + run + "b\nc\n");
  for (int i = 0; i < 8; ++i) EXPECT_EQ(dir.Read("small" + std::to_string(i) + ".txt"), "x\ny\n") << i;
}

}  // namespace
}  // namespace varnel::cli
