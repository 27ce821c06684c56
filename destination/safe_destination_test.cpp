#include "destination/safe_destination.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "destination/unique_fd.h"
#include "testing/child_process.h"
#include "testing/commit_calls_fake.h"
#include "testing/saved_meanwhile.h"
#include "testing/test_files.h"

namespace varnel {
namespace {

using testing::FsSwitch;
using testing::RestingFsSwitch;
using testing::kNobody;
using testing::kPlanter;
using testing::ModeOf;
using testing::OpenDescriptors;
using testing::ReadFile;
using testing::RecordingCommitCalls;
using testing::RunAs;
using testing::TempDir;
using testing::WriteFile;
using Staging = SafeDestination::Staging;
constexpr Staging kStagings[] = {Staging::kUnnamed, Staging::kHidden};

// Writes bytes through a begun destination's stream and closes it, as an
// engine does.
bool WriteAll(SafeDestination& dest, const std::string& bytes) {
  std::unique_ptr<BlockFile> file = dest.TakeFile();
  if (!file) return false;
  OutputStream out(std::move(file));
  out.Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return out.Close();
}

mode_t CurrentUmask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Without a name while it is written where the file system allows, under
// a hidden one where it does not: either way the name appears at Commit.
TEST(SafeDestinationTest, NewFileAppearsOnlyAtCommitWithTheUsualMode) {
  for (SafeDestination::Staging staging : {SafeDestination::Staging::kUnnamed, SafeDestination::Staging::kHidden}) {
    const bool hidden = staging == SafeDestination::Staging::kHidden;
    SCOPED_TRACE(hidden ? "hidden name" : "no name");
    TempDir dir;
    SafeDestination dest(SafeDestination::Existing::kKeep, SafeDestination::Wait::kMay, staging);
    ASSERT_TRUE(dest.Begin(dir / "out.txt").ok());
    EXPECT_FALSE(dest.direct());
    ASSERT_TRUE(WriteAll(dest, "new\r\n"));
    EXPECT_EQ(ReadFile(dir / "out.txt"), "<missing>");
    EXPECT_EQ(dir.List().size(), hidden ? 1u : 0u);
    ASSERT_TRUE(dest.Commit().ok());
    EXPECT_EQ(ReadFile(dir / "out.txt"), "new\r\n");
    EXPECT_EQ(ModeOf(dir / "out.txt"), static_cast<int>(0666 & ~CurrentUmask()));
    EXPECT_EQ(dir.List(), std::set<std::string>{"out.txt"});
  }
}

TEST(SafeDestinationTest, ExistingFileIsReplacedWholeAndKeepsItsBits) {
  TempDir dir;
  WriteFile(dir / "out.txt", "old content that is longer");
  ASSERT_EQ(::chmod((dir / "out.txt").c_str(), 0640), 0);
  SafeDestination dest;
  ASSERT_TRUE(dest.Begin(dir / "out.txt").ok());
  ASSERT_TRUE(WriteAll(dest, "new"));
  EXPECT_EQ(ReadFile(dir / "out.txt"), "old content that is longer");
  ASSERT_TRUE(dest.Commit().ok());
  EXPECT_EQ(ReadFile(dir / "out.txt"), "new");
  EXPECT_EQ(ModeOf(dir / "out.txt"), 0640);
  EXPECT_EQ(dir.List(), std::set<std::string>{"out.txt"});
}

TEST(SafeDestinationTest, AbandonAndDestructionLeaveEverythingAsItWas) {
  TempDir dir;
  WriteFile(dir / "kept.txt", "precious");
  int descriptors = OpenDescriptors();
  {
    SafeDestination dest;
    ASSERT_TRUE(dest.Begin(dir / "kept.txt").ok());
    ASSERT_TRUE(WriteAll(dest, "half"));
    dest.Abandon();
    dest.Abandon();  // twice is harmless
  }
  {
    SafeDestination dest;  // never committed
    ASSERT_TRUE(dest.Begin(dir / "fresh.txt").ok());
    ASSERT_TRUE(WriteAll(dest, "half"));
  }
  {
    SafeDestination dest;  // stream never taken
    ASSERT_TRUE(dest.Begin(dir / "kept.txt").ok());
  }
  EXPECT_EQ(ReadFile(dir / "kept.txt"), "precious");
  EXPECT_EQ(dir.List(), std::set<std::string>{"kept.txt"});
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

// What Commit asks of the system, in order: a replacement is flushed
// before it takes the old file's place (unless its file system was flushed
// already), a new file is never flushed.
TEST(SafeDestinationTest, CommitMakesItsCallsInOrderAndFlushesOnlyAReplacement) {
  using Calls = std::vector<std::string>;
  const struct {
    const char* what;
    bool existing;
    Staging staging;
    SafeDestination::Flush flush;
    Calls calls;
  } cases[] = {
      {"new, unnamed", false, Staging::kUnnamed, SafeDestination::Flush::kNow, {"make unnamed", "link"}},
      {"new, hidden", false, Staging::kHidden, SafeDestination::Flush::kNow, {"rename without replacing"}},
      {"replacing, unnamed",
       true,
       Staging::kUnnamed,
       SafeDestination::Flush::kNow,
       {"open existing", "make unnamed", "flush", "link", "exchange", "unlink"}},
      {"replacing, unnamed, flushed",
       true,
       Staging::kUnnamed,
       SafeDestination::Flush::kDone,
       {"open existing", "make unnamed", "link", "exchange", "unlink"}},
      {"replacing, hidden",
       true,
       Staging::kHidden,
       SafeDestination::Flush::kNow,
       {"open existing", "flush", "exchange", "unlink"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (c.existing) WriteFile(dir / "out.txt", "old");
    RecordingCommitCalls calls;
    SafeDestination dest(SafeDestination::Existing::kReplace, SafeDestination::Wait::kMay, c.staging);
    ASSERT_TRUE(dest.Begin(dir / "out.txt").ok());
    ASSERT_TRUE(WriteAll(dest, "new"));
    ASSERT_TRUE(dest.Commit(c.flush).ok());
    EXPECT_EQ(calls.Calls(), c.calls);
    EXPECT_EQ(ReadFile(dir / "out.txt"), "new");
    EXPECT_EQ(dir.List(), std::set<std::string>{"out.txt"});
  }
}

// Replacing through a link that names nothing yet makes the file it names,
// as a shell does; a conversion that fails, or a commit that does, takes
// that empty file away again and leaves the link as it was.
TEST(SafeDestinationTest, AFileMadeThroughADanglingLinkGoesWhenNothingIsPutInPlace) {
  for (bool commit_fails : {false, true}) {
    SCOPED_TRACE(commit_fails ? "the commit fails" : "abandoned");
    TempDir dir;
    ASSERT_EQ(::symlink("later.txt", (dir / "link").c_str()), 0);
    RecordingCommitCalls calls;
    if (commit_fails) calls.Fail("exchange", EIO);
    {
      SafeDestination dest(SafeDestination::Existing::kReplace);
      ASSERT_TRUE(dest.Begin(dir / "link").ok());
      EXPECT_EQ(ReadFile(dir / "later.txt"), "");
      ASSERT_TRUE(WriteAll(dest, "new"));
      if (commit_fails) {
        EXPECT_EQ(dest.Commit().error, EIO);
      } else {
        dest.Abandon();
      }
    }
    EXPECT_EQ(dir.List(), std::set<std::string>{"link"});
  }
}

TEST(SafeDestinationTest, SymbolicLinkKeepsPointingAtTheReplacedTarget) {
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "real").c_str(), 0755), 0);
  WriteFile(dir / "real/target.txt", "old");
  ASSERT_EQ(::symlink("real/target.txt", (dir / "link.txt").c_str()), 0);        // relative
  ASSERT_EQ(::symlink((dir / "link.txt").c_str(), (dir / "chain").c_str()), 0);  // to a link
  ASSERT_EQ(::symlink("real/later.txt", (dir / "dangling").c_str()), 0);
  for (const char* name : {"link.txt", "chain", "dangling"}) {
    SafeDestination dest;
    ASSERT_TRUE(dest.Begin(dir / name).ok()) << name;
    ASSERT_TRUE(WriteAll(dest, std::string("via ") + name));
    ASSERT_TRUE(dest.Commit().ok()) << name;
    struct stat info;
    ASSERT_EQ(::lstat((dir / name).c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << name;
  }
  EXPECT_EQ(ReadFile(dir / "real/target.txt"), "via chain");
  EXPECT_EQ(ReadFile(dir / "real/later.txt"), "via dangling");
  EXPECT_EQ(dir.List(), (std::set<std::string>{"chain", "dangling", "link.txt", "real"}));
}

TEST(SafeDestinationTest, DeviceIsWrittenDirectlyAndNeverReplaced) {
  for (bool commit : {true, false}) {
    SafeDestination dest;
    ASSERT_TRUE(dest.Begin("/dev/null").ok());
    EXPECT_TRUE(dest.direct());
    ASSERT_TRUE(WriteAll(dest, "gone"));
    if (commit) EXPECT_TRUE(dest.Commit().ok());
    else dest.Abandon();
    struct stat info;
    ASSERT_EQ(::stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
  }
}

TEST(SafeDestinationTest, FullDeviceFailsAtTheWrite) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  SafeDestination dest;
  ASSERT_TRUE(dest.Begin("/dev/full").ok());
  auto out = std::make_unique<OutputStream>(dest.TakeFile());
  out->Write('x');
  EXPECT_FALSE(out->Close());
  EXPECT_EQ(out->error(), ENOSPC);
}

TEST(SafeDestinationTest, WhatCannotBeCreatedFailsAtBeginWithItsReason) {
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
  WriteFile(dir / "file", "x");
  struct Case {
    std::string path;
    int error;
  } cases[] = {
      {dir / "folder", EISDIR},  {dir / "missing/out.txt", ENOENT}, {dir / "file/out.txt", ENOTDIR}, {"", ENOENT},
      {dir / "folder/", EISDIR},
  };
  for (const Case& c : cases) {
    SafeDestination dest;
    DestinationStatus status = dest.Begin(c.path);
    EXPECT_EQ(status.fault, DestinationFault::kCreate) << c.path;
    EXPECT_EQ(status.error, c.error) << c.path;
    EXPECT_EQ(dest.TakeFile(), nullptr);
  }
  EXPECT_EQ(dir.List(), (std::set<std::string>{"file", "folder"}));
}

TEST(SafeDestinationTest, AFileWeMayNotWriteFailsAtBegin) {
  // The kernel refuses this one even to root.
  const char* sealed = "/proc/sys/kernel/ostype";
  int probe = ::open(sealed, O_WRONLY);
  if (probe >= 0) {
    ::close(probe);
    GTEST_SKIP() << sealed << " is writable here";
  }
  SafeDestination dest;
  DestinationStatus status = dest.Begin(sealed);
  EXPECT_EQ(status.fault, DestinationFault::kCreate);
  EXPECT_NE(status.error, 0);
}

TEST(SafeDestinationTest, ADirectoryWeMayNotWriteFailsAtBegin) {
  if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
  TempDir dir;
  WriteFile(dir / "out.txt", "old");
  ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
  for (const char* name : {"out.txt", "new.txt"}) {
    SafeDestination dest;
    DestinationStatus status = dest.Begin(dir / name);
    EXPECT_EQ(status.fault, DestinationFault::kCreate) << name;
    EXPECT_EQ(status.error, EACCES) << name;
  }
  ::chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(ReadFile(dir / "out.txt"), "old");
}

TEST(SafeDestinationTest, FailedRenameLeavesTheDestinationAsItWas) {
  TempDir dir;
  WriteFile(dir / "out.txt", "old");
  SafeDestination dest(SafeDestination::Existing::kReplace, SafeDestination::Wait::kMay,
                       SafeDestination::Staging::kHidden);
  ASSERT_TRUE(dest.Begin(dir / "out.txt").ok());
  ASSERT_TRUE(WriteAll(dest, "new"));
  for (const std::string& name : dir.List()) {
    if (name != "out.txt") {
      ASSERT_EQ(::unlink((dir / name).c_str()), 0);
    }
  }
  DestinationStatus status = dest.Commit();
  EXPECT_EQ(status.fault, DestinationFault::kCommit);
  EXPECT_EQ(status.error, ENOENT);
  EXPECT_EQ(ReadFile(dir / "out.txt"), "old");
}

// A destination that is to be kept is never replaced: not when it is
// there at Begin, and not when another program makes it while we write.
TEST(SafeDestinationTest, KeptExistingFileIsNeverReplaced) {
  TempDir dir;
  WriteFile(dir / "there.txt", "old");
  SafeDestination refused(SafeDestination::Existing::kKeep);
  DestinationStatus begun = refused.Begin(dir / "there.txt");
  EXPECT_EQ(begun.fault, DestinationFault::kCreate);
  EXPECT_EQ(begun.error, EEXIST);

  SafeDestination dest(SafeDestination::Existing::kKeep);
  ASSERT_TRUE(dest.Begin(dir / "late.txt").ok());
  ASSERT_TRUE(WriteAll(dest, "ours"));
  WriteFile(dir / "late.txt", "theirs");
  DestinationStatus done = dest.Commit();
  EXPECT_EQ(done.fault, DestinationFault::kCommit);
  EXPECT_EQ(done.error, EEXIST);
  EXPECT_EQ(ReadFile(dir / "late.txt"), "theirs");
  EXPECT_EQ(ReadFile(dir / "there.txt"), "old");
  EXPECT_EQ(dir.List().size(), 2u);  // no temporary file left

  SafeDestination fresh(SafeDestination::Existing::kKeep);
  ASSERT_TRUE(fresh.Begin(dir / "new.txt").ok());
  ASSERT_TRUE(WriteAll(fresh, "made"));
  ASSERT_TRUE(fresh.Commit().ok());
  EXPECT_EQ(ReadFile(dir / "new.txt"), "made");
}

// Begin decides the kind by what the name holds; the steps go through the
// states in order, and a failed Begin or an abandon closes it.
TEST(SafeDestinationTest, KindAndStatesFollowTheSteps) {
  using Kind = SafeDestination::Kind;
  using State = SafeDestination::State;
  for (bool commit : {true, false}) {
    TempDir dir;
    WriteFile(dir / "old.txt", "old");
    const struct {
      std::string path;
      Kind kind;
    } cases[] = {{dir / "new.txt", Kind::kNewName}, {dir / "old.txt", Kind::kReplacement}, {"/dev/null", Kind::kDirect}};
    for (const auto& c : cases) {
      SafeDestination dest;
      EXPECT_EQ(dest.state(), State::kIdle);
      ASSERT_TRUE(dest.Begin(c.path).ok()) << c.path;
      EXPECT_EQ(dest.kind(), c.kind) << c.path;
      EXPECT_EQ(dest.state(), State::kOpen);
      std::unique_ptr<BlockFile> file = dest.TakeFile();
      ASSERT_NE(file, nullptr);
      EXPECT_EQ(dest.state(), State::kWriting);
      EXPECT_EQ(file->Close(), 0);
      ASSERT_TRUE(dest.Finish().ok());
      EXPECT_EQ(dest.state(), State::kFinished);
      if (commit) {
        ASSERT_TRUE(dest.Commit().ok()) << c.path;
        EXPECT_EQ(dest.state(), State::kCommitted);
        EXPECT_EQ(dest.descriptor(), -1);
      }
      dest.Abandon();
      EXPECT_EQ(dest.state(), commit ? State::kCommitted : State::kClosed);
    }
    const std::set<std::string> left = commit ? std::set<std::string>{"new.txt", "old.txt"} : std::set<std::string>{"old.txt"};
    EXPECT_EQ(dir.List(), left);
    SafeDestination failed;
    EXPECT_FALSE(failed.Begin(dir / "missing/out.txt").ok());
    EXPECT_EQ(failed.state(), State::kClosed);
  }
}

// A step out of turn is the caller's fault, not the file's: the program
// stops there rather than report it as an error of the disk.
TEST(SafeDestinationDeathTest, AStepOutOfTurnStopsTheProgram) {
  TempDir dir;
  const std::string path = dir / "out.txt";
  const struct {
    const char* what;
    std::function<void(SafeDestination&)> steps;
  } cases[] = {
      {"Commit while idle", [](SafeDestination& dest) { dest.Commit(); }},
      {"Begin while open", [&](SafeDestination& dest) { dest.Begin(path), dest.Begin(path); }},
      {"TakeFile while writing", [&](SafeDestination& dest) { dest.Begin(path), dest.TakeFile(), dest.TakeFile(); }},
      {"Commit while committed", [&](SafeDestination& dest) { dest.Begin(path), dest.Commit(), dest.Commit(); }},
      {"Finish while closed", [&](SafeDestination& dest) { dest.Begin(path), dest.Abandon(), dest.Finish(); }},
      {"KeepTimes while finished",
       [&](SafeDestination& dest) { dest.Begin(path), dest.Finish(), dest.KeepTimes({}, {}); }},
  };
  for (const auto& c : cases) {
    EXPECT_DEATH(
        {
          SafeDestination dest;
          c.steps(dest);
        },
        c.what)
        << c.what;
  }
}

// Everything the test leaves in dir apart from the names it expects.
std::set<std::string> Leftovers(const TempDir& dir, std::set<std::string> expected) {
  std::set<std::string> left;
  for (const std::string& name : dir.List())
    if (!expected.count(name)) left.insert(name);
  return left;
}

// What changes at the destination's name while the text is written: the
// name decided at Begin is the name Commit acts on, or nothing is done.
// A file or link that appeared is kept; an old file swapped for another
// or for a link is left as it was found.
TEST(SafeDestinationTest, NameThatChangesWhileWrittenIsKept) {
  struct Case {
    const char* what;
    bool existing;  // out.txt is there at Begin and may be replaced
    std::function<void(const TempDir&)> meanwhile;
    int error;
    std::string left;  // what out.txt holds at the end
  } cases[] = {
      {"a file appears", false, [](const TempDir& d) { WriteFile(d / "out.txt", "theirs"); }, EEXIST, "theirs"},
      {"a link appears", false,
       [](const TempDir& d) { ASSERT_EQ(::symlink((d / "victim").c_str(), (d / "out.txt").c_str()), 0); }, EEXIST,
       "victim's"},
      {"the old file is swapped", true,
       [](const TempDir& d) {
         WriteFile(d / "other", "theirs");
         ASSERT_EQ(::rename((d / "other").c_str(), (d / "out.txt").c_str()), 0);
       },
       ESTALE, "theirs"},
      {"the old file is written to", true,
       [](const TempDir& d) { std::ofstream(d / "out.txt", std::ios::app) << " and more"; }, ESTALE, "old and more"},
      // Only its change time tells, which the exchange itself then moves.
      {"the old file's mode is changed", true,
       [](const TempDir& d) { ASSERT_EQ(::chmod((d / "out.txt").c_str(), 0600), 0); }, ESTALE, "old"},
      {"the old file becomes a link", true,
       [](const TempDir& d) {
         ASSERT_EQ(::unlink((d / "out.txt").c_str()), 0);
         ASSERT_EQ(::symlink((d / "victim").c_str(), (d / "out.txt").c_str()), 0);
       },
       ESTALE, "victim's"},
  };
  for (Staging staging : kStagings) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (staging == Staging::kHidden ? ", hidden name" : ""));
      TempDir dir;
      WriteFile(dir / "victim", "victim's");
      if (c.existing) WriteFile(dir / "out.txt", "old");
      const int descriptors = OpenDescriptors();
      {
        SafeDestination dest(c.existing ? SafeDestination::Existing::kReplace : SafeDestination::Existing::kKeep,
                             SafeDestination::Wait::kMay, staging);
        ASSERT_TRUE(dest.Begin(dir / "out.txt").ok());
        ASSERT_TRUE(WriteAll(dest, "ours"));
        c.meanwhile(dir);
        DestinationStatus done = dest.Commit();
        EXPECT_EQ(done.fault, DestinationFault::kCommit);
        EXPECT_EQ(done.error, c.error);
      }
      EXPECT_EQ(ReadFile(dir / "out.txt"), c.left);
      EXPECT_EQ(ReadFile(dir / "victim"), "victim's");
      EXPECT_EQ(Leftovers(dir, {"victim", "out.txt"}), std::set<std::string>{});
      EXPECT_EQ(OpenDescriptors(), descriptors);
    }
  }
}

// The file Begin opens to replace is the one it looked at: another file or
// a FIFO (with a reader, so that the open goes through) put at the name
// between the look and the open is no file to replace, and stays.
TEST(SafeDestinationTest, TheFileOpenedIsTheOneLookedAt) {
  enum class Put { kOther, kAfresh, kFifo };
  const struct {
    const char* what;
    Put put;
  } cases[] = {{"another file", Put::kOther}, {"a file made afresh", Put::kAfresh}, {"a FIFO", Put::kFifo}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string file = dir / "out.txt";
    WriteFile(file, "old");
    UniqueFd reader;
    RecordingCommitCalls calls;
    calls.Before("open existing", [&](const std::string&) {
      if (c.put == Put::kFifo) {
        EXPECT_EQ(::unlink(file.c_str()), 0);
        EXPECT_EQ(::mkfifo(file.c_str(), 0600), 0);
        reader.reset(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
      } else if (c.put == Put::kAfresh) {
        EXPECT_EQ(::unlink(file.c_str()), 0);
        WriteFile(file, "theirs");
      } else {
        WriteFile(dir / "other", "theirs");
        EXPECT_EQ(::rename((dir / "other").c_str(), file.c_str()), 0);
      }
      return true;
    });
    const int descriptors = OpenDescriptors();
    SafeDestination dest;
    EXPECT_EQ(dest.Begin(file).error, ESTALE);
    EXPECT_EQ(OpenDescriptors(), descriptors + (reader.valid() ? 1 : 0));
    struct stat there;
    ASSERT_EQ(::lstat(file.c_str(), &there), 0);
    if (c.put == Put::kFifo) {
      EXPECT_TRUE(S_ISFIFO(there.st_mode));
    } else {
      EXPECT_EQ(ReadFile(file), "theirs");
    }
    EXPECT_EQ(dir.List(), std::set<std::string>{"out.txt"});
  }
}

// A file to be replaced in place that another program saved after it was
// found and before Begin is refused at once, before anything is written,
// and left as the save made it.
TEST(SafeDestinationTest, ReplaceOnlyRefusesAFileSavedSinceItWasFound) {
  for (testing::Save save : testing::kEverySave) {
    SCOPED_TRACE(testing::SaveName(save));
    TempDir dir;
    const std::string file = dir / "in.txt";
    WriteFile(file, "old text");
    testing::MakeOld(file);
    struct stat found;
    ASSERT_EQ(::stat(file.c_str(), &found), 0);
    const std::string saved = testing::SaveMeanwhile(save, file);
    SafeDestination dest;
    ASSERT_TRUE(dest.Begin(file).ok());
    EXPECT_EQ(dest.ReplaceOnly(found).error, ESTALE);
    EXPECT_EQ(dest.descriptor(), -1);
    EXPECT_EQ(ReadFile(file), saved);
    EXPECT_EQ(dir.List(), std::set<std::string>{"in.txt"});
  }
}

// In a world-writable sticky directory, another user's link or file is
// treated as a shell redirection by the same user would treat it, with the
// kernel's protections on: root included, nothing is written through a
// planted link, and a planted file is not replaced.
TEST(SafeDestinationTest, PlantedInAStickyDirectory) {
  if (::geteuid() != 0) GTEST_SKIP() << "planting as another user needs root";
  FsSwitch symlinks("protected_symlinks", 1);
  FsSwitch regular("protected_regular", 1);
  FsSwitch fifos("protected_fifos", 1);
  if (!symlinks.ok() || !regular.ok() || !fifos.ok()) GTEST_SKIP() << "the fs.protected_* switches cannot be set here";
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string shared = dir / "shared";
  ASSERT_EQ(::mkdir(shared.c_str(), 01777), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  WriteFile(dir / "victim", "victim's");
  ASSERT_EQ(::chmod((dir / "victim").c_str(), 0666), 0);  // only the protection stands in the way

  enum Kind { kLink, kFile, kFifo };
  struct Case {
    const char* what;
    std::function<void()> plant;  // as kPlanter
    Kind kind;                    // a file reads "theirs"
  } cases[] = {
      {"a link to another file", [&] { (void)!::symlink((dir / "victim").c_str(), (shared + "/out.txt").c_str()); },
       kLink},
      {"a link to nothing yet", [&] { (void)!::symlink((dir / "made").c_str(), (shared + "/out.txt").c_str()); },
       kLink},
      {"a file open to all",
       [&] {
         WriteFile(shared + "/out.txt", "theirs");
         (void)!::chmod((shared + "/out.txt").c_str(), 0666);
       },
       kFile},
      // It would take the text to whoever reads it; a shell would not open
      // it, and nobody must wait for a reader.
      {"a FIFO open to all", [&] { (void)!::mkfifo((shared + "/out.txt").c_str(), 0666); }, kFifo},
  };
  ::alarm(60);  // a wait on the FIFO ends the test program instead of hanging
  for (uid_t actor : {uid_t{0}, kNobody})
  for (bool looked : {false, true}) {  // by path, or in the folder open with one look for a run
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (actor == 0 ? ", root" : ", unprivileged") + (looked ? ", looked at" : ""));
      ASSERT_EQ(RunAs(kPlanter,
                      [&] {
                        c.plant();
                        return 0;
                      }),
                0);
      int error = RunAs(actor, [&] {
        SafeDestination dest(SafeDestination::Existing::kReplace);
        UniqueFd folder(looked ? ::open(shared.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1);
        DirectoryLook look;
        DestinationStatus begun = looked ? dest.Begin(folder.get(), "out.txt", &look) : dest.Begin(shared + "/out.txt");
        if (!begun.ok()) return begun.error;
        auto out = std::make_unique<OutputStream>(dest.TakeFile());
        out->Write('x');
        if (!out->Close()) return 100;
        DestinationStatus done = dest.Commit();
        return done.ok() ? 0 : 200;
      });
      EXPECT_EQ(error, EACCES);
      EXPECT_EQ(ReadFile(dir / "victim"), "victim's");
      EXPECT_EQ(ReadFile(dir / "made"), "<missing>");
      struct stat info;
      ASSERT_EQ(::lstat((shared + "/out.txt").c_str(), &info), 0);
      EXPECT_EQ(info.st_uid, kPlanter);
      EXPECT_EQ(S_ISLNK(info.st_mode), c.kind == kLink);
      EXPECT_EQ(S_ISFIFO(info.st_mode), c.kind == kFifo);
      if (c.kind == kFile) {
        EXPECT_EQ(ReadFile(shared + "/out.txt"), "theirs");
        EXPECT_EQ(info.st_mode & 07777, 0666u);
      }
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(shared), std::filesystem::directory_iterator()), 1);
      EXPECT_EQ(Leftovers(dir, {"shared", "victim"}), std::set<std::string>{});
      ::unlink((shared + "/out.txt").c_str());
    }
  }
  ::alarm(0);
}

