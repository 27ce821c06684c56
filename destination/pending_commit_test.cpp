// Replacements held back after the conversion and committed later, after
// one flush for many: until the commit the old files are all there is,
// whatever fails or whatever signal ends the program meanwhile.

#include "destination/pending_commit.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "destination/conversion_road.h"
#include "destination/temporary_files.h"
#include "testing/child_process.h"
#include "testing/commit_calls_fake.h"
#include "testing/test_files.h"

namespace varnel {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;
using Names = std::set<std::string>;

// Upper case, so that the new text differs from the old in every file.
ConversionResult Upper(InputStream& source, OutputStream& dest) {
  for (std::span<const uint8_t> bytes = source.Buffered(); !bytes.empty(); bytes = source.Buffered()) {
    for (uint8_t b : bytes) dest.Write(static_cast<uint8_t>(std::toupper(b)));
    source.Skip(bytes.size());
  }
  return CloseStreams(source, dest);
}

// Converts path in place, holding the replacement in *held.
ConversionOutcome ConvertHeld(const std::string& path, PendingCommit* held) {
  ConversionRequest request;
  request.source = FileRef::Path(path);
  request.destination = FileRef::Path(path);
  request.replace = true;
  request.engine = Upper;
  request.hold = held;
  return RunConversion(request);
}

class PendingCommitTest : public ::testing::Test {
 protected:
  // Files a, b, c holding "a\n", "b\n", "c\n", mode 0640.
  void SetUp() override {
    for (const std::string& name : names) {
      WriteFile(dir / name, name + "\n");
      ASSERT_EQ(::chmod((dir / name).c_str(), 0640), 0);
    }
  }
  // Converts every file, each held.
  std::vector<PendingCommit> HoldAll() {
    std::vector<PendingCommit> held(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
      EXPECT_TRUE(ConvertHeld(dir / names[i], &held[i]).ok());
      EXPECT_TRUE(held[i].held()) << names[i];
    }
    return held;
  }
  void ExpectOld() const {
    EXPECT_EQ(dir.List(), Names(names.begin(), names.end()));
    for (const std::string& name : names) EXPECT_EQ(ReadFile(dir / name), name + "\n") << name;
  }

