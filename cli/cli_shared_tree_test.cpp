// A tree another user can write into, walked by root: folder links planted
// where a copy would go, and the folder named on the command line swapped
// for a link while the run goes on.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/cli_test_util.h"
#include "testing/child_process.h"
#include "testing/cli_program.h"
#include "testing/test_files.h"

namespace varnel::cli {
namespace {

using varnel::testing::CliProgram;
using varnel::testing::CliArgv;
using varnel::testing::In;
using varnel::testing::ChildOutcome;
using varnel::testing::RunProgram;
using varnel::testing::RunCli;
using varnel::testing::TempDir;
using varnel::testing::kNobody;
using varnel::testing::ReadFile;
using varnel::testing::RunAs;
using varnel::testing::WriteFile;

// The names in folder, hidden ones included.
std::set<std::string> NamesIn(const std::string& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) names.insert(entry.path().filename());
  return names;
}

// A folder of nobody's, home, in a test folder nobody can pass through,
// and a folder of root's, target, that nobody may not write: where another
// user's links would lead root's copies.
class SharedTree : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "only root runs what another user plants for";
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(home().c_str(), 0755), 0);
    ASSERT_EQ(::chown(home().c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::mkdir(target().c_str(), 0755), 0);
  }
  std::string home() const { return dir_ / "home"; }
  std::string target() const { return dir_ / "target"; }
  // Runs body as nobody; true when all it did worked.
  static bool AsNobody(const std::function<bool()>& body) { return RunAs(kNobody, [&] { return body() ? 0 : 1; }) == 0; }

  TempDir dir_;
};

// Without -o or -i the default name changes only the file's own name: a
// short name in a folder never becomes a name in a folder beside it (dir1/ab
// would give di_1/ab), where nobody's link leads to root's folder. Nothing
// is written through the link; the short name's copy would be the source
// itself, which is refused, and a longer name's copy goes beside it.
TEST_F(SharedTree, ADefaultNameNeverLeadsOutThroughAFolderLink) {
  const std::string tree = home() + "/tree";
  ASSERT_TRUE(AsNobody([&] {
    if (::mkdir(tree.c_str(), 0755) != 0 || ::mkdir((tree + "/dir1").c_str(), 0755) != 0) return false;
    WriteFile(tree + "/dir1/ab", "* * * * * nobody's line\r\n");
    WriteFile(tree + "/dir1/abcde.txt", "x\r\n");
    return ::symlink(target().c_str(), (tree + "/di_1").c_str()) == 0;
  }));
  const ChildOutcome run = RunCli({"format", "-r", tree});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(NamesIn(target()), std::set<std::string>{});
  EXPECT_NE(run.err.find(tree + "/dir1/ab: destination exists"), std::string::npos) << run.err;
  EXPECT_EQ(ReadFile(tree + "/dir1/ab"), "* * * * * nobody's line\r\n");
  EXPECT_EQ(ReadFile(tree + "/dir1/abcd_.txt"), "x\n");
}

