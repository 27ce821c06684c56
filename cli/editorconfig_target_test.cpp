// Settings looked up for many files at once are each file's own: files of
// one directory share a copy of their .editorconfig files, files of
// another directory get theirs, and a failure stays with the files whose
// settings it concerns.

#include "cli/editorconfig_target.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/test_files.h"

namespace varnel::cli {
namespace {

using varnel::testing::TempDir;
using varnel::testing::WriteAnyLength;

// The settings in a few words.
std::string Shown(const EditorConfigSettings& s) {
  if (!s.error.empty()) return s.error;
  std::string shown;
  if (s.end_of_line) shown += " eol " + std::to_string(static_cast<int>(*s.end_of_line));
  if (s.final_line_end) shown += " final " + std::to_string(static_cast<int>(*s.final_line_end));
  if (s.trim_trailing) shown += " trim";
  return shown.empty() ? "none" : shown.substr(1);
}

TEST(EditorConfigLookUpTest, ManyFilesAtOnceGetWhatEachAloneWould) {
  TempDir dir;
  WriteAnyLength(dir / "t/.editorconfig", "root = true\n[*.txt]\nend_of_line = lf\n[*.md]\nend_of_line = crlf\n");
  WriteAnyLength(dir / "t/a/.editorconfig", "[x*]\ninsert_final_newline = true\n");
  WriteAnyLength(dir / "t/bad/.editorconfig", "[unclosed\n");
  WriteAnyLength(dir / "t/own/.editorconfig", "root = true\n[*]\ntrim_trailing_whitespace = true\n");
  const std::vector<std::string> names = {dir / "t/a/x.txt",   dir / "t/a/y.md",    dir / "t/a/x.md",
                                          dir / "t/bad/z.txt", dir / "t/b.txt",     dir / "t/own/q.txt",
                                          dir / "t/a/w.c",     "relative/name.txt", dir / "t/a/x.c"};
  for (const std::string& name : names) {
    if (name.starts_with('/')) WriteAnyLength(name, "text\n");
  }
  const std::vector<EditorConfigSettings> together = LookUpEditorConfigs(names);
  ASSERT_EQ(together.size(), names.size());
  std::vector<std::string> alone;
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(Shown(together[i]), Shown(LookUpEditorConfig(names[i]))) << names[i];
    alone.push_back(Shown(together[i]));
  }
  EXPECT_EQ(alone[0], "eol 0 final 1");
  EXPECT_EQ(alone[1], "eol 1");
  EXPECT_EQ(alone[2], "eol 1 final 1");
  EXPECT_NE(alone[3].find("syntax error"), std::string::npos);
  EXPECT_EQ(alone[4], "eol 0");
  EXPECT_EQ(alone[5], "trim");
  EXPECT_EQ(alone[6], "none");
}

}  // namespace
}  // namespace varnel::cli
