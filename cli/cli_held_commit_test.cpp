// Batches that replace files hold the finished files and flush them
// together before each takes its old file's place: what a failed flush or
// a commit that fails does, the order of the lines, the process's
// descriptor limit, and a fatal signal while files are held; a long
// walk's files, which go to work while the walk goes on; and the workers
// that convert on a machine of few processors.

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/batch.h"
#include "cli/options.h"
#include "destination/commit_calls.h"
#include "destination/temporary_files.h"
#include "testing/child_process.h"
#include "testing/commit_calls_fake.h"
#include "testing/test_files.h"

namespace varnel::cli {
namespace {

using varnel::testing::OpenDescriptors;
using varnel::testing::ReadFile;
using varnel::testing::RecordingCommitCalls;
using varnel::testing::RunInChild;
using varnel::testing::StartInChildUntilReady;
using varnel::testing::TempDir;
using varnel::testing::WaitProgram;
using varnel::testing::WriteFile;

class HeldCommitTest : public ::testing::Test {
 protected:
  // kFiles files: every fifth binary, every seventh already LF, the rest
  // CR LF.
  static constexpr int kFiles = 80;
  void SetUp() override {
    names.clear();
    for (int i = 0; i < kFiles; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "f%02d", i);
      names.push_back(dir / name);
      WriteFile(names.back(), Old(i));
    }
  }
  static bool Binary(int i) { return i % 5 == 0; }
  static bool AlreadyLf(int i) { return !Binary(i) && i % 7 == 0; }
  static bool Converted(int i) { return !Binary(i) && !AlreadyLf(i); }
  static std::string Old(int i) {
    const std::string line = "line " + std::to_string(i);
    if (Binary(i)) return line + std::string(1, '\0') + "\r\n";
    if (AlreadyLf(i)) return line + "\n" + line + "\n";
    return line + "\r\n" + line + "\r\n";
  }
  static std::string New(int i) {
    return Converted(i) ? "line " + std::to_string(i) + "\nline " + std::to_string(i) + "\n" : Old(i);
  }

  // Runs format --to lf -i over every file with -j jobs; standard error in
  // *err, the exit status returned.
  int Run(const std::string& jobs, FileSystemFlush flush, std::string* err) {
    std::vector<std::string> args = {"format", "--to", "lf", "-i", "-j", jobs};
    args.insert(args.end(), names.begin(), names.end());
    ParseResult parsed = ParseArguments(args);
    EXPECT_TRUE(parsed.ok()) << parsed.error;
    BatchIo io;
    io.out = [err](const std::string& text) { *err += "out: " + text; };
    io.err = [err](const std::string& text) { *err += text; };
    io.flush_file_system = std::move(flush);
    return RunBatch(parsed.options, io);
  }
  // The lines of a run in which the converted files for which failed(i)
  // gets line(i).
  std::string Expected(const std::function<std::string(int)>& line) const {
    std::string text;
    for (int i = 0; i < kFiles; ++i) {
      if (Binary(i)) text += "varnel-cli: " + names[i] + ": skipped: binary\n";
      if (Converted(i)) text += line(i);
    }
    return text;
  }
  std::set<std::string> Listed() const {
    std::set<std::string> listed;
    for (const std::string& name : names) listed.insert(name.substr(dir.path().size() + 1));
    return listed;
  }

  TempDir dir;
  std::vector<std::string> names;
};

// One flush covers many files: each converted file is its new text, the
// others untouched, the lines in the order of the names.
TEST_F(HeldCommitTest, FlushedTogetherAndPutInPlace) {
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    SetUp();
    int flushes = 0;
    std::string err;
    EXPECT_EQ(Run(
                  jobs, [&](int fd) { return ++flushes, SyncFileSystem(fd); }, &err),
              0);
    EXPECT_EQ(err, Expected([](int) { return std::string(); }));
    int converted = 0;
    for (int i = 0; i < kFiles; ++i) {
      EXPECT_EQ(ReadFile(names[i]), New(i)) << names[i];
      converted += Converted(i);
    }
    EXPECT_GE(flushes, 1);
    EXPECT_LE(flushes * 4, converted) << "files are flushed together, not one by one";
    EXPECT_EQ(dir.List(), Listed());
  }
}

