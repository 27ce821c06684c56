// The EditorConfig reader against EditorConfig's core library: on random
// patterns and names both give every file the same properties in the same
// order; and what the reader adds of its own (errors where they count, CR
// line ends, one reading a run).

#include <editorconfig/editorconfig.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/editorconfig_glob.h"
#include "cli/editorconfig_settings.h"
#include "testing/test_files.h"

namespace varnel::cli {
namespace {

using varnel::testing::TempDir;
using varnel::testing::WriteAnyLength;

// The order is part of the text, so comparing two results also compares the order of the
// properties.
std::string Lines(const std::vector<EditorConfigProperty>& properties) {
  std::string out;
  for (const auto& [name, value] : properties) out += name + "=" + value + "\n";
  return out;
}

// What the core library says of the file path (absolute).
std::string Library(const std::string& path) {
  editorconfig_handle handle = editorconfig_handle_init();
  std::string out;
  const int parsed = editorconfig_parse(path.c_str(), handle);
  // Any failure becomes the one word error, as in Ours, so a comparison shows that both fail but
  // not where or why.
  if (parsed != 0) {
    out = "error";
  } else {
    for (int i = 0, n = editorconfig_handle_get_name_value_count(handle); i < n; ++i) {
      const char* name = nullptr;
      const char* value = nullptr;
      editorconfig_handle_get_name_value(handle, i, &name, &value);
      // The strings are copied into out before the handle they came from is destroyed.
      out += std::string(name) + "=" + value + "\n";
    }
  }
  editorconfig_handle_destroy(handle);
  return out;
}

std::string Ours(const std::string& path) {
  // A new reader on each call reads the files from disk again; nothing carries over from an
  // earlier call.
  EditorConfigReader reader;
  const EditorConfigProperties found = EditorConfigLookup(reader).Properties(path);
  return found.error.empty() ? Lines(found.properties) : "error";
}

// A random pattern made of the characters every rule of the globs is
// about, and names of the characters they may meet.
std::string RandomText(std::mt19937& random, const std::vector<std::string>& pieces, size_t most) {
  std::string text;
  // At least one piece, so the text is not empty and the caller may use back() on it. A piece can
  // be several characters long, so most limits the pieces, not the length.
  const size_t n = 1 + random() % most;
  for (size_t i = 0; i < n; ++i) text += pieces[random() % pieces.size()];
  return text;
}

// Each round writes one file in t and one in t/a, then asks both readers about up to 40 names. The
// names are only matched; no files are created for them.
TEST(EditorConfigDifferentialTest, RandomPatternsAndNamesMatchAsTheCoreLibraryDoes) {
  const std::vector<std::string> pattern_pieces = {"a", "b", "c", ".", "*", "**", "?",  "[",  "]", "[!", "-",
                                                   "{", "}", ",", "/", "\\", "1", "12", "{1..12}", "/**/", " ", "x.c"};
  const std::vector<std::string> name_pieces = {"a", "b", "c", ".", "-", "1", "12", "3", "0", "x.c", "{", "}",
                                                ",", "[", "]", "!", "*", "\\", " "};
  // The seed is fixed and RandomText draws with %, not with a library distribution, whose results
  // may differ between standard libraries, so a failing round can be repeated.
  std::mt19937 random(20270104);
  int compared = 0;
  int matched = 0;
  for (int round = 0; round < 60; ++round) {
    TempDir dir;
    const std::string top = dir / "t";
    std::string text = "root = true\n";
    for (int s = 0; s < 8; ++s) {
      text += "[" + RandomText(random, pattern_pieces, 6) + "]\n";
      // A key of its own shows which sections matched. shared stands in sections 0, 3 and 6: a
      // name that meets 0 and 6 must end with s6, in the place where 0 first set it.
      text += "k" + std::to_string(s) + " = v" + std::to_string(round) + "\n";
      if (s % 3 == 0) text += "shared = s" + std::to_string(s) + "\n";
    }
    WriteAnyLength(top + "/.editorconfig", text);
    // There is no root here, so names below a/ draw on both files, and shared = below wins when
    // this section matches. The capital in Tab checks that the value is lowered before the
    // indent_size default is taken from it.
    std::string below = "[" + RandomText(random, pattern_pieces, 4) + "]\nshared = below\nindent_style = Tab\n";
    WriteAnyLength(top + "/a/.editorconfig", below);
    for (int f = 0; f < 40; ++f) {
      std::string name = RandomText(random, name_pieces, 4);
      if (random() % 3 == 0) name = "a/" + name;
      if (random() % 5 == 0) name = RandomText(random, name_pieces, 2) + "/" + name;
      if (name.find("//") != std::string::npos || name.back() == '/' || name.find("/./") != std::string::npos ||
          name.find("..") != std::string::npos || name.starts_with("./") || name == "." || name.ends_with("/.")) {
        continue;  // the reader takes names as the kernel would; the library as they are written
      }
      const std::string path = top + "/" + name;
      const std::string expected = Library(path);
      EXPECT_EQ(Ours(path), expected) << "pattern file:\n" << text << below << "name: " << name;
      ++compared;
      // An error from the library counts too, since its text is not empty.
      matched += expected.empty() ? 0 : 1;
    }
  }
  // Enough names that some section met them.
  EXPECT_GT(compared, 1500);
  // At most 60 * 40 = 2400 names are compared. Without this floor, two readers that found nothing
  // for any name would agree throughout and the test would pass.
  EXPECT_GT(matched, 300);
}

// Hand-picked cases of the same comparison: what a random search finds
// only now and then.
TEST(EditorConfigDifferentialTest, CornerCasesMatchAsTheCoreLibraryDoes) {
  struct Case {
    const char* config;
    std::vector<const char*> names;
  };
  const std::vector<Case> cases = {
      {"[*]\nindent_size = 4\n", {"x"}},
      {"[*]\nindent_style = tab\ntab_width = 3\n", {"x"}},
      {"[*]\nindent_size = tab\n", {"x"}},
      {"[*]\nIndent_Style = SPACE\nCharset = UTF-8\nother = Keep\n", {"x"}},
      {"[{1..3}{5..9}]\nk = v\n", {"15", "39", "34", "05"}},
      {"[a/**/b]\nk = v\n", {"a/b", "a/x/b", "a/x/y/b", "ab"}},
      {"[{a,b}/**/{1..5}]\nk = v\n", {"a/3", "b/x/4", "a/x/7"}},
      {"[[a/]b]\nk = v\n[[a-c]x]\nk2 = v\n", {"[a/]b", "bx", "-x"}},
      {"[{single}]\nk = v\n[{}]\nk2 = v\n", {"{single}", "single", "{}"}},
      {"[a]b\nk = v\n[]\nk2 = v\n", {"a", "ab", "x"}},
      {"k0 = preamble\n[x]\na:b = c\n=empty\nk = v = w\n", {"x"}},
      {"[x]\nk = 1\n[x]\nk = 2\nj = 3\n[*]\nk = 4\n", {"x"}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteAnyLength(dir / "t/.editorconfig", std::string("root = true\n") + c.config);
    // The mark and the CR LF must not hide root from the parser: once it is read, the file in t
    // above no longer counts.
    WriteAnyLength(dir / "t/bom/.editorconfig", std::string("\xEF\xBB\xBFroot = true\r\n") + c.config);
    for (const char* name : c.names) {
      for (const char* below : {"t/", "t/bom/"}) {
        // The / binds before the +, so name is appended as plain text to the joined path.
        const std::string path = dir / below + name;
        EXPECT_EQ(Ours(path), Library(path)) << c.config << "name: " << below << name;
      }
    }
  }
}

TEST(EditorConfigReaderTest, ErrorsCountOnlyBelowTheTopmostRoot) {
  TempDir dir;
  WriteAnyLength(dir / "t/.editorconfig", "[unclosed\n[*]\nk = v\n");
  // root drops the error inherited from t along with its sections, so files in own have settings
  // again.
  WriteAnyLength(dir / "t/own/.editorconfig", "root = true\n[*]\nk = own\n");
  WriteAnyLength(dir / "t/own/bad/.editorconfig", "[*]\nnot a property\n");
  std::filesystem::create_directories(dir / "t/own/fifo");
  EditorConfigReader reader;
  EditorConfigLookup lookup(reader);
  EXPECT_EQ(lookup.Properties(dir / "t/x").error, dir / "t/.editorconfig" + ": syntax error in line 1");
  EXPECT_EQ(Lines(lookup.Properties(dir / "t/own/x").properties), "k=own\n");
  EXPECT_EQ(lookup.Properties(dir / "t/own/bad/x").error, dir / "t/own/bad/.editorconfig" + ": syntax error in line 2");
  // Made before the first lookup in this directory, because the reader keeps what it found there.
  // The type is checked before anything is opened, so the lookup does not wait for a writer.
  ASSERT_EQ(::mkfifo((dir / "t/own/fifo/.editorconfig").c_str(), 0600), 0);
  EXPECT_EQ(lookup.Properties(dir / "t/own/fifo/x").error,
            dir / "t/own/fifo/.editorconfig" + ": not a regular file; not read");
}

TEST(EditorConfigReaderTest, ALoneCrEndsALine) {
  TempDir dir;
  WriteAnyLength(dir / "t/.editorconfig", "root = true\r[*.c]\rindent_size = 2\r");
  // If CR ended no line, the whole text would be one preamble line and give no section. tab_width
  // is the default taken from indent_size.
  EXPECT_EQ(Ours(dir / "t/x.c"), "indent_size=2\ntab_width=2\n");
}

// A run reads each file once: changed meanwhile, the reading of the run
// stands for every file below it.
TEST(EditorConfigReaderTest, EachFileIsReadOnceARun) {
  TempDir dir;
  WriteAnyLength(dir / "t/.editorconfig", "root = true\n[*]\nk = first\n");
  EditorConfigReader reader;
  EditorConfigLookup one(reader);
  EditorConfigLookup other(reader);
  EXPECT_EQ(Lines(one.Properties(dir / "t/a/x").properties), "k=first\n");
  WriteAnyLength(dir / "t/.editorconfig", "root = true\n[*]\nk = second\n");
  // t/b is first looked at after the change, but its chain is built on the entry for t, which the
  // shared reader already holds.
  EXPECT_EQ(Lines(other.Properties(dir / "t/b/y").properties), "k=first\n");
  EXPECT_EQ(Lines(one.Properties(dir / "t/x").properties), "k=first\n");
  EXPECT_EQ(Ours(dir / "t/x"), "k=second\n");
}

// The settings of files looked up one after the other through one lookup
// are each file's own: files of one directory share its chain, files of
// another get theirs, and a failure stays with the files it concerns.
std::string Shown(const EditorConfigSettings& s) {
  if (!s.error.empty()) return s.error;
  std::string shown;
  // The numbers are the enumerators' own values: the expectations below count on 0 for lf, 1 for
  // crlf and 1 for a final newline added. Reordering those enums changes the text.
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
  // The order leaves t/a and comes back to it, so the directory the lookup remembers has to be
  // replaced each time and then found again.
  const std::vector<std::string> names = {dir / "t/a/x.txt",   dir / "t/a/y.md",    dir / "t/a/x.md",
                                          dir / "t/bad/z.txt", dir / "t/b.txt",     dir / "t/own/q.txt",
                                          dir / "t/a/w.c",     "relative/name.txt", dir / "t/a/x.c"};
  for (const std::string& name : names) {
    // The relative name is not written, as it would land in the working directory of the run.
    if (name.starts_with('/')) WriteAnyLength(name, "text\n");
  }
  EditorConfigReader reader;
  EditorConfigLookup lookup(reader);
  std::vector<std::string> alone;
  for (size_t i = 0; i < names.size(); ++i) {
    const EditorConfigSettings together = lookup.Settings(names[i]);
    // The right side uses a reader and a lookup made for this one name, so anything left over from
    // an earlier name shows as a difference.
    EXPECT_EQ(Shown(together), Shown(LookUpEditorConfig(names[i]))) << names[i];
    alone.push_back(Shown(together));
  }
  // The ending comes from [*.txt] in t and the final newline from [x*] in t/a; y.md next to it
  // does not meet [x*] and gets the ending alone.
  EXPECT_EQ(alone[0], "eol 0 final 1");
  EXPECT_EQ(alone[1], "eol 1");
  EXPECT_EQ(alone[2], "eol 1 final 1");
  EXPECT_NE(alone[3].find("syntax error"), std::string::npos);
  EXPECT_EQ(alone[4], "eol 0");
  // The root in own cuts off t, so [*.txt] gives this file no ending.
  EXPECT_EQ(alone[5], "trim");
  // The relative name at index 7 has no fixed expectation, since the files found for it depend on
  // where the test runs; it is only compared above.
  EXPECT_EQ(alone[6], "none");
}

}  // namespace
}  // namespace varnel::cli
