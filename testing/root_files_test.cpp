// The files root's test programs share across the machine open only where
// nobody else could have made them or could open them: a lock another user
// plants or holds would stall root's tests, a list of saved values another
// user writes would steer what root writes.

#include "testing/root_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "testing/test_files.h"

namespace varnel::testing {
namespace {

// Each refused case is meant to break one condition while the others hold, so that a check dropped
// from OpenRootFile shows up as its own case. Root is needed to make files of root's and to give
// one away.
TEST(RootFilesTest, AFileOpensOnlyWhenItIsRootsAloneWithOneName) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root makes these files";
  struct Case {
    const char* what;
    std::function<void(const TempDir& dir)> plant;  // what stands at "shared" before the open
    bool opens;
  } cases[] = {
      {"nothing: made for root alone", [](const TempDir&) {}, true},
      {"root's own, closed to others", [](const TempDir& dir) { ASSERT_EQ(::mknod((dir / "shared").c_str(), S_IFREG | 0600, 0), 0); }, true},
      {"another user's file",
       [](const TempDir& dir) {
         dir.Write("shared", "");
         // With mode 0600 the file would pass but for its owner.
         ASSERT_EQ(::chmod((dir / "shared").c_str(), 0600), 0);
         ASSERT_EQ(::chown((dir / "shared").c_str(), kPlanter, kPlanter), 0);
       },
       false},
      {"root's, others may open it",
       [](const TempDir& dir) { ASSERT_EQ(::mknod((dir / "shared").c_str(), S_IFREG | 0604, 0), 0); }, false},
      {"root's, its group may open it",
       [](const TempDir& dir) { ASSERT_EQ(::mknod((dir / "shared").c_str(), S_IFREG | 0660, 0), 0); }, false},
      {"a link to root's own file",
       [](const TempDir& dir) {
         // The target would pass every check if opened by its own name, so the link alone is what
         // gets refused.
         ASSERT_EQ(::mknod((dir / "target").c_str(), S_IFREG | 0600, 0), 0);
         ASSERT_EQ(::symlink("target", (dir / "shared").c_str()), 0);
       },
       false},
      {"a second name of root's file",
       [](const TempDir& dir) {
         ASSERT_EQ(::mknod((dir / "target").c_str(), S_IFREG | 0600, 0), 0);
         // Both names now lead to one file with st_nlink 2; its type, owner and mode would pass.
         ASSERT_EQ(::link((dir / "target").c_str(), (dir / "shared").c_str()), 0);
       },
       false},
      {"a FIFO", [](const TempDir& dir) { ASSERT_EQ(::mkfifo((dir / "shared").c_str(), 0600), 0); }, false},
      {"a folder", [](const TempDir& dir) { ASSERT_EQ(::mkdir((dir / "shared").c_str(), 0700), 0); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh folder each round, removed at its end, so that no "shared" is left over for the next
    // case.
    TempDir dir;
    // An ASSERT that fails in plant leaves only the lambda: the test is marked failed, but this
    // round goes on.
    c.plant(dir);
    // Opened directly rather than through OpenRootFolder, so that only the checks on the file
    // decide the outcome.
    const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    const int fd = OpenRootFile(folder, "shared");
    // Kept before the close, which may change errno. It means something only when fd is -1.
    const int error = errno;
    ::close(folder);
    if (c.opens) {
      ASSERT_GE(fd, 0) << std::strerror(error);
      struct stat info;
      ASSERT_EQ(::fstat(fd, &info), 0);
      EXPECT_EQ(info.st_uid, 0u);
      // The mask takes in the setuid, setgid and sticky bits besides the permissions, so none of
      // them may be set either.
      EXPECT_EQ(info.st_mode & 07777, 0600u);
      ::close(fd);
    } else {
      EXPECT_EQ(fd, -1);
      // EXPECT doesn't stop the test, so a descriptor got against expectation is still closed.
      if (fd >= 0) ::close(fd);
    }
  }
}

// The folder is made inside a TempDir and given the case's mode and owner. The sticky case is
// refused because that bit only limits removing and renaming others' entries; anyone could still
// make new ones.
TEST(RootFilesTest, AFolderOpensOnlyWhenOnlyRootMayWriteIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root makes these files";
  struct Case {
    const char* what;
    mode_t mode;
    uid_t owner;
    bool link;  // reached through a symbolic link to it
    bool opens;
  } cases[] = {
      {"root's, others may read", 0755, 0, false, true},
      {"root's, anyone may write", 0777, 0, false, false},
      {"root's, sticky and anyone may write", 01777, 0, false, false},
      {"root's, its group may write", 0775, 0, false, false},
      {"another user's", 0755, kPlanter, false, false},
      {"a link to root's", 0755, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string folder = dir / "folder";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    // The umask cuts the mode given to mkdir (0777 under umask 022 would end as 0755), so the
    // case's mode is set by chmod.
    ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
    ASSERT_EQ(::chown(folder.c_str(), c.owner, c.owner), 0);
    std::string path = folder;
    if (c.link) {
      path = dir / "link";
      // The link's text is relative and resolves beside it, to a folder that would open by its own
      // name.
      ASSERT_EQ(::symlink("folder", path.c_str()), 0);
    }
    const int fd = OpenRootFolder(path);
    EXPECT_EQ(fd >= 0, c.opens);
    if (fd >= 0) ::close(fd);
  }
  // The folder the switches' lock lives in is such a folder here, or no
  // test could set a switch.
  const int fd = OpenRootFolder();
  EXPECT_GE(fd, 0) << kRootFolder << ": " << std::strerror(errno);
  if (fd >= 0) ::close(fd);
}

TEST(RootFilesTest, OnlySavedSwitchesWithANumberAreRead) {
  using Saved = std::vector<std::pair<std::string, std::string>>;
  // The refused lines fail in turn on the prefix, on a '.' after it, on nothing after it, on a
  // value that is no number and on a third field. The line after the one with a third field is
  // still read, though no line end closes it.
  const struct {
    const char* text;
    Saved read;
  } cases[] = {
      {"/proc/sys/fs/protected_regular 2\n/proc/sys/fs/protected_fifos 0\n",
       {{"/proc/sys/fs/protected_regular", "2"}, {"/proc/sys/fs/protected_fifos", "0"}}},
      {"/etc/shadow 1\n", {}},
      {"/proc/sys/fs/protected_../../../etc/shadow 1\n", {}},
      {"/proc/sys/fs/protected_ 1\n", {}},
      {"/proc/sys/fs/protected_regular root::0:\n", {}},
      {"/proc/sys/fs/protected_regular 1 more\n/proc/sys/fs/protected_fifos 1", {{"/proc/sys/fs/protected_fifos", "1"}}},
      {"", {}},
  };
  // Compares whole lists, so the order and number of the entries count as well.
  for (const auto& c : cases) EXPECT_EQ(ParseSavedSwitches(c.text), c.read) << c.text;
}

}  // namespace
}  // namespace varnel::testing