// Another user's file open to all in a sticky directory, with
// protected_regular off: we may write it but not rename over it, so the
// replacement is refused before anything is made instead of after the
// whole conversion; root, who may, replaces it.
TEST(SafeDestinationTest, WhatTheFinalRenameWouldRefuseIsRefusedAtBegin) {
  if (::geteuid() != 0) GTEST_SKIP() << "planting as another user needs root";
  FsSwitch regular("protected_regular", 0);
  if (!regular.ok()) GTEST_SKIP() << "fs.protected_regular cannot be set here";
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string shared = dir / "shared";
  ASSERT_EQ(::mkdir(shared.c_str(), 01777), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const std::string theirs = shared + "/out.txt";
  for (uid_t actor : {uid_t{0}, kNobody}) {
    SCOPED_TRACE(actor == 0 ? "root" : "unprivileged");
    ASSERT_EQ(RunAs(kPlanter,
                    [&] {
                      WriteFile(theirs, "theirs");
                      return ::chmod(theirs.c_str(), 0666);
                    }),
              0);
    // 100 + errno: refused at Begin; 200 + errno: at Commit (errno < 50).
    const int result = RunAs(actor, [&] {
      SafeDestination dest(SafeDestination::Existing::kReplace);
      DestinationStatus begun = dest.Begin(theirs);
      if (!begun.ok()) return 100 + begun.error;
      auto out = std::make_unique<OutputStream>(dest.TakeFile());
      out->Write('x');
      if (!out->Close()) return 1;
      DestinationStatus done = dest.Commit();
      return done.ok() ? 0 : 200 + done.error;
    });
    EXPECT_EQ(result, actor == 0 ? 0 : 100 + EPERM);
    EXPECT_EQ(ReadFile(theirs), actor == 0 ? "x" : "theirs");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(shared), std::filesystem::directory_iterator()), 1);
    ::unlink(theirs.c_str());
  }
}

