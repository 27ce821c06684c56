/*
 * Runs SafeDestination against real files in a fresh temporary directory and checks what is on
 * disk before and after it ends. Most tests follow one path: Begin a destination, push bytes
 * through its stream with WriteAll, then Commit, Abandon or let the object go. They compare
 * content, mode bits and the directory listing, so a leftover temporary file shows up as an extra
 * name. The failure tests check which step reports the fault and, in most cases, the exact errno.
 */
#include "commands/safe_destination.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "testing/test_files.h"

namespace varnel {
namespace {

using testing::ModeOf;
using testing::OpenDescriptors;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Writes bytes through a begun destination's stream and closes it, as an
// engine does.
bool WriteAll(SafeDestination& dest, const std::string& bytes) {
  std::unique_ptr<OutputStream> out = dest.TakeStream();
  if (!out) return false;
  out->Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  // Write's result is not looked at, so a failed write has to show in what Close returns.
  return out->Close();
}

// umask can only be read by setting it, so the mask is cleared for a moment and put back at once.
mode_t CurrentUmask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

TEST(SafeDestinationTest, NewFileAppearsOnlyAtCommitWithTheUsualMode) {
  TempDir dir;
  SafeDestination dest;
  ASSERT_TRUE(dest.Begin(dir / "out.txt").ok());
  EXPECT_FALSE(dest.direct());
  ASSERT_TRUE(WriteAll(dest, "new\r\n"));
  EXPECT_EQ(ReadFile(dir / "out.txt"), "<missing>");  // still in the temporary file
  // The one entry is the temporary file, made in the destination's own directory because a rename
  // cannot cross file systems.
  EXPECT_EQ(dir.List().size(), 1u);
  ASSERT_TRUE(dest.Commit().ok());
  EXPECT_EQ(ReadFile(dir / "out.txt"), "new\r\n");
  // With a umask of 022 this is 0666 & ~022 = 0644.
  EXPECT_EQ(ModeOf(dir / "out.txt"), static_cast<int>(0666 & ~CurrentUmask()));
  EXPECT_EQ(dir.List(), std::set<std::string>{"out.txt"});
}

TEST(SafeDestinationTest, ExistingFileIsReplacedWholeAndKeepsItsBits) {
  TempDir dir;
  WriteFile(dir / "out.txt", "old content that is longer");
  // 0640 differs from the 0600 the temporary file is created with, so the check after Commit
  // passes only if Begin copied the old bits.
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
  // Counted before any destination exists; the same count at the end shows that each way of giving
  // up closes its descriptor.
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

TEST(SafeDestinationTest, SymbolicLinkKeepsPointingAtTheReplacedTarget) {
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "real").c_str(), 0755), 0);
  WriteFile(dir / "real/target.txt", "old");
  // A relative link counts from the directory holding the link, not from the working directory, so
  // this one must resolve to real/target.txt under dir.
  ASSERT_EQ(::symlink("real/target.txt", (dir / "link.txt").c_str()), 0);      // relative
  ASSERT_EQ(::symlink((dir / "link.txt").c_str(), (dir / "chain").c_str()), 0);  // to a link
  // The final name does not exist yet: Begin treats it as a new file and makes it in real/, where
  // the link points.
  ASSERT_EQ(::symlink("real/later.txt", (dir / "dangling").c_str()), 0);
  // The order matters for the content checked below: link.txt and chain end at the same file, so
  // chain, coming later, leaves its text there.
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
  // Both endings are tried: for a direct destination Commit only closes the descriptor, and
  // Abandon has no temporary name to unlink.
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
  // /dev/full opens normally but answers every write with ENOSPC, so the failure comes after a
  // successful Begin.
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  SafeDestination dest;
  ASSERT_TRUE(dest.Begin("/dev/full").ok());
  std::unique_ptr<OutputStream> out = dest.TakeStream();
  out->Write('x');
  EXPECT_FALSE(out->Close());
  EXPECT_EQ(out->error(), ENOSPC);
}

TEST(SafeDestinationTest, WhatCannotBeCreatedFailsAtBeginWithItsReason) {
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
  WriteFile(dir / "file", "x");
  // The errors arise at different points. An empty path and a trailing slash are refused before
  // any lookup, and file/out.txt fails in the link lookup. missing/out.txt passes as a new file
  // until the temporary file cannot be created in the absent directory.
  struct Case {
    std::string path;
    int error;
  } cases[] = {
      {dir / "folder", EISDIR},
      {dir / "missing/out.txt", ENOENT},
      {dir / "file/out.txt", ENOTDIR},
      {"", ENOENT},
      {dir / "folder/", EISDIR},
  };
  for (const Case& c : cases) {
    SafeDestination dest;
    DestinationStatus status = dest.Begin(c.path);
    EXPECT_EQ(status.fault, DestinationFault::kCreate) << c.path;
    EXPECT_EQ(status.error, c.error) << c.path;
    EXPECT_EQ(dest.TakeStream(), nullptr);
  }
  EXPECT_EQ(dir.List(), (std::set<std::string>{"file", "folder"}));
}

TEST(SafeDestinationTest, AFileWeMayNotWriteFailsAtBegin) {
  // The kernel refuses this one even to root.
  const char* sealed = "/proc/sys/kernel/ostype";
  // Tries the premise first: where this open succeeds, Begin would have nothing to refuse.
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
  // Without write permission on the directory no temporary file can be made in it, so even
  // out.txt, an existing file, cannot be replaced.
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
  SafeDestination dest;
  ASSERT_TRUE(dest.Begin(dir / "out.txt").ok());
  ASSERT_TRUE(WriteAll(dest, "new"));
  // The temporary name is random, so it is found as whatever is not out.txt. Unlinking it leaves
  // the open descriptor usable: flushing and closing still work, and the rename is the step that
  // fails with ENOENT.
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
  // Begin found no late.txt, so only the exclusive rename in Commit can notice this one; a plain
  // rename would overwrite it.
  WriteFile(dir / "late.txt", "theirs");
  DestinationStatus done = dest.Commit();
  EXPECT_EQ(done.fault, DestinationFault::kCommit);
  EXPECT_EQ(done.error, EEXIST);
  EXPECT_EQ(ReadFile(dir / "late.txt"), "theirs");
  EXPECT_EQ(ReadFile(dir / "there.txt"), "old");
  EXPECT_EQ(dir.List().size(), 2u);  // no temporary file left

  // With the name still free, the exclusive rename must succeed like an ordinary one.
  SafeDestination fresh(SafeDestination::Existing::kKeep);
  ASSERT_TRUE(fresh.Begin(dir / "new.txt").ok());
  ASSERT_TRUE(WriteAll(fresh, "made"));
  ASSERT_TRUE(fresh.Commit().ok());
  EXPECT_EQ(ReadFile(dir / "new.txt"), "made");
}

TEST(SafeDestinationTest, CommitWithoutBeginFails) {
  SafeDestination dest;
  EXPECT_EQ(dest.Commit().fault, DestinationFault::kCommit);
}

}  // namespace
}  // namespace varnel