// A flush that fails fails every file it was to make durable, as a write,
// in the order of the names; their old files stay whole. A file swapped by
// another program while held is reported as changed and left as found,
// and the others go in place.
TEST_F(HeldCommitTest, FailuresWhileHeldReportTheirFilesInOrder) {
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    SetUp();
    std::string err;
    EXPECT_EQ(Run(
                  jobs, [](int) { return EIO; }, &err),
              1);
    EXPECT_EQ(err,
              Expected([this](int i) { return "varnel-cli: " + names[i] + ": write failed: Input/output error\n"; }));
    for (int i = 0; i < kFiles; ++i) EXPECT_EQ(ReadFile(names[i]), Old(i)) << names[i];
    EXPECT_EQ(dir.List(), Listed());

    // One worker: its first flush covers the file swapped then.
    if (std::string(jobs) != "1") continue;
    SetUp();
    err.clear();
    const int swapped = 8;
    auto swap = [&](int fd) {
      if (ReadFile(names[swapped]) == Old(swapped)) {
        WriteFile(dir / "intruder", "another program's\n");
        EXPECT_EQ(::rename((dir / "intruder").c_str(), names[swapped].c_str()), 0);
      }
      return SyncFileSystem(fd);
    };
    EXPECT_EQ(Run(jobs, swap, &err), 1);
    EXPECT_EQ(err, Expected([&](int i) {
                return i == swapped
                           ? "varnel-cli: " + names[i] + ": changed meanwhile by another program; left as it is\n"
                           : std::string();
              }));
    for (int i = 0; i < kFiles; ++i)
      EXPECT_EQ(ReadFile(names[i]), i == swapped ? "another program's\n" : New(i)) << names[i];
    EXPECT_EQ(dir.List(), Listed());
  }
}

// The batch's own flush, counted where the system call is made: held files
// get one syncfs of their file system, not an fsync each, and none is put
// in place before a flush has made it durable.
TEST_F(HeldCommitTest, TheRealFlushComesBeforeTheFilesGoInPlace) {
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    SetUp();
    RecordingCommitCalls calls;
    std::string err;
    EXPECT_EQ(Run(jobs, nullptr, &err), 0);
    EXPECT_EQ(err, Expected([](int) { return std::string(); }));
    for (int i = 0; i < kFiles; ++i) EXPECT_EQ(ReadFile(names[i]), New(i)) << names[i];
    const std::vector<std::string> made = calls.Calls();
    const auto first_flush = std::ranges::find(made, "flush file system");
    const auto first_exchange = std::ranges::find(made, "exchange");
    EXPECT_NE(first_flush, made.end()) << "no file system was flushed";
    EXPECT_LT(first_flush, first_exchange);
    EXPECT_EQ(calls.Count("flush"), 0);
    int converted = 0;
    for (int i = 0; i < kFiles; ++i) converted += Converted(i);
    EXPECT_EQ(calls.Count("exchange"), converted);
  }
}

// One worker holds 64 replacements at most, then flushes them: 64 files
// take one flush, 65 take two (where the open-files limit leaves room for
// 64).
TEST(HoldLimitTest, OneWorkerFlushesEverySixtyFourFiles) {
  struct rlimit limit;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_cur < 1024 && limit.rlim_max >= 1024) {
    limit.rlim_cur = limit.rlim_max;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
  }
  if (limit.rlim_cur < 1024) GTEST_SKIP() << "the limit of open files holds fewer than 64 per flush";
  for (const auto& [files, flushes] : {std::pair{64, 1}, std::pair{65, 2}}) {
    SCOPED_TRACE(std::to_string(files) + " files");
    TempDir dir;
    std::vector<std::string> args = {"format", "--to", "lf", "-i", "-j", "1"};
    for (int i = 0; i < files; ++i) {
      args.push_back(dir / ("f" + std::to_string(i)));
      WriteFile(args.back(), "a\r\n");
    }
    ParseResult parsed = ParseArguments(args);
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    std::string err;
    BatchIo io;
    io.out = [&err](const std::string& text) { err += text; };
    io.err = [&err](const std::string& text) { err += text; };
    RecordingCommitCalls calls;
    EXPECT_EQ(RunBatch(parsed.options, io), 0);
    EXPECT_EQ(err, "");
    EXPECT_EQ(calls.Count("flush file system"), flushes);
    EXPECT_EQ(calls.Count("exchange"), files);
    for (size_t i = 6; i < args.size(); ++i) EXPECT_EQ(ReadFile(args[i]), "a\n") << args[i];
  }
}