// A folder that keeps what is made in it (chattr +a): a replacement would
// leave its staging name there for good, so it is refused before anything
// is made; a new file without a name needs no name of its own and goes in.
TEST(SafeDestinationTest, AFolderThatKeepsWhatIsMadeInItGetsNoNameItCannotLose) {
  if (::geteuid() != 0) GTEST_SKIP() << "chattr +a needs root";
  TempDir dir;
  const std::string folder = dir / "kept";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  WriteFile(folder + "/log.txt", "old");
  auto set_flags = [&](int flags) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool set = fd >= 0 && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0) ::close(fd);
    return set;
  };
  int flags = 0;
  {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const bool got = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    ::close(fd);
    if (!got || !set_flags(flags | FS_APPEND_FL)) GTEST_SKIP() << "no append-only folders on this file system";
  }
  const struct {
    const char* what;
    const char* name;
    Staging staging;
    int error;         // at Begin; 0: committed
    bool open_folder;  // as an entry of the folder opened for reading, not by its path
    bool looked = false;  // there with one look at the folder for a run's files
  } cases[] = {
      {"a replacement", "log.txt", Staging::kUnnamed, EPERM, false},
      {"a replacement, hidden", "log.txt", Staging::kHidden, EPERM, false},
      {"a new file without a name", "new.txt", Staging::kUnnamed, 0, false},
      {"a new file under a hidden name", "other.txt", Staging::kHidden, EPERM, false},
      {"a replacement in the open folder", "log.txt", Staging::kUnnamed, EPERM, true},
      {"a new file under a hidden name in the open folder", "other.txt", Staging::kHidden, EPERM, true},
      {"a new file without a name in the open folder", "new2.txt", Staging::kUnnamed, 0, true},
      {"a replacement, the folder looked at for the run", "log.txt", Staging::kUnnamed, EPERM, true, true},
      {"a new file under a hidden name, the folder looked at for the run", "other.txt", Staging::kHidden, EPERM, true,
       true},
      {"a new file without a name, the folder looked at for the run", "new3.txt", Staging::kUnnamed, 0, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SafeDestination dest(SafeDestination::Existing::kReplace, SafeDestination::Wait::kMay, c.staging);
    UniqueFd open_folder(c.open_folder ? ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1);
    DirectoryLook look;
    const DestinationStatus begun = c.open_folder ? dest.Begin(open_folder.get(), c.name, c.looked ? &look : nullptr)
                                                  : dest.Begin(folder + "/" + c.name);
    EXPECT_EQ(begun.ok() ? 0 : begun.error, c.error);
    // No ASSERT before the folder is let go: the test's directory must go.
    if (begun.ok()) {
      EXPECT_TRUE(WriteAll(dest, "new") && dest.Commit().ok());
    }
  }
  const std::set<std::string> left = [&] {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
  }();
  ASSERT_TRUE(set_flags(flags));
  EXPECT_EQ(left, (std::set<std::string>{"log.txt", "new.txt", "new2.txt", "new3.txt"}));
  EXPECT_EQ(ReadFile(folder + "/log.txt"), "old");
}

