#include "cli/git_attributes.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/child_process.h"
#include "testing/test_files.h"

namespace varnel::cli {
namespace {

using varnel::testing::RunProgram;
using varnel::testing::TempDir;

// A work tree whose own configuration says every line-end setting, so
// that the machine's global one decides nothing here.
class GitAttributeReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RunProgram({"/usr/bin/git", "init", "-q", repo_.path()}).status, 0);
    for (const char* setting : {"core.autocrlf=false", "core.eol=lf", "core.attributesFile=/dev/null"}) {
      const std::string s(setting);
      const size_t eq = s.find('=');
      ASSERT_EQ(RunProgram({"/usr/bin/git", "-C", repo_.path(), "config", s.substr(0, eq), s.substr(eq + 1)}).status, 0);
    }
    repo_.Write(".gitattributes", "*.bat text eol=crlf\n*.bin binary\nsub/** text=auto\n");
  }
  std::string At(const std::string& name) const { return repo_ / name; }

  TempDir repo_;
};

// Answers go to the names in the order asked, while names still come and
// after the last: one answer each time a name is expected, a name never
// expected gets an error, and so does a file outside any work tree.
TEST_F(GitAttributeReaderTest, EachNameGetsGitsAnswerEachTimeItIsExpected) {
  GitAttributeReader reader;
  std::vector<std::string> many;
  // Told apart by their answers: every third is a .bat.
  for (int i = 0; i < 600; ++i) many.push_back(At("many/file" + std::to_string(i) + (i % 3 == 0 ? ".bat" : ".txt")));
  for (const char* name : {"a.bat", "a.bat", "b.bin", "sub/x.txt", "c.txt"}) reader.Expect(At(name));
  for (const std::string& name : many) reader.Expect(name);
  // Git answers some KiB at a time: the first names are answered long
  // before the last is expected.
  const std::vector<GitLineEnds> early = reader.LookUp({At("a.bat"), many.front()});
  EXPECT_EQ(early[0].kind, GitLineEnds::Kind::kText);
  EXPECT_EQ(early[1].rule, "text eol=crlf");
  reader.AllExpected();
  const std::vector<GitLineEnds> all = reader.LookUp({many.begin() + 1, many.end()});
  for (size_t i = 0; i < all.size(); ++i)
    EXPECT_EQ(all[i].rule, (i + 1) % 3 == 0 ? "text eol=crlf" : "no line-end attribute") << many[i + 1];

  TempDir outside;
  const std::vector<GitLineEnds> ends =
      reader.LookUp({At("b.bin"), At("a.bat"), At("sub/x.txt"), At("c.txt"), At("never.bat"), outside / "x.bat"});
  EXPECT_EQ(ends[0].kind, GitLineEnds::Kind::kLeave);
  EXPECT_TRUE(ends[0].decided);
  EXPECT_EQ(ends[0].rule, "-text");
  EXPECT_EQ(ends[1].kind, GitLineEnds::Kind::kText);
  EXPECT_TRUE(ends[1].crlf);
  EXPECT_EQ(ends[1].rule, "text eol=crlf");
  EXPECT_EQ(ends[2].kind, GitLineEnds::Kind::kAuto);
  EXPECT_FALSE(ends[2].crlf);
  EXPECT_EQ(ends[3].kind, GitLineEnds::Kind::kLeave);
  EXPECT_FALSE(ends[3].decided);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(ends[i].error, "") << i;
  EXPECT_NE(ends[4].error, "");
  EXPECT_EQ(ends[5].error, "not in a git work tree");
}

}  // namespace
}  // namespace varnel::cli