// Under a low limit of open files fewer workers run and every worker
// holds fewer files, and no conversion fails for want of a descriptor.
TEST_F(HeldCommitTest, HeldFilesStayWithinTheDescriptorLimit) {
  for (const char* jobs : {"1", "4", "8"}) {
    for (rlim_t limit : {20, 32, 48, 200}) {
      SCOPED_TRACE(std::string("-j ") + jobs + ", limit " + std::to_string(limit));
      SetUp();
      const int status = RunInChild([&] {
        struct rlimit low = {limit, limit};
        if (::setrlimit(RLIMIT_NOFILE, &low) != 0) return 3;
        std::string err;
        const int rc = Run(jobs, nullptr, &err);
        if (err != Expected([](int) { return std::string(); })) {
          std::fputs(err.c_str(), stderr);
          return 4;
        }
        return rc;
      });
      EXPECT_EQ(status, 0);
      for (int i = 0; i < kFiles; ++i) EXPECT_EQ(ReadFile(names[i]), New(i)) << names[i];
    }
  }
}

// A fatal signal while finished files are held for their flush: the old
// files are whole and nothing is left beside them.
TEST_F(HeldCommitTest, FatalSignalWhileHeldLeavesTheOldFiles) {
  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(jobs);
    SetUp();
    const pid_t child = StartInChildUntilReady([&](const std::function<void()>& ready) {
      PrepareSignalsForConversions();
      std::string err;
      Run(
          jobs,
          [&](int) {
            // Every worker at its flush says so and waits for the signal;
            // the test listens for the first.
            ready();
            for (;;) ::pause();
            return 0;
          },
          &err);
      return 5;
    });
    ASSERT_GT(child, 0) << "no file was held";
    ASSERT_EQ(::kill(child, SIGTERM), 0);
    EXPECT_EQ(WaitProgram(child), 128 + SIGTERM);
    for (int i = 0; i < kFiles; ++i) EXPECT_EQ(ReadFile(names[i]), Old(i)) << names[i];
    EXPECT_EQ(dir.List(), Listed());
  }
}

// A small file system of its own for each test, where the disk fills.
class HeldCommitSpaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    ASSERT_EQ(::mkdir(disk_.c_str(), 0755), 0);
  }
  void TearDown() override {
    if (mounted_) ::umount2(disk_.c_str(), MNT_DETACH);
  }
  // False where no tmpfs can be mounted.
  bool Mount(const char* size) {
    mounted_ = ::mount("tmpfs", disk_.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
    return mounted_;
  }
  // CR LF lines of line_length bytes and their ends, size bytes or a line more.
  static std::string Text(size_t size, size_t line_length) {
    std::string line(line_length, 'x');
    line += "\r\n";
    std::string text;
    while (text.size() < size) text += line;
    return text;
  }
  // The exit status; what the batch printed goes to err.
  static int Run(const std::vector<std::string>& args, BatchIo io, std::string* err) {
    ParseResult parsed = ParseArguments(args);
    EXPECT_TRUE(parsed.ok()) << parsed.error;
    io.out = [err](const std::string& t) { *err += t; };
    io.err = [err](const std::string& t) { *err += t; };
    return RunBatch(parsed.options, io);
  }

  TempDir dir_;
  const std::string disk_ = dir_ / "disk";
  bool mounted_ = false;
};