// A test killed while it has a switch of the kernel set leaves the old
// value where the next test to set one finds it and puts it back first.
TEST(FsSwitchTest, AKilledTestLeavesTheMachineAsTheNextTestRestoresIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "setting fs.protected_* needs root";
  // Other test programs set switches side by side: the value is read when
  // none of theirs is set.
  auto level = [] { return RestingFsSwitch("protected_regular"); };
  const int original = level();
  const int status = testing::RunInChild([&] {
    FsSwitch changed("protected_regular", original == 0 ? 1 : 0);
    if (!changed.ok()) return 3;
    ::kill(::getpid(), SIGKILL);
    return 0;
  });
  if (status == 3) GTEST_SKIP() << "fs.protected_regular cannot be set here";
  ASSERT_EQ(status, 128 + SIGKILL);
  { FsSwitch next("protected_fifos", 1); }
  EXPECT_EQ(level(), original) << "the killed test's value stayed";
}

// The value of a file's attribute, or nullopt when it has none.
std::optional<std::string> AttributeOf(const std::string& path, const char* name) {
  char value[512];
  const ssize_t size = ::getxattr(path.c_str(), name, value, sizeof value);
  if (size < 0) return std::nullopt;
  return std::string(value, static_cast<size_t>(size));
}

// Replacing keeps the ACL and the user attributes, and the mode they go
// with; where the owner or group cannot be kept, the new file opens to no
// one the old file was closed to.
TEST(SafeDestinationTest, ReplacedFileKeepsItsAccess) {
  TempDir dir;
  const std::string file = dir / "out.txt";
  WriteFile(file, "old");
  if (::setxattr(file.c_str(), "user.note", "kept", 4, 0) != 0)
    GTEST_SKIP() << "no user attributes on this file system: " << std::strerror(errno);
  if (::varnel::testing::RunShell("setfacl -m u:65534:rw,g::r " + file + " 2>/dev/null").status != 0)
    GTEST_SKIP() << "no setfacl, or no ACLs on this file system";
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);  // the mask: rw-... r--
  const std::optional<std::string> acl = AttributeOf(file, "system.posix_acl_access");
  ASSERT_TRUE(acl && !acl->empty());
  struct stat before;
  ASSERT_EQ(::stat(file.c_str(), &before), 0);

  for (Staging staging : kStagings) {
    struct stat replaced;
    ASSERT_EQ(::stat(file.c_str(), &replaced), 0);
    SafeDestination dest(SafeDestination::Existing::kReplace, SafeDestination::Wait::kMay, staging);
    ASSERT_TRUE(dest.Begin(file).ok());
    ASSERT_TRUE(WriteAll(dest, "new"));
    ASSERT_TRUE(dest.Commit().ok());
    EXPECT_EQ(ReadFile(file), "new");
    struct stat after;
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, replaced.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(AttributeOf(file, "system.posix_acl_access"), acl);
    EXPECT_EQ(AttributeOf(file, "user.note"), "kept");
  }

  // Replaced by someone who cannot give the file away: the new file is
  // theirs, and the owning group it cannot keep gets no more than others.
  if (::geteuid() != 0) return;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  ASSERT_EQ(::chown(file.c_str(), kPlanter, kPlanter), 0);
  ASSERT_EQ(::removexattr(file.c_str(), "system.posix_acl_access"), 0);
  ASSERT_EQ(::chmod(file.c_str(), 02676), 0);  // group rwx and set-group-ID, others rw
  int result = RunAs(kNobody, [&] {
    SafeDestination dest(SafeDestination::Existing::kReplace);
    if (!dest.Begin(file).ok() || !WriteAll(dest, "by nobody")) return 1;
    return dest.Commit().ok() ? 0 : 2;
  });
  ASSERT_EQ(result, 0);
  EXPECT_EQ(ReadFile(file), "by nobody");
  struct stat theirs;
  ASSERT_EQ(::stat(file.c_str(), &theirs), 0);
  EXPECT_EQ(theirs.st_uid, kNobody);
  EXPECT_EQ(theirs.st_mode & 07777, 0666u);

  // With an ACL that cannot follow to another group, the owning group's
  // own entry (r--) and not the mask (rwx) bounds what the new group gets,
  // and what others get, since the old group's members are others now.
  ASSERT_EQ(::chown(file.c_str(), kPlanter, kPlanter), 0);
  ASSERT_EQ(::varnel::testing::RunShell("setfacl -m u:4243:rwx,g::r,m::rwx,o::rw " + file).status, 0);
  result = RunAs(kNobody, [&] {
    SafeDestination dest(SafeDestination::Existing::kReplace);
    if (!dest.Begin(file).ok() || !WriteAll(dest, "again")) return 1;
    return dest.Commit().ok() ? 0 : 2;
  });
  ASSERT_EQ(result, 0);
  ASSERT_EQ(::stat(file.c_str(), &theirs), 0);
  EXPECT_EQ(theirs.st_mode & 0777, 0644u);
  EXPECT_LT(::getxattr(file.c_str(), "system.posix_acl_access", nullptr, 0), 0);  // no entry for 4243 either
}

