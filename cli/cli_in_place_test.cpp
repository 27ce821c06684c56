// What a conversion in place (-i) does to a file's other names (hard
// links) and keeps of its extended attributes.

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/cli_test_util.h"
#include "testing/test_files.h"

namespace varnel::cli {
namespace {

using testing::In;
using testing::Outcome;
using testing::RunCli;
using testing::TempDir;

nlink_t Names(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 ? info.st_nlink : 0;
}

// Each name of a file with several gets its own converted file, as an
// editor that saves by replacing gives it: the names no longer share one
// file, none is refused, and none takes the others' replacement (which
// gives the file they shared a new change time) for a save made
// meanwhile. check passes afterwards. On one worker, whose replacements
// go in place together, and on several.
TEST(InPlaceHardLinksTest, EachNameIsReplacedOnItsOwn) {
  const std::vector<std::vector<std::string>> runs = {
      {"format", "--to", "lf", "-i", "-j", "1", "-r", "t"},
      {"format", "--to", "lf", "-i", "-j", "4", "-r", "t"},
      {"format", "--to", "lf", "-i", "t/a.txt", "t/b.txt", "t/sub/c.txt", "t/d.txt"},
      {"format", "--final-eol", "add", "-i", "-r", "t"},
  };
  for (const std::vector<std::string>& args : runs) {
    SCOPED_TRACE(::testing::PrintToString(args));
    TempDir dir;
    std::filesystem::create_directories(dir / "t/sub");
    dir.Write("t/a.txt", "x\r\ny");
    dir.Write("t/d.txt", "d\r\ny");
    ASSERT_EQ(::link((dir / "t/a.txt").c_str(), (dir / "t/b.txt").c_str()), 0);
    ASSERT_EQ(::link((dir / "t/a.txt").c_str(), (dir / "t/sub/c.txt").c_str()), 0);
    const bool lf = args[1] == "--to";
    const Outcome run = RunCli(args, In(dir.path()));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    for (const char* name : {"t/a.txt", "t/b.txt", "t/sub/c.txt"}) {
      EXPECT_EQ(dir.Read(name), lf ? "x\ny" : "x\r\ny\r\n") << name;
      EXPECT_EQ(Names(dir / name), 1u) << name;
    }
    EXPECT_EQ(dir.Read("t/d.txt"), lf ? "d\ny" : "d\r\ny\r\n");
    std::vector<std::string> check = args;
    check[0] = "check";
    check.erase(std::find(check.begin(), check.end(), "-i"));
    const Outcome checked = RunCli(check, In(dir.path()));
    EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
  }
}

// A name reached twice is still converted once: the same entry by two
// names, or a file through a symbolic link and by its own name.
TEST(InPlaceHardLinksTest, TheSameEntryOrALinkedFileTwiceIsRefused) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
    std::map<std::string, std::string> after;
  } cases[] = {
      {{"format", "--to", "lf", "-i", "a.txt", "./a.txt"},
       "varnel-cli: ./a.txt: destination also of an earlier source of this run\n",
       {{"a.txt", "x\n"}, {"b.txt", "x\r\n"}}},
      {{"format", "--to", "lf", "-i", "link.txt", "a.txt"},
       "varnel-cli: a.txt: destination also of an earlier source of this run\n",
       {{"a.txt", "x\n"}, {"b.txt", "x\r\n"}}},
      {{"format", "--to", "lf", "-i", "b.txt", "link.txt"},
       "varnel-cli: link.txt: destination also of an earlier source of this run\n",
       {{"a.txt", "x\r\n"}, {"b.txt", "x\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    TempDir dir;
    dir.Write("a.txt", "x\r\n");
    ASSERT_EQ(::link((dir / "a.txt").c_str(), (dir / "b.txt").c_str()), 0);
    ASSERT_EQ(::symlink("a.txt", (dir / "link.txt").c_str()), 0);
    const Outcome run = RunCli(c.args, In(dir.path()));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.err);
    for (const auto& [name, text] : c.after) EXPECT_EQ(dir.Read(name), text) << name;
  }
}

}  // namespace
}  // namespace varnel::cli