// On a nearly full disk the held files take the room the next one needs:
// they are put in place, freeing their old files', and the file is tried
// once more, so a batch of files that each fit alone converts whole. The
// old files' blocks are freed by their last close, on other threads, and
// slowly here: the file waits for it before it tries again.
TEST_F(HeldCommitSpaceTest, FilesThatEachFitAloneConvertOnANearlyFullDisk) {
  if (!Mount("40m")) GTEST_SKIP() << "no tmpfs can be mounted here";
  // 30 files of 1 MiB whose conversion is hardly shorter, and 9 MiB free.
  const std::string text = Text(1u << 20, 1000);
  std::vector<std::string> args = {"format", "--to", "lf", "-i", "-j", "1"};
  for (int i = 0; i < 30; ++i) {
    args.push_back(disk_ + "/f" + std::to_string(i));
    WriteFile(args.back(), text);
  }
  WriteFile(disk_ + "/filler", std::string((40u - 30u - 9u) << 20, 'f'));
  BatchIo io;
  io.close_replaced = [](int fd) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::close(fd);
  };
  std::string err;
  EXPECT_EQ(Run(args, io, &err), 0);
  EXPECT_EQ(err, "");
  std::string converted = text;
  std::erase(converted, '\r');
  for (size_t i = 6; i < args.size(); ++i) EXPECT_TRUE(ReadFile(args[i]) == converted) << args[i];
}

// Held files on two file systems: each is flushed, and a flush that fails
// on one fails only the files there, which keep their old text, while
// those on the other go in place.
TEST_F(HeldCommitSpaceTest, AFailedFlushOfOneFileSystemFailsOnlyItsFiles) {
  if (!Mount("8m")) GTEST_SKIP() << "no tmpfs can be mounted here";
  struct stat disk, here;
  ASSERT_EQ(::stat(disk_.c_str(), &disk), 0);
  ASSERT_EQ(::stat(dir_.path().c_str(), &here), 0);
  ASSERT_NE(disk.st_dev, here.st_dev);
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    // Both file systems' files in turn, the other's first.
    std::vector<std::string> args = {"format", "--to", "lf", "-i", "-j", jobs};
    for (int i = 0; i < 12; ++i) {
      args.push_back((i % 2 ? disk_ : dir_.path()) + "/f" + std::to_string(i));
      WriteFile(args.back(), "a\r\n");
    }
    std::mutex mutex;
    std::set<dev_t> flushed;
    BatchIo io;
    io.flush_file_system = [&](int fd) {
      struct stat on;
      if (::fstat(fd, &on) != 0) return errno;
      std::lock_guard<std::mutex> lock(mutex);
      flushed.insert(on.st_dev);
      return on.st_dev == disk.st_dev ? EIO : SyncFileSystem(fd);
    };
    std::string err, expected;
    EXPECT_EQ(Run(args, io, &err), 1);
    for (size_t i = 6; i < args.size(); ++i) {
      const bool on_disk = args[i].starts_with(disk_ + "/");
      if (on_disk) expected += "varnel-cli: " + args[i] + ": write failed: Input/output error\n";
      EXPECT_EQ(ReadFile(args[i]), on_disk ? "a\r\n" : "a\n") << args[i];
    }
    EXPECT_EQ(err, expected);
    EXPECT_EQ(flushed, (std::set<dev_t>{disk.st_dev, here.st_dev}));
  }
}

