// The walk of -r over trees deeper than any descriptor limit: bounded
// descriptors, the same names in the same order, and a directory re-opened
// on the way back only when it is the one first seen there.

#include "cli/file_walk.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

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
  walked.ok = WalkDirectory(
      root, &walked.files, [&walked](const std::string& name, int error) { walked.failures.emplace_back(name, error); },
      found);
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

// Under a descriptor limit far below the bound the walk goes on with fewer
// open, as long as two are left to it.
TEST(FileWalkTest, ALowDescriptorLimitLeavesTheWalkWhole) {
  TempDir dir;
  const std::vector<std::string> expected = MakeChain(dir.path(), 60);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Three more than this process has open: the walk's root and two more.
    const rlim_t open = static_cast<rlim_t>(OpenDescriptors());
    const struct rlimit limit = {open + 3, open + 3};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(2);
    Walked walked = Walk(dir / "t");
    ::_exit(walked.ok && walked.files == expected ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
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

}  // namespace
}  // namespace varnel::cli
