// The walk of -r over trees deeper than any descriptor limit: bounded
// descriptors, the same names in the same order, and a directory re-opened
// on the way back only when it is the one first seen there.

#include "cli/file_walk.h"

#include "cli/batch_item.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "testing/child_process.h"
#include "testing/test_files.h"

namespace varnel::cli {
namespace {

using varnel::testing::OpenDescriptors;
using varnel::testing::TempDir;
using varnel::testing::WriteAnyLength;

std::string Repeat(const std::string& part, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += part;
  return out;
}

struct Walked {
  bool ok = false;
  std::vector<std::string> files;
  std::vector<std::pair<std::string, int>> failures;
};

Walked Walk(const std::string& root, const WalkFound& found = {}) {
  Walked walked;
  std::vector<WalkedFile> files;
  walked.ok = WalkDirectory(
      root, &files, [&walked](const std::string& name, int error) { walked.failures.emplace_back(name, error); },
      found);
  for (WalkedFile& file : files) walked.files.push_back(std::move(file.name));
  return walked;
}

// A chain of `depth` folders named d below root/t, a file at its top, one
// in a side folder halfway down, two at its bottom: the names the walk
// gives, in its order.
std::vector<std::string> MakeChain(const std::string& root, int depth) {
  const std::string top = root + "/t/";
  const std::string half = top + Repeat("d/", depth / 2);
  const std::string bottom = top + Repeat("d/", depth);
  WriteAnyLength(top + "top.txt", "t");
  WriteAnyLength(half + "side/mid.txt", "m");
  WriteAnyLength(bottom + "a.txt", "a");
  WriteAnyLength(bottom + "b.txt", "b");
  return {bottom + "a.txt", bottom + "b.txt", half + "side/mid.txt", top + "top.txt"};
}

TEST(FileWalkTest, DeepTreesKeepFewDescriptorsOpenAndGiveEveryNameInOrder) {
  for (int depth : {3, 40, 1100}) {  // within, beyond the bound, beyond PATH_MAX
    SCOPED_TRACE(depth);
    TempDir dir;
    const std::vector<std::string> expected = MakeChain(dir.path(), depth);
    const int before = OpenDescriptors();
    int most = before;
    Walked walked = Walk(dir / "t", [&most](const std::string&) { most = std::max(most, OpenDescriptors()); });
    EXPECT_TRUE(walked.ok);
    EXPECT_TRUE(walked.failures.empty());
    EXPECT_TRUE(walked.files == expected);
    EXPECT_LE(most - before, 40);
    EXPECT_EQ(OpenDescriptors(), before);
  }
}

// Files keep the directory the walk found them in, up to the number of
// directories allowed; it is the directory they are in, even after the
// path to it leads elsewhere, and it closes with the list that keeps it.
TEST(FileWalkTest, FilesKeepTheirDirectoryOpenUpToTheAllowance) {
  TempDir dir;
  for (const char* name : {"t/a/1.txt", "t/a/2.txt", "t/b/3.txt", "t/c/4.txt"}) WriteAnyLength(dir / name, name);
  const int before = OpenDescriptors();
  {
    KeptDirectories kept;
    std::vector<WalkedFile> files;
    ASSERT_TRUE(WalkDirectory(
        dir / "t", &files, [](const std::string&, int) {}, {}, 2, &kept));
    EXPECT_EQ(kept.size(), 2u);
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(OpenDescriptors(), before + 2);
    ASSERT_TRUE(files[0].dir && files[2].dir);
    EXPECT_EQ(files[0].dir, files[1].dir);
    EXPECT_FALSE(files[3].dir);  // the allowance is spent
    std::filesystem::rename(dir / "t/a", dir / "moved");
    std::filesystem::create_directory_symlink(dir / "t/b", dir / "t/a");
    for (size_t i : {0, 2}) {
      const std::string leaf = files[i].name.substr(files[i].name.rfind('/') + 1);
      UniqueFd fd(::openat(files[i].dir->fd(), leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
      ASSERT_TRUE(fd.valid()) << files[i].name;
      char got[16] = {};
      EXPECT_GT(::read(fd.get(), got, sizeof got - 1), 0);
      EXPECT_EQ(std::string(got), files[i].name.substr(dir.path().size() + 1));
    }
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

// Under a descriptor limit far below the bound the walk goes on with fewer
// open, as long as two are left to it.
TEST(FileWalkTest, ALowDescriptorLimitLeavesTheWalkWhole) {
  TempDir dir;
  const std::vector<std::string> expected = MakeChain(dir.path(), 60);
  const int status = varnel::testing::RunInChild([&] {
    // Three more than this process has open: the walk's root and two more.
    const rlim_t open = static_cast<rlim_t>(OpenDescriptors());
    const struct rlimit limit = {open + 3, open + 3};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 2;
    Walked walked = Walk(dir / "t");
    return walked.ok && walked.files == expected ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
}

// A folder the walk had to close on its way down, swapped meanwhile for
// another folder or for a link to one: the walk does not go on in what is
// now there, and says so.
TEST(FileWalkTest, AFolderSwappedWhileClosedIsNotWalkedAgain) {
  for (bool link : {false, true}) {
    SCOPED_TRACE(link ? "a link" : "another folder");
    TempDir dir;
    // t/d/.../d (50) holds "deep", a chain below the bound, then "later".
    const std::string swapped = dir / "t/" + Repeat("d/", 49) + "d";
    WriteAnyLength(swapped + "/deep/" + Repeat("d/", 40) + "bottom.txt", "b");
    WriteAnyLength(swapped + "/later/mine.txt", "m");
    WriteAnyLength(dir / "other/later/planted.txt", "p");
    bool done = false;
    Walked walked = Walk(dir / "t", [&](const std::string& name) {
      if (done || !name.ends_with("bottom.txt")) return;
      done = true;
      std::filesystem::rename(swapped, dir / "moved");
      if (link) {
        std::filesystem::create_directory_symlink(dir / "other", swapped);
      } else {
        std::filesystem::rename(dir / "other", swapped);
      }
    });
    ASSERT_TRUE(done);
    EXPECT_FALSE(walked.ok);
    ASSERT_EQ(walked.files.size(), 1u);
    EXPECT_TRUE(walked.files[0].ends_with("/bottom.txt"));
    ASSERT_EQ(walked.failures.size(), 1u);
    EXPECT_EQ(walked.failures[0].first, swapped);
    EXPECT_EQ(walked.failures[0].second, link ? ENOTDIR : ESTALE);
  }
}

// A file of the walk opened later, after its folder was moved and its
// name made a link to another: in the folder the walk kept open it is the
// file found; reached from the root again (no folder kept) it is nothing,
// since no link is followed on the way.
TEST(OpenItemTest, AFileOfTheWalkIsNeverReachedThroughALink) {
  for (bool kept : {true, false}) {
    SCOPED_TRACE(kept ? "its folder kept open" : "reached from the root");
    TempDir dir;
    WriteAnyLength(dir / "t/sub/a.txt", "mine");
    WriteAnyLength(dir / "other/a.txt", "theirs");
    KeptDirectories directories;
    std::vector<WalkedFile> files;
    ASSERT_TRUE(WalkDirectory(
        dir / "t", &files, [](const std::string&, int) {}, {}, kept ? 8 : 0, &directories));
    ASSERT_EQ(files.size(), 1u);
    Item item(files[0].name);
    item.root = dir / "t";
    struct stat root;
    ASSERT_EQ(::stat(item.root.c_str(), &root), 0);
    item.root_dev = root.st_dev;
    item.root_ino = root.st_ino;
    item.below = item.root.size() + 1;
    item.dir = files[0].dir;
    std::filesystem::rename(dir / "t/sub", dir / "moved");
    std::filesystem::create_directory_symlink(dir / "other", dir / "t/sub");
    OpenedItem opened = OpenItem(item, O_RDONLY | O_CLOEXEC);
    if (!kept) {
      EXPECT_FALSE(opened.fd.valid());
      EXPECT_EQ(errno, ENOTDIR);
      continue;
    }
    ASSERT_TRUE(opened.fd.valid());
    char got[8] = {};
    EXPECT_EQ(::read(opened.fd.get(), got, sizeof got - 1), 4);
    EXPECT_EQ(std::string(got), "mine");
  }
}

// Reached from the root again, a file of the walk needs the very folder
// the walk opened at the root's name: swapped meanwhile for a link to a
// folder of the same shape, or for another folder, it is nothing (ESTALE).
TEST(OpenItemTest, TheRootSwappedMeanwhileLeadsNowhere) {
  for (bool link : {true, false}) {
    SCOPED_TRACE(link ? "for a link" : "for another folder");
    TempDir dir;
    WriteAnyLength(dir / "t/sub/a.txt", "mine");
    WriteAnyLength(dir / "other/sub/a.txt", "theirs");
    std::vector<WalkedFile> files;
    ASSERT_TRUE(WalkDirectory(dir / "t", &files, [](const std::string&, int) {}));
    ASSERT_EQ(files.size(), 1u);
    Item item(files[0].name);
    item.root = dir / "t";
    struct stat root;
    ASSERT_EQ(::stat(item.root.c_str(), &root), 0);
    item.root_dev = root.st_dev;
    item.root_ino = root.st_ino;
    item.below = item.root.size() + 1;
    std::filesystem::rename(dir / "t", dir / "moved");
    if (link) {
      std::filesystem::create_directory_symlink(dir / "other", dir / "t");
    } else {
      std::filesystem::rename(dir / "other", dir / "t");
    }
    OpenedItem opened = OpenItem(item, O_RDONLY | O_CLOEXEC);
    EXPECT_FALSE(opened.fd.valid());
    EXPECT_EQ(errno, ESTALE);
  }
}

}  // namespace
}  // namespace varnel::cli