// The replacement has exactly the old file's ACL and user attributes,
// whichever of them it has, and nothing the directory's default ACL would
// give a new file there.
TEST(SafeDestinationTest, ReplacedFileHasExactlyTheOldAttributes) {
  TempDir probe;
  WriteFile(probe / "f", "");
  if (::setxattr((probe / "f").c_str(), "user.probe", "1", 1, 0) != 0 ||
      ::varnel::testing::RunShell("setfacl -m u:4243:r " + (probe / "f") + " 2>/dev/null").status != 0)
    GTEST_SKIP() << "no setfacl, or no ACLs and user attributes on this file system";
  const struct {
    const char* what;
    const char* acl;   // setfacl -m entries of the old file, or nullptr
    const char* note;  // its user.note, or nullptr
    bool inherits;     // the directory has a default ACL
    mode_t mode = 0640;
  } cases[] = {
      {"neither", nullptr, nullptr, false},
      {"an ACL", "u:4243:rw,g::r", nullptr, false},
      {"a user attribute", nullptr, "kept", false},
      {"both", "u:4243:rw,g::r", "kept", false},
      {"neither, in a directory with a default ACL", nullptr, nullptr, true},
      {"an ACL, in a directory with a default ACL", "u:4243:r,g::-", nullptr, true},
      {"a user attribute, in a directory with a default ACL", nullptr, "kept", true},
      {"set-id and sticky bits, in a directory with a default ACL", nullptr, nullptr, true, 07750},
  };
  for (const auto& c : cases) {
    // The kernel clears them when anyone but root writes the new text.
    if ((c.mode & 06000) != 0 && ::geteuid() != 0) continue;
    for (Staging staging : kStagings) {
      SCOPED_TRACE(std::string(c.what) + (staging == Staging::kHidden ? ", hidden" : ""));
      TempDir dir;
      if (c.inherits) {
        ASSERT_EQ(::varnel::testing::RunShell("setfacl -d -m u:4244:rwx,g::rwx,o::rwx " + dir.path()).status, 0);
      }
      const std::string file = dir / "out.txt";
      WriteFile(file, "old");
      ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
      ASSERT_EQ(::removexattr(file.c_str(), "system.posix_acl_access") == 0 || errno == ENODATA, true);
      if (c.acl) {
        ASSERT_EQ(::varnel::testing::RunShell("setfacl -m " + std::string(c.acl) + " " + file).status, 0);
      }
      if (c.note) {
        ASSERT_EQ(::setxattr(file.c_str(), "user.note", c.note, std::strlen(c.note), 0), 0);
      }
      struct stat before;
      ASSERT_EQ(::stat(file.c_str(), &before), 0);
      const std::optional<std::string> acl = AttributeOf(file, "system.posix_acl_access");
      ASSERT_EQ(acl.has_value(), c.acl != nullptr);

      SafeDestination dest(SafeDestination::Existing::kReplace, SafeDestination::Wait::kMay, staging);
      ASSERT_TRUE(dest.Begin(file).ok());
      ASSERT_TRUE(WriteAll(dest, "new"));
      ASSERT_TRUE(dest.Commit().ok());
      EXPECT_EQ(ReadFile(file), "new");
      struct stat after;
      ASSERT_EQ(::stat(file.c_str(), &after), 0);
      EXPECT_NE(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_mode, before.st_mode);
      EXPECT_EQ(AttributeOf(file, "system.posix_acl_access"), acl);
      EXPECT_EQ(AttributeOf(file, "user.note"), c.note ? std::optional<std::string>(c.note) : std::nullopt);
      char names[512];
      const ssize_t listed = ::listxattr(file.c_str(), names, sizeof names);
      EXPECT_EQ(std::string(names, static_cast<size_t>(std::max<ssize_t>(listed, 0))),
                std::string(c.acl ? std::string("system.posix_acl_access") + '\0' : "") +
                    (c.note ? std::string("user.note") + '\0' : ""));
    }
  }
}