// A file that cannot fit takes the room of several that can while it is
// written, before it fails and goes; those that found the disk full
// meanwhile are tried once more when no other worker writes, so only the
// one that cannot fit fails.
TEST_F(HeldCommitSpaceTest, AFileThatCannotFitFailsNoOtherBeside) {
  if (!Mount("8m")) GTEST_SKIP() << "no tmpfs can be mounted here";
  // 40 files of 100 KB, and one of 2.5 MiB with less than that free; a
  // few rounds, as the moment the disk is full varies.
  const std::string small = Text(100'000, 98);
  std::string converted = small;
  std::erase(converted, '\r');
  for (int round = 0; round < 3; ++round) {
    std::vector<std::string> args = {"format", "--to", "lf", "-i", "-j", "8"};
    for (int i = 0; i < 40; ++i) {
      args.push_back(disk_ + "/f" + std::to_string(10 + i));
      WriteFile(args.back(), small);
      if (i == 3) {
        args.push_back(disk_ + "/large");
        WriteFile(args.back(), Text(5u << 19, 98));
      }
    }
    std::string err;
    EXPECT_EQ(Run(args, BatchIo(), &err), 1);
    EXPECT_EQ(err, "varnel-cli: " + disk_ + "/large: write failed: No space left on device\n");
    for (size_t i = 6; i < args.size(); ++i) {
      if (!args[i].ends_with("/large")) {
        EXPECT_TRUE(ReadFile(args[i]) == converted) << args[i];
      }
    }
  }
}

// The soft limit of open files, lowered for the life of the object.
class SoftFileLimit {
 public:
  explicit SoftFileLimit(rlim_t soft) {
    ok_ = ::getrlimit(RLIMIT_NOFILE, &saved_) == 0 && saved_.rlim_max >= soft;
    const struct rlimit low = {soft, saved_.rlim_max};
    ok_ = ok_ && ::setrlimit(RLIMIT_NOFILE, &low) == 0;
  }
  ~SoftFileLimit() {
    if (ok_) ::setrlimit(RLIMIT_NOFILE, &saved_);
  }
  SoftFileLimit(const SoftFileLimit&) = delete;
  SoftFileLimit& operator=(const SoftFileLimit&) = delete;
  bool ok() const { return ok_; }

 private:
  struct rlimit saved_ = {};
  bool ok_ = false;
};

// The commit's calls, where the first replacement's own flush fails with
// error.
class FirstFlushFails : public CommitCalls {
 public:
  explicit FirstFlushFails(int error) : error_(error), previous_(ReplaceCommitCalls(this)) {}
  ~FirstFlushFails() override { ReplaceCommitCalls(previous_); }
  FirstFlushFails(const FirstFlushFails&) = delete;
  FirstFlushFails& operator=(const FirstFlushFails&) = delete;
  int Flush(int fd) override { return failed_.exchange(true) ? CommitCalls::Flush(fd) : error_; }
  bool failed() const { return failed_; }

 private:
  const int error_;
  std::atomic<bool> failed_{false};
  CommitCalls* const previous_;
};

// Under a limit of open files too low to hold any, each replacement gets a
// flush of its own. One that finds the disk full or the quota reached is
// tried once more when the other workers have finished, and converts; any
// other failure fails the file.
TEST(OutOfSpaceTest, AFullDiskOrAReachedQuotaIsTriedOnceMore) {
  SoftFileLimit limit(100);
  if (!limit.ok()) GTEST_SKIP() << "the limit of open files cannot be set to 100";
  struct Case {
    int error;
    bool converts;
  };
  for (const Case& c : {Case{ENOSPC, true}, Case{EDQUOT, true}, Case{EIO, false}}) {
    SCOPED_TRACE(std::strerror(c.error));
    TempDir dir;
    std::vector<std::string> args = {"format", "--to", "lf", "-i", "-j", "4"};
    for (int i = 0; i < 12; ++i) {
      args.push_back(dir / ("f" + std::to_string(i)));
      WriteFile(args.back(), "a\r\n");
    }
    ParseResult parsed = ParseArguments(args);
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    std::string err;
    BatchIo io;
    io.out = [&err](const std::string& text) { err += text; };
    io.err = [&err](const std::string& text) { err += text; };
    FirstFlushFails calls(c.error);
    const int status = RunBatch(parsed.options, io);
    EXPECT_TRUE(calls.failed());
    int converted = 0;
    for (size_t i = 6; i < args.size(); ++i) converted += ReadFile(args[i]) == "a\n";
    if (c.converts) {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(err, "");
      EXPECT_EQ(converted, 12);
    } else {
      EXPECT_EQ(status, 1);
      EXPECT_NE(err.find(": write failed: Input/output error\n"), std::string::npos) << err;
      EXPECT_EQ(converted, 11);
    }
  }
}

// The walk keeps open at most a quarter of the limit of open files for the
// folders it found files in: counted while it finds the files of 60
// folders under a limit of 128.
TEST(DescriptorBudgetTest, TheWalkKeepsAQuarterOfTheLimit) {
  TempDir dir;
  for (int i = 0; i < 60; ++i) {
    std::filesystem::create_directories(dir / ("t/d" + std::to_string(i)));
    WriteFile(dir / ("t/d" + std::to_string(i) + "/f"), "a\n");
  }
  ParseResult parsed = ParseArguments({"check", "--to", "lf", "-r", "-j", "1", dir / "t"});
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  SoftFileLimit limit(128);
  if (!limit.ok()) GTEST_SKIP() << "the limit of open files cannot be set to 128";
  const int base = OpenDescriptors();
  int most = 0;
  std::string err;
  BatchIo io;
  io.out = [&err](const std::string& text) { err += text; };
  io.err = [&err](const std::string& text) { err += text; };
  io.found = [&](const std::string&) { most = std::max(most, OpenDescriptors() - base); };
  EXPECT_EQ(RunBatch(parsed.options, io), 0);
  EXPECT_EQ(err, "");
  // A quarter, and the few the walk has open on its way down (the named
  // folder among them).
  EXPECT_LE(most, 128 / 4 + 8);
  EXPECT_GT(most, 128 / 8) << "the walk kept hardly any folders open";
}

// Held files, the groups settled beside the work and those filling, keep at
// most a quarter of the descriptors the walk leaves, beside what each
// worker works with: counted while the flushes wait, as a slow disk's do,
// until the workers have filled their next groups (50 ms at most).
TEST(DescriptorBudgetTest, HeldFilesKeepAQuarterOfWhatTheWalkLeaves) {
  TempDir dir;
  std::vector<std::string> args = {"format", "--to", "lf", "-i", "-j", "4"};
  for (int i = 0; i < 80; ++i) {
    args.push_back(dir / ("f" + std::to_string(i)));
    WriteFile(args.back(), "a\r\n");
  }
  ParseResult parsed = ParseArguments(args);
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  constexpr int kLimit = 256;
  SoftFileLimit limit(kLimit);
  if (!limit.ok()) GTEST_SKIP() << "the limit of open files cannot be set to 256";
  // Each of the four workers' own, and a quarter of what the walk's quarter
  // leaves for every held file.
  constexpr int kBudget = 4 * 8 + (kLimit - kLimit / 4) / 4;
  const int base = OpenDescriptors();
  std::mutex mutex;
  int most = 0;
  std::string err;
  BatchIo io;
  io.out = [&err](const std::string& text) { err += text; };
  io.err = [&err](const std::string& text) { err += text; };
  io.flush_file_system = [&](int fd) {
    int now = 0;
    for (int i = 0; i < 50 && (now = OpenDescriptors() - base) <= kBudget; ++i) ::usleep(1000);
    std::lock_guard<std::mutex> lock(mutex);
    most = std::max(most, now);
    return SyncFileSystem(fd);
  };
  EXPECT_EQ(RunBatch(parsed.options, io), 0);
  EXPECT_EQ(err, "");
  EXPECT_LE(most, kBudget);
  EXPECT_GT(most, kBudget / 2) << "hardly any files were held";
  for (size_t i = 6; i < args.size(); ++i) EXPECT_EQ(ReadFile(args[i]), "a\n") << args[i];
}

// A long walk's files go to work as they are found: a worker has read
// some before the walk comes to the last, and what is refused is still
// decided by the files found before it (the name of a file the walk
// found, given again after it); a hard link found late is a name of its
// own.
TEST(WorkWhileFindingTest, ALongWalksFilesAreConvertedWhileItGoesOn) {
  TempDir dir;
  constexpr int kFiles = 4200;  // more than a batch finds before it starts work
  std::filesystem::create_directories(dir / "t/a");
  std::filesystem::create_directories(dir / "t/z");
  for (int i = 0; i < kFiles; ++i) WriteFile(dir / "t/a/" + std::to_string(i), "x\r\n");
  WriteFile(dir / "t/z/h1", "h\r\n");
  ASSERT_EQ(::link((dir / "t/z/h1").c_str(), (dir / "t/z/h2").c_str()), 0);
  ParseResult parsed = ParseArguments({"format", "--to", "lf", "-i", "-j", "4", "-r", dir / "t", dir / "t/z/h1"});
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  std::string err;
  std::atomic<int> read{0};
  bool read_before_the_end = false;
  BatchIo io;
  io.out = [&err](const std::string& text) { err += "out: " + text; };
  io.err = [&err](const std::string& text) { err += text; };
  io.flush_file_system = [](int) { return 0; };
  io.wrap_source = [&read](std::unique_ptr<BlockFile> file, const std::string&) {
    ++read;
    return file;
  };
  io.found = [&](const std::string& name) {
    if (!name.ends_with("/z/h2")) return;
    // The walk waits here until a worker has read a file, half a minute at most.
    for (int i = 0; i < 30000 && read == 0; ++i) ::usleep(1000);
    read_before_the_end = read > 0;
  };
  EXPECT_EQ(RunBatch(parsed.options, io), 1);
  EXPECT_TRUE(read_before_the_end);
  EXPECT_EQ(err, "varnel-cli: " + (dir / "t/z/h1") + ": destination also of an earlier source of this run\n");
  for (int i : {0, kFiles / 2, kFiles - 1}) EXPECT_EQ(ReadFile(dir / "t/a/" + std::to_string(i)), "x\n") << i;
  EXPECT_EQ(ReadFile(dir / "t/z/h1"), "h\n");
  EXPECT_EQ(ReadFile(dir / "t/z/h2"), "h\n");
}

// Replacing files waits for the disk, so on one processor the batch still
// converts eight at once: eight readings must be under way together before
// any goes on (ten seconds at most, after which nothing waits).
TEST(WritingWorkersTest, EightConvertAtOnceOnOneProcessor) {
  cpu_set_t saved, one;
  ASSERT_EQ(::sched_getaffinity(0, sizeof saved, &saved), 0);
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &saved)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);  // threads started now inherit it
  struct Restore {
    const cpu_set_t& saved;
    ~Restore() { ::sched_setaffinity(0, sizeof saved, &saved); }
  } restore{saved};
  TempDir dir;
  std::vector<std::string> args = {"format", "--to", "lf", "-i"};
  for (int i = 0; i < 16; ++i) {
    args.push_back(dir / ("f" + std::to_string(i)));
    WriteFile(args.back(), "x\r\n");
  }
  ParseResult parsed = ParseArguments(args);
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  std::mutex mutex;
  std::condition_variable arrived;
  int reading = 0;
  bool together = false, gave_up = false;
  BatchIo io;
  std::string err;
  io.err = [&err](const std::string& text) { err += text; };
  io.flush_file_system = [](int) { return 0; };
  io.wrap_source = [&](std::unique_ptr<BlockFile> file, const std::string&) {
    std::unique_lock lock(mutex);
    ++reading;
    if (reading >= 8) together = true;
    arrived.notify_all();
    if (!arrived.wait_for(lock, std::chrono::seconds(10), [&] { return together || gave_up; })) gave_up = true;
    --reading;
    return file;
  };
  EXPECT_EQ(RunBatch(parsed.options, io), 0) << err;
  EXPECT_TRUE(together) << "fewer than eight conversions ran at once";
  for (size_t i = 4; i < args.size(); ++i) EXPECT_EQ(ReadFile(args[i]), "x\n") << args[i];
}

}  // namespace
}  // namespace varnel::cli