// In a sticky folder open to all, root's run in place over the tree treats
// each file as root's shell redirection would, with the kernel's
// protections on, however many files of that folder it writes: another
// user's file open to all is left as it is, root's own is converted, and
// nothing else is made there.
TEST_F(SharedTree, ARunInPlaceReplacesNoFileAnotherUserPlantedInAStickyFolder) {
  varnel::testing::FsSwitch regular("protected_regular", 1);
  if (!regular.ok()) GTEST_SKIP() << "fs.protected_regular cannot be set here";
  const std::string shared = dir_ / "shared";
  ASSERT_EQ(::mkdir(shared.c_str(), 01777), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  WriteFile(shared + "/a.txt", "root's\r\n");
  ASSERT_TRUE(AsNobody([&] {
    WriteFile(shared + "/b.txt", "nobody's\r\n");
    return ::chmod((shared + "/b.txt").c_str(), 0666) == 0;
  }));
  WriteFile(shared + "/c.txt", "root's too\r\n");
  const ChildOutcome run = RunCli({"format", "--to", "lf", "-i", "-r", "-j", "1", shared});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find(shared + "/b.txt"), std::string::npos) << run.err;
  EXPECT_EQ(ReadFile(shared + "/b.txt"), "nobody's\r\n");
  struct stat info;
  ASSERT_EQ(::stat((shared + "/b.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, varnel::testing::kNobody);
  EXPECT_EQ(ReadFile(shared + "/a.txt"), "root's\n");
  EXPECT_EQ(ReadFile(shared + "/c.txt"), "root's too\n");
  EXPECT_EQ(NamesIn(shared), (std::set<std::string>{"a.txt", "b.txt", "c.txt"}));
}

// A named source's copy under its default name goes into the folder the
// source was read from, opened once for both: nobody swaps that folder for
// a link to root's while root's run reads the source (a FIFO, which holds
// the run there), and the copy still goes beside what was read.
TEST_F(SharedTree, ACopyGoesIntoTheFolderItsSourceWasReadFrom) {
  const std::string folder = home() + "/dir", moved = home() + "/dir.real";
  ASSERT_TRUE(AsNobody([&] {
    return ::mkdir(folder.c_str(), 0755) == 0 && ::mkfifo((folder + "/pipe.txt").c_str(), 0644) == 0;
  }));
  varnel::testing::ChildSetup setup;
  setup.err_path = dir_ / "err";
  const pid_t pid = varnel::testing::StartProgram(CliArgv({"format", "--to", "lf", folder + "/pipe.txt"}), setup);
  ASSERT_GT(pid, 0);
  // Swapped while the run waits in its opening of the source for a writer.
  const std::string wchan = "/proc/" + std::to_string(pid) + "/wchan";
  ASSERT_TRUE(varnel::testing::WaitFor([&] { return ReadFile(wchan) == "wait_for_partner"; }));
  const bool swapped = AsNobody([&] {
    return ::rename(folder.c_str(), moved.c_str()) == 0 && ::symlink(target().c_str(), folder.c_str()) == 0;
  });
  const int writer = ::open((moved + "/pipe.txt").c_str(), O_WRONLY);
  EXPECT_GE(writer, 0);
  EXPECT_EQ(::write(writer, "a\r\nb\r\n", 6), 6);
  ::close(writer);
  EXPECT_EQ(varnel::testing::WaitProgram(pid), 0) << ReadFile(dir_ / "err");
  ASSERT_TRUE(swapped);
  EXPECT_EQ(NamesIn(target()), std::set<std::string>{});
  EXPECT_EQ(ReadFile(moved + "/pip_.txt"), "a\nb\n");
}

// More folders than a low limit of open files lets the walk keep open:
// their files are reached again from the folder named on the command line.
// Nobody swaps that folder for a link to root's folder of the same shape
// while the run waits for its list of names; root's files stay as they
// are, each file reached so is refused, and the folders the walk kept open
// are converted where the walk saw them.
TEST_F(SharedTree, TheNamedFolderSwappedForALinkMidRunLeadsNowhere) {
  const std::string tree = home() + "/tree";
  const int kFolders = 12;
  auto file_in = [](const std::string& top, int folder) { return top + "/d" + std::to_string(folder) + "/f.txt"; };
  ASSERT_TRUE(AsNobody([&] {
    if (::mkdir(tree.c_str(), 0755) != 0) return false;
    for (int i = 0; i < kFolders; ++i) {
      if (::mkdir((tree + "/d" + std::to_string(i)).c_str(), 0755) != 0) return false;
      WriteFile(file_in(tree, i), "a\r\nb\r\n");
    }
    return true;
  }));
  for (int i = 0; i < kFolders; ++i) {
    ASSERT_EQ(::mkdir((target() + "/d" + std::to_string(i)).c_str(), 0755), 0);
    WriteFile(file_in(target(), i), "root's\r\n");
  }
  // The run reads its list of names from a FIFO once the walk is done, and
  // waits there until the swap is made.
  const std::string list = dir_ / "names";
  ASSERT_EQ(::mkfifo(list.c_str(), 0600), 0);
  const std::vector<std::string> argv = {"/bin/sh",  "-c",   "ulimit -n 20 && exec \"$0\" \"$@\"",
                                         CliProgram(), "format", "--to",
                                         "lf",       "-i",   "-r",
                                         "-j",       "1",    tree,
                                         "--files-from", list};
  varnel::testing::ChildSetup setup;
  setup.err_path = dir_ / "err";
  const pid_t pid = varnel::testing::StartProgram(argv, setup);
  ASSERT_GT(pid, 0);
  int writer = -1;
  ASSERT_TRUE(varnel::testing::WaitFor([&] { return (writer = ::open(list.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }));
  const std::string real = home() + "/tree.real";
  const bool swapped = AsNobody([&] {
    return ::rename(tree.c_str(), real.c_str()) == 0 && ::symlink(target().c_str(), tree.c_str()) == 0;
  });
  ::close(writer);
  const int status = varnel::testing::WaitProgram(pid);
  ASSERT_TRUE(swapped);
  const std::string err = ReadFile(dir_ / "err");
  EXPECT_EQ(status, 1) << err;
  int converted = 0;
  for (int i = 0; i < kFolders; ++i) {
    EXPECT_EQ(ReadFile(file_in(target(), i)), "root's\r\n") << i;
    const std::string text = ReadFile(file_in(real, i));
    if (text == "a\nb\n") {
      ++converted;
    } else {
      EXPECT_EQ(text, "a\r\nb\r\n") << i;
      EXPECT_NE(err.find(file_in(tree, i) + ": " + std::strerror(ESTALE)), std::string::npos) << err;
    }
  }
  EXPECT_GT(converted, 0);
  EXPECT_LT(converted, kFolders);
}

}  // namespace
}  // namespace varnel::cli