// Names of streams this program holds open are written through its own
// descriptor: a pipe as it is, a file at its offset, an append as an
// append; nothing is renamed over.
TEST(SafeDestinationTest, NamesOfOpenStreamsAreWrittenThroughThem) {
  TempDir dir;
  struct Case {
    const char* what;
    bool append;
  } cases[] = {{"a file at its offset", false}, {"a file opened to append", true}};
  for (const Case& c : cases) {
    for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
      SCOPED_TRACE(std::string(c.what) + " " + prefix);
      WriteFile(dir / "report.txt", "header\n");
      int fd = ::open((dir / "report.txt").c_str(), O_WRONLY | O_CLOEXEC | (c.append ? O_APPEND : 0));
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::lseek(fd, 0, c.append ? SEEK_SET : SEEK_END), c.append ? 0 : 7);
      struct stat before;
      ASSERT_EQ(::fstat(fd, &before), 0);
      SafeDestination dest(SafeDestination::Existing::kKeep);
      ASSERT_TRUE(dest.Begin(prefix + std::to_string(fd)).ok());
      EXPECT_TRUE(dest.direct());
      ASSERT_TRUE(WriteAll(dest, "text\n"));
      ASSERT_TRUE(dest.Commit().ok());
      ASSERT_EQ(::write(fd, "footer\n", 7), 7);
      ::close(fd);
      EXPECT_EQ(ReadFile(dir / "report.txt"), "header\ntext\nfooter\n");
      struct stat after;
      ASSERT_EQ(::stat((dir / "report.txt").c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino);
    }
  }
  int pipe_fds[2];
  ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
  {
    SafeDestination dest(SafeDestination::Existing::kKeep);
    ASSERT_TRUE(dest.Begin("/dev/fd/" + std::to_string(pipe_fds[1])).ok());
    EXPECT_TRUE(dest.direct());
    ASSERT_TRUE(WriteAll(dest, "piped"));
    ASSERT_TRUE(dest.Commit().ok());
  }
  ::close(pipe_fds[1]);
  char got[16] = {};
  EXPECT_EQ(::read(pipe_fds[0], got, sizeof got), 5);
  EXPECT_EQ(std::string(got), "piped");
  ::close(pipe_fds[0]);
  EXPECT_EQ(dir.List(), std::set<std::string>{"report.txt"});
}

