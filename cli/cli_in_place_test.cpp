// What a conversion in place (-i) does to a file's other names (hard
// links) and keeps of its extended attributes.

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iterator>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/cli_test_util.h"
#include "testing/cli_program.h"
#include "testing/test_files.h"

namespace varnel::cli {
namespace {

using varnel::testing::CliProgram;
using varnel::testing::NobodyRunsCli;
using varnel::testing::In;
using varnel::testing::ChildOutcome;
using varnel::testing::RunCli;
using varnel::testing::ChildSetup;
using varnel::testing::TempDir;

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
    const ChildOutcome run = RunCli(args, In(dir.path()));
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
    const ChildOutcome checked = RunCli(check, In(dir.path()));
    EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
  }
}

// A name reached twice is still converted once: the same entry by two
// names, or a file through a symbolic link (followed) and by its own name.
TEST(InPlaceHardLinksTest, TheSameEntryOrALinkedFileTwiceIsRefused) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
    std::map<std::string, std::string> after;
  } cases[] = {
      {{"format", "--to", "lf", "-i", "a.txt", "./a.txt"},
       "varnel-cli: ./a.txt: destination also of an earlier source of this run\n",
       {{"a.txt", "x\n"}, {"b.txt", "x\r\n"}}},
      {{"format", "--to", "lf", "-i", "--follow-links", "link.txt", "a.txt"},
       "varnel-cli: a.txt: destination also of an earlier source of this run\n",
       {{"a.txt", "x\n"}, {"b.txt", "x\r\n"}}},
      {{"format", "--to", "lf", "-i", "--follow-links", "b.txt", "link.txt"},
       "varnel-cli: link.txt: destination also of an earlier source of this run\n",
       {{"a.txt", "x\r\n"}, {"b.txt", "x\n"}}},
      // A walk's link is the file it leads to: toggled once, not back.
      {{"format", "-i", "--follow-links", "-j", "1", "-r", "."},
       "varnel-cli: ./link.txt: destination also of an earlier source of this run\n",
       {{"a.txt", "x\n"}, {"b.txt", "x\n"}}},
      {{"format", "--to", "lf", "-i", "--follow-links", "-j", "4", "-r", "."},
       "varnel-cli: ./link.txt: destination also of an earlier source of this run\n",
       {{"a.txt", "x\n"}, {"b.txt", "x\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    TempDir dir;
    dir.Write("a.txt", "x\r\n");
    ASSERT_EQ(::link((dir / "a.txt").c_str(), (dir / "b.txt").c_str()), 0);
    ASSERT_EQ(::symlink("a.txt", (dir / "link.txt").c_str()), 0);
    const ChildOutcome run = RunCli(c.args, In(dir.path()));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.err);
    for (const auto& [name, text] : c.after) EXPECT_EQ(dir.Read(name), text) << name;
  }
}

// The value of path's attribute name, or "<none>".
std::string AttributeOf(const std::string& path, const std::string& name) {
  char value[256];
  const ssize_t size = ::getxattr(path.c_str(), name.c_str(), value, sizeof value);
  return size < 0 ? "<none>" : std::string(value, static_cast<size_t>(size));
}

// File capabilities as the kernel stores them: CAP_NET_RAW, effective.
std::string NetRawCapability() {
  const uint32_t data[5] = {0x02000000 | 1, 1u << 13, 0, 0, 0};
  return std::string(reinterpret_cast<const char*>(data), sizeof data);
}

// In place, every extended attribute that stays with the text is kept
// where the process may set it: user.* always, trusted.* and security.*
// labels (security.selinux and the like) as root. File capabilities, which
// any write to the file removes, and the old text's integrity measurements
// do not follow. As the file's owner (the suite's run as nobody) only what
// an owner may set was there to keep; a label root put on an owner's file
// then gives way to what the system gives the owner's new file.
TEST(InPlaceAttributesTest, WhatStaysWithTheTextIsKept) {
  TempDir dir;
  const std::string file = dir / "a.txt";
  const struct {
    std::string name;
    std::string value;
    bool kept;
  } attributes[] = {
      {"user.note", "mine", true},
      {"trusted.note", "root's", true},
      {"security.note", "a module's", true},
      {"security.selinux", std::string("system_u:object_r:etc_t:s0", 27), true},
      {"security.capability", NetRawCapability(), false},
      {"security.ima", std::string("\x04\x01", 2), false},
      {"security.evm", std::string("\x03\x01", 2), false},
  };
  dir.Write("a.txt", "x\r\n");
  std::vector<size_t> set;
  for (size_t i = 0; i < std::size(attributes); ++i) {
    const auto& a = attributes[i];
    if (::setxattr(file.c_str(), a.name.c_str(), a.value.data(), a.value.size(), 0) == 0) set.push_back(i);
  }
  if (set.empty() || set[0] != 0) GTEST_SKIP() << "no user attributes on this file system";
  if (::geteuid() == 0) {
    EXPECT_EQ(set.size(), std::size(attributes)) << "root could not set them all";
  }
  const ChildOutcome run = RunCli({"format", "--to", "lf", "-i", file});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(dir.Read("a.txt"), "x\n");
  for (size_t i : set) {
    const auto& a = attributes[i];
    EXPECT_EQ(AttributeOf(file, a.name), a.kept ? a.value : "<none>") << a.name;
  }

  // A label root put on nobody's file, replaced by nobody, who may not set
  // it (here security.note, which no module claims; the kernel decides
  // which labels an owner may set).
  if (::geteuid() != 0) return;
  if (!NobodyRunsCli()) GTEST_SKIP() << "nobody cannot reach " << CliProgram();
  dir.Write("a.txt", "y\r\n");
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  ASSERT_EQ(::chown(file.c_str(), varnel::testing::kNobody, varnel::testing::kNobody), 0);
  ASSERT_EQ(::setxattr(file.c_str(), "user.note", "theirs", 6, 0), 0);
  ASSERT_EQ(::setxattr(file.c_str(), "security.note", "root's", 6, 0), 0);
  ChildSetup as_nobody;
  as_nobody.uid = varnel::testing::kNobody;
  const ChildOutcome theirs = RunCli({"format", "--to", "lf", "-i", file}, as_nobody);
  EXPECT_EQ(theirs.status, 0) << theirs.err;
  EXPECT_EQ(dir.Read("a.txt"), "y\n");
  EXPECT_EQ(AttributeOf(file, "user.note"), "theirs");
  EXPECT_EQ(AttributeOf(file, "security.note"), "<none>");
}

}  // namespace
}  // namespace varnel::cli