  const std::vector<std::string> names = {"a", "b", "c"};
  TempDir dir;
};

// Held, the new texts are nowhere to be seen; after one flush and the
// commits each file is its new text, with its access kept.
TEST_F(PendingCommitTest, HeldFilesAppearOnlyWhenCommitted) {
  const int idle = testing::OpenDescriptors();
  std::vector<PendingCommit> held = HoldAll();
  ExpectOld();
  const int before = testing::OpenDescriptors();
  EXPECT_EQ(before - idle, static_cast<int>(names.size()) * SafeDestination::kReplacingDescriptors)
      << "what a batch counts on";
  int flushes = 0;
  const std::vector<int> flushed = FlushFileSystems(held, [&](int fd) {
    ++flushes;
    return SyncFileSystem(fd);
  });
  EXPECT_EQ(flushes, 1) << "one file system, one flush";
  EXPECT_EQ(flushed, std::vector<int>(names.size(), 0));
  ExpectOld();
  for (PendingCommit& p : held) {
    EXPECT_TRUE(p.Commit(SafeDestination::Flush::kDone).ok());
    EXPECT_FALSE(p.held());
  }
  EXPECT_EQ(testing::OpenDescriptors(), idle) << "a committed file keeps no descriptor";
  EXPECT_EQ(dir.List(), Names(names.begin(), names.end()));
  for (const std::string& name : names) {
    EXPECT_EQ(ReadFile(dir / name), std::string(1, static_cast<char>(std::toupper(name[0]))) + "\n");
    EXPECT_EQ(testing::ModeOf(dir / name), 0640);
  }
}

// Only a replacement is held: a new file puts nothing at stake, so it is
// put in place at once and nothing is handed over.
TEST_F(PendingCommitTest, NewDestinationIsCommittedAtOnce) {
  PendingCommit held;
  ConversionRequest request;
  request.source = FileRef::Path(dir / "a");
  request.destination = FileRef::Path(dir / "new");
  request.engine = Upper;
  request.hold = &held;
  EXPECT_TRUE(RunConversion(request).ok());
  EXPECT_FALSE(held.held());
  EXPECT_EQ(ReadFile(dir / "new"), "A\n");
}

// Staged under a hidden name (a file system without unnamed files), a
// replacement is not held: it would need a place in the table a fatal
// signal empties, which has room for few. It is flushed and put in place
// at once, as without holding.
TEST_F(PendingCommitTest, HiddenStagingIsCommittedAtOnce) {
  testing::RecordingCommitCalls calls;
  calls.Fail("make unnamed", EOPNOTSUPP);
  PendingCommit held;
  ConversionRequest request;
  request.source = FileRef::Path(dir / "a");
  request.destination = FileRef::Path(dir / "a");
  request.replace = true;
  request.engine = Upper;
  request.hold = &held;
  EXPECT_TRUE(RunConversion(request).ok());
  EXPECT_FALSE(held.held());
  EXPECT_EQ(ReadFile(dir / "a"), "A\n");
  EXPECT_EQ(dir.List(), Names(names.begin(), names.end()));
}

// Held in a directory lent only for the conversion, the replacement keeps
// that directory of its own: the lender's descriptor closed, and its number
// taken by another folder's, the commit still goes to the first folder.
TEST_F(PendingCommitTest, HeldReplacementKeepsTheDirectoryLentForIt) {
  TempDir other;
  WriteFile(other / "a", "other\n");
  int lent = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(lent, 0);
  PendingCommit held;
  ConversionRequest request;
  request.source = FileRef::Path(dir / "a");
  request.destination = FileRef::In(lent, "a");
  request.replace = true;
  request.engine = Upper;
  request.hold = &held;
  ASSERT_TRUE(RunConversion(request).ok());
  ASSERT_TRUE(held.held());
  ASSERT_EQ(::close(lent), 0);
  const int reused = ::open(other.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(reused, 0);
  EXPECT_EQ(reused, lent) << "the number went elsewhere; the test shows less";
  EXPECT_TRUE(held.Commit(SafeDestination::Flush::kNow).ok());
  ::close(reused);
  EXPECT_EQ(ReadFile(dir / "a"), "A\n");
  EXPECT_EQ(ReadFile(other / "a"), "other\n");
  EXPECT_EQ(other.List(), Names{"a"});
  EXPECT_EQ(dir.List(), Names(names.begin(), names.end()));
}

// Dropped before the commit (a failed flush, the end of the program): the
// old files stay whole and nothing else is left.
TEST_F(PendingCommitTest, DroppedHeldFilesLeaveTheOldOnes) {
  {
    std::vector<PendingCommit> held = HoldAll();
    held[1].Abandon();
    EXPECT_FALSE(held[1].held());
  }
  ExpectOld();
}

// The flush fails for the files of its file system, and each is told;
// the flush is not repeated for every file.
TEST_F(PendingCommitTest, FailedFlushFailsEveryFileItCovers) {
  std::vector<PendingCommit> held = HoldAll();
  held.emplace_back();  // an empty slot is no file and no flush
  int flushes = 0;
  const std::vector<int> flushed = FlushFileSystems(held, [&](int) {
    ++flushes;
    return EIO;
  });
  EXPECT_EQ(flushes, 1);
  EXPECT_EQ(flushed, (std::vector<int>{EIO, EIO, EIO, 0}));
}

// Groups handed in while a flush runs share the next flush instead of
// queueing one each, and each group gets its own files' results.
TEST_F(PendingCommitTest, GroupsWaitingForAFlushShareTheNext) {
  std::vector<PendingCommit> held = HoldAll();
  std::vector<std::vector<PendingCommit>> groups(names.size());
  for (size_t i = 0; i < names.size(); ++i) groups[i].push_back(std::move(held[i]));
  std::mutex mutex;
  std::condition_variable changed;
  int flushes = 0;
  bool first_running = false, release = false;
  SharedFlush shared([&](int) {
    std::unique_lock<std::mutex> lock(mutex);
    const int n = ++flushes;
    if (n == 1) {
      first_running = true;
      changed.notify_all();
      changed.wait(lock, [&] { return release; });
      return 0;
    }
    return EIO;  // the second fails, for every group it covers
  });
  std::vector<std::vector<int>> results(groups.size());
  std::vector<std::thread> threads;
  threads.emplace_back([&] { results[0] = shared.Flush(groups[0]); });
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return first_running; });
  }
  for (size_t i = 1; i < groups.size(); ++i) threads.emplace_back([&, i] { results[i] = shared.Flush(groups[i]); });
  while (shared.waiting() < groups.size() - 1) std::this_thread::yield();
  {
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
    changed.notify_all();
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(flushes, 2) << "the groups that waited share one flush";
  EXPECT_EQ(results[0], std::vector<int>{0});
  for (size_t i = 1; i < groups.size(); ++i) EXPECT_EQ(results[i], std::vector<int>{EIO}) << i;
  EXPECT_EQ(shared.waiting(), 0u);
}