// A FIFO nobody reads fails at once when waiting is not allowed; with a
// reader it takes the text directly.
TEST(SafeDestinationTest, FifoWithoutAReaderFailsAtOnceWhenWeMayNotWait) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("fifo", (dir / "link").c_str()), 0);
  ::alarm(60);  // a hang ends the test program instead of the test run
  for (const char* name : {"fifo", "link"}) {
    SafeDestination dest(SafeDestination::Existing::kReplace, SafeDestination::Wait::kNever);
    DestinationStatus begun = dest.Begin(dir / name);
    EXPECT_EQ(begun.fault, DestinationFault::kCreate) << name;
    EXPECT_EQ(begun.error, ENXIO) << name;
  }
  int reader = ::open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  {
    SafeDestination dest(SafeDestination::Existing::kKeep, SafeDestination::Wait::kNever);
    ASSERT_TRUE(dest.Begin(dir / "fifo").ok());
    EXPECT_TRUE(dest.direct());
    ASSERT_TRUE(WriteAll(dest, "through"));
    ASSERT_TRUE(dest.Commit().ok());
  }
  ::alarm(0);
  char got[16] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 7);
  ::close(reader);
  EXPECT_EQ(dir.List(), (std::set<std::string>{"fifo", "link"}));
}

// A block device is never a destination: not by its own name, not through
// a link, with or without leave to replace.
TEST(SafeDestinationTest, BlockDeviceIsNeverWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
  TempDir dir;
  // A loop device's node: refused before it is even opened.
  if (::mknod((dir / "disk").c_str(), S_IFBLK | 0600, ::makedev(7, 200)) != 0)
    GTEST_SKIP() << "no device nodes here: " << std::strerror(errno);
  ASSERT_EQ(::symlink("disk", (dir / "link").c_str()), 0);
  for (const char* name : {"disk", "link"}) {
    for (auto existing : {SafeDestination::Existing::kKeep, SafeDestination::Existing::kReplace}) {
      SafeDestination dest(existing);
      DestinationStatus begun = dest.Begin(dir / name);
      EXPECT_EQ(begun.fault, DestinationFault::kBlockDevice) << name;
    }
  }
  EXPECT_EQ(dir.List(), (std::set<std::string>{"disk", "link"}));
}

// The unfinished file has no name at all: a program killed outright
// (SIGKILL, which nothing can catch) leaves nothing behind.
TEST(SafeDestinationTest, UnnamedFileLeavesNothingEvenAfterSigkill) {
  TempDir dir;
  WriteFile(dir / "out.txt", "old");
  for (bool existing : {false, true}) {
    const pid_t pid = testing::StartInChildUntilReady([&](const std::function<void()>& ready) {
      SafeDestination dest(SafeDestination::Existing::kReplace);
      const std::string name = existing ? "out.txt" : "new.txt";
      if (!dest.Begin(dir / name).ok()) return 1;
      auto out = std::make_unique<OutputStream>(dest.TakeFile());
      out->Write(reinterpret_cast<const uint8_t*>("half"), 4);
      out->Close();
      ready();
      for (;;) ::pause();
    });
    EXPECT_GT(pid, 0) << "the child could not begin its destination";
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      EXPECT_EQ(testing::WaitProgram(pid), 128 + SIGKILL);
    }
    EXPECT_EQ(dir.List(), std::set<std::string>{"out.txt"});
    EXPECT_EQ(ReadFile(dir / "out.txt"), "old");
  }
}

}  // namespace
}  // namespace varnel