// An old file swapped for another while its replacement was held: that
// one commit fails as a file changed meanwhile and the file found there is
// left alone; the others go in place.
TEST_F(PendingCommitTest, CommitOfAFileChangedMeanwhileFailsAlone) {
  std::vector<PendingCommit> held = HoldAll();
  WriteFile(dir / "other", "someone else's\n");
  ASSERT_EQ(::rename((dir / "other").c_str(), (dir / "b").c_str()), 0);
  const ConversionOutcome a = held[0].Commit(SafeDestination::Flush::kDone);
  const ConversionOutcome b = held[1].Commit(SafeDestination::Flush::kDone);
  const ConversionOutcome c = held[2].Commit(SafeDestination::Flush::kDone);
  EXPECT_TRUE(a.ok());
  EXPECT_EQ(b.stage, RoadStage::kChanged);
  EXPECT_EQ(b.error, ESTALE);
  EXPECT_TRUE(c.ok());
  EXPECT_EQ(ReadFile(dir / "a"), "A\n");
  EXPECT_EQ(ReadFile(dir / "b"), "someone else's\n");
  EXPECT_EQ(ReadFile(dir / "c"), "C\n");
  EXPECT_EQ(dir.List(), Names(names.begin(), names.end()));
  // A second commit of the same is refused, not repeated.
  EXPECT_EQ(held[0].Commit(SafeDestination::Flush::kDone).stage, RoadStage::kCommit);
}

// A fatal signal, even SIGKILL, while replacements are held: the old files
// are whole and nothing is left beside them.
TEST_F(PendingCommitTest, FatalSignalWhileHeldLeavesNothing) {
  for (int signal_number : {SIGTERM, SIGINT, SIGKILL}) {
    SCOPED_TRACE(signal_number);
    const pid_t child = testing::StartInChildUntilReady([&](const std::function<void()>& ready) {
      PrepareSignalsForConversions();
      std::vector<PendingCommit> held(names.size());
      for (size_t i = 0; i < names.size(); ++i)
        if (!ConvertHeld(dir / names[i], &held[i]).ok() || !held[i].held()) return 3;
      ready();
      for (;;) ::pause();
    });
    ASSERT_GT(child, 0) << "the child could not hold its files";
    ASSERT_EQ(::kill(child, signal_number), 0);
    EXPECT_EQ(testing::WaitProgram(child), 128 + signal_number);
    ExpectOld();
  }
}

}  // namespace
}  // namespace varnel
