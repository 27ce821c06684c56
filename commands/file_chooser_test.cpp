/*
 * Tests the file chooser from its pattern and path functions up to whole dialog runs. Most tests
 * lay out a small directory tree on disk, point a directory object at it, open a chooser there and
 * feed it the texts or list clicks of a user. They then compare the outcome, the listing and the
 * accepted path with hand-written expectations. Expected paths are written with a marker for the
 * tree's root, which is filled in when a case runs. A chooser keeps only references to its
 * directory object and reader, so both are created before it and outlive it.
 */
#include "commands/file_chooser.h"

#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "testing/test_files.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;

// A directory tree in a fresh temporary directory. Entries: "name" a file,
// "name/" a directory, "name->target" a symbolic link, "name|" a pipe.
class TempTree {
 public:
  // Entries are made in the order given. A file creates its missing parent directories, so
  // "sub/inner.txt" needs no "sub/" before it; a link or a pipe does not, so its parent must
  // already exist.
  explicit TempTree(const std::vector<std::string>& entries) {
    root_ = dir_.path();
    for (const std::string& e : entries) {
      if (const size_t arrow = e.find("->"); arrow != std::string::npos) {
        // The target is stored as written and resolved from the link's own directory:
        // "tofile->real.txt" reaches real.txt beside it. Creating a link does not check its
        // target, which is what makes a dangling one possible.
        fs::create_symlink(e.substr(arrow + 2), Path(e.substr(0, arrow)));
      } else if (e.ends_with('/')) {
        fs::create_directories(Path(e));
      } else if (e.ends_with('|')) {
        // The last character is the '|' mark and is cut off, so "pipe|" creates a FIFO called
        // "pipe".
        mkfifo(Path(e.substr(0, e.size() - 1)).c_str(), 0600);
      } else {
        fs::create_directories(fs::path(Path(e)).parent_path());
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the next entry is made.
        std::ofstream(Path(e)) << "x\n";
      }
    }
  }

  const std::string& root() const { return root_; }
  std::string Path(const std::string& relative) const { return root_ + "/" + relative; }
  // Replaces every '@' by the tree's root.
  std::string Expand(const std::string& text) const {
    std::string out;
    for (char c : text) {
      if (c == '@') out += root_;
      else out += c;
    }
    return out;
  }

 private:
  varnel::testing::TempDir dir_;
  std::string root_;
};

// The real file system, except for directories that refuse to be read.
class LockingReader : public DirectoryReader {
 public:
  explicit LockingReader(std::set<std::string> locked) : locked_(std::move(locked)) {}
  ReadStatus Read(const std::string& directory, std::vector<DirectoryEntry>* entries) override {
    // The comparison is by exact string: a locked directory has to be given just as the chooser
    // passes it, as a full path without a trailing slash. The entries are left untouched when the
    // read is refused.
    if (locked_.count(directory)) return ReadStatus::kUnreadable;
    return SystemDirectoryReader().Read(directory, entries);
  }

 private:
  std::set<std::string> locked_;
};

TEST(MatchesPatternTest, WildcardsAndCase) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  // The rows "foo.*" against "foo" and "food" pin down the optional dot: an ending ".*" may match
  // nothing at all, but if more follows "foo" it has to start with a dot. "*ab" against "aab"
  // needs backtracking, because the first 'a' must go to the star. The last row has bytes outside
  // ASCII, which '*' must pass over while the ASCII extension still matches in either case.
  const Case cases[] = {
      {"*.*", "letter.txt", true},
      {"*.*", "README", true},  // every file, with or without a dot
      {"*.TXT", "notes.txt", true},
      {"*.txt", "NOTES.TXT", true},
      {"*.txt", "notes.txt.bak", false},
      {"*.doc", "x.docx", false},
      {"?.c", "a.c", true},
      {"?.c", "ab.c", false},
      {"?.c", ".c", false},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
      {"*x", "xx", true},
      {"*ab", "aab", true},
      {"foo.*", "foo", true},
      {"foo.*", "food", false},
      {"notes.txt", "notes.txt", true},
      {"notes.txt", "notes.tx", false},
      {"*", "", true},
      {"?", "", false},
      {"[ab].txt", "[ab].txt", true},  // brackets and backslashes are plain characters
      {"[ab].txt", "a.txt", false},
      {"a\\*", "a\\xyz", true},
      {"a\\*", "a*", false},
      {"*.TXT", "\xC3\xA9t\xC3\xA9.txt", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesPattern(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
  }
}

TEST(CompletePathTest, TypedTextToFullPath) {
  struct Case {
    // A std::string and not a character pointer, because one row holds a NUL in the middle of its
    // text.
    std::string text;
    bool valid;
    std::string full;
  };
  // Exactly at the limit, so it must be accepted; the next name is one byte longer and must not
  // be.
  const std::string long_name(NAME_MAX, 'n');
  const std::string too_long_name(NAME_MAX + 1, 'n');
  // Every part of this path is of legal length, so only the total can make it fail. With Linux's
  // limits of 255 and 4096, each round adds 256 bytes and 16 rounds give 4096 characters, which
  // leaves no room for the terminating NUL.
  std::string too_long_path;
  while (too_long_path.size() < PATH_MAX) too_long_path += "/" + long_name;
  // Climbing above the root stays at the root, so "../../../.." from /home/u gives "/". The row
  // with the NUL passes its length of 3 explicitly; without it the string would end after the 'a'
  // and be a valid name.
  const Case cases[] = {
      {"letter.txt", true, "/home/u/letter.txt"},
      {"Letter.TXT", true, "/home/u/Letter.TXT"},  // names keep their case
      {"readme", true, "/home/u/readme"},          // no extension added
      {"/etc/hosts", true, "/etc/hosts"},
      {"sub/", true, "/home/u/sub/"},
      {"sub//deep///x", true, "/home/u/sub/deep/x"},
      {"./a/./b", true, "/home/u/a/b"},
      {".", true, "/home/u/"},
      {"..", true, "/home/"},
      {"../..", true, "/"},
      {"../../../..", true, "/"},
      {"/../etc", true, "/etc"},
      {"//", true, "/"},
      {"//////", true, "/"},
      {"//etc//hosts", true, "/etc/hosts"},
      {"sub/../x", true, "/home/u/x"},
      {"*.doc", true, "/home/u/*.doc"},
      {"my file.txt", true, "/home/u/my file.txt"},
      {long_name, true, "/home/u/" + long_name},
      {"", false, ""},
      {std::string("a\0b", 3), false, ""},
      {too_long_name, false, ""},
      {too_long_path, false, ""},
  };
  for (const Case& c : cases) {
    // A marker value that no row expects as a result: finding it again after a failed call shows
    // that the output was not written.
    std::string full = "untouched";
    EXPECT_EQ(CompletePath(c.text, "/home/u", &full), c.valid) << c.text;
    EXPECT_EQ(full, c.valid ? c.full : "untouched") << c.text;
  }
  std::string full;
  // With the root as directory the joining slash is already there, and the result must not become
  // "//x".
  ASSERT_TRUE(CompletePath("x", "/", &full));
  EXPECT_EQ(full, "/x");
}

// One run of a dialog: a tree, where the dialog starts, its filter, what the
// user types (and whether the directory list has the focus), and the state
// after the last OK.
struct ChooserCase {
  // Printed with every failure of the row, through the trace set at the top of the loop.
  const char* label;
  std::vector<std::string> tree;
  std::string start;  // '@' stands for the tree's root
  std::string filter;
  // Typed one after the other into the same chooser, so a later text meets the directory and
  // pattern the earlier ones left.
  std::vector<std::pair<std::string, bool>> typed;
  OkOutcome outcome;
  std::string directory;
  // Compared as it stands, without replacing '@'.
  std::string pattern;
  std::vector<std::string> files;
  std::vector<std::string> directories;
  // Compared only when the outcome is kAccepted; the other rows leave it empty.
  std::string accepted;
};

// The tree and the cases are laid out by hand, a row per group of fields.
// clang-format off
const std::vector<std::string> kTree = {
    "letter.txt", "Beta.TXT", "alpha.doc", "README", "zeta.doc", ".profile",
    "sub/", "sub/inner.txt", "sub/deep/", "Docs/", ".git/",
};

// The expected lists are sorted without regard to case: "alpha.doc" comes before "Beta.TXT", which
// plain byte order would reverse.
TEST(FileChooserTest, TypedTextsAgainstListingDirectoryAndPath) {
  // Well below the usual name limit of 255, so one such directory is legal, while two nested ones
  // make a path of more than 240 characters.
  const std::string long_dir(120, 'd');
  // Rows on names with wildcards show which reading wins. "x*y.txt" exists as a file and is
  // accepted. "x?.TXT" differs in case from the file "x?.txt", so it names no file and is listed
  // as a pattern; that matches "x?.txt", "xa.txt" and "xb.txt", but not "x*y.txt", which has two
  // characters between the 'x' and the dot. Finding the exact file thus respects case, while
  // matching a pattern does not.
  const ChooserCase cases[] = {
      {"opening lists every file, dot files and dot directories hidden",
       kTree, "@", "*.*", {}, OkOutcome::kListed, "@", "*.*",
       {"alpha.doc", "Beta.TXT", "letter.txt", "README", "zeta.doc"},
       {"..", "Docs", "sub"}, ""},
      {"the destination filter lists text files of either case",
       kTree, "@", "*.TXT", {}, OkOutcome::kListed, "@", "*.TXT",
       {"Beta.TXT", "letter.txt"}, {"..", "Docs", "sub"}, ""},
      {"a filter that cannot be listed falls back to every file",
       kTree, "@", "nodir/*.txt", {}, OkOutcome::kListed, "@", "*.*",
       {"alpha.doc", "Beta.TXT", "letter.txt", "README", "zeta.doc"},
       {"..", "Docs", "sub"}, ""},
      {"a bare name comes back as a full path, case and all",
       kTree, "@", "*.*", {{"Beta.TXT", false}}, OkOutcome::kAccepted, "@", "*.*",
       {"alpha.doc", "Beta.TXT", "letter.txt", "README", "zeta.doc"},
       {"..", "Docs", "sub"}, "@/Beta.TXT"},
      {"a name without extension gets none",
       kTree, "@", "*.*", {{"README", false}}, OkOutcome::kAccepted, "@", "*.*",
       {"alpha.doc", "Beta.TXT", "letter.txt", "README", "zeta.doc"},
       {"..", "Docs", "sub"}, "@/README"},
      {"a name that does not exist is accepted; the caller reports it",
       kTree, "@", "*.*", {{"nothere.txt", false}}, OkOutcome::kAccepted, "@", "*.*",
       {"alpha.doc", "Beta.TXT", "letter.txt", "README", "zeta.doc"},
       {"..", "Docs", "sub"}, "@/nothere.txt"},
      {"so is a file in a directory that does not exist",
       kTree, "@", "*.*", {{"nodir/x.txt", false}}, OkOutcome::kAccepted, "@", "*.*",
       {"alpha.doc", "Beta.TXT", "letter.txt", "README", "zeta.doc"},
       {"..", "Docs", "sub"}, "@/nodir/x.txt"},
      {"a wildcard refills the file list and becomes the pattern",
       kTree, "@", "*.*", {{"*.doc", false}}, OkOutcome::kListed, "@", "*.doc",
       {"alpha.doc", "zeta.doc"}, {"..", "Docs", "sub"}, ""},
      {"'?' stands for one character",
       {"a.c", "ab.c", "b.c"}, "@", "*.*", {{"?.c", false}}, OkOutcome::kListed, "@", "?.c",
       {"a.c", "b.c"}, {".."}, ""},
      {"a subdirectory's name changes into it and keeps the pattern",
       kTree, "@", "*.*", {{"*.txt", false}, {"sub", false}}, OkOutcome::kListed,
       "@/sub", "*.txt", {"inner.txt"}, {"..", "deep"}, ""},
      {"a trailing slash changes into the directory",
       kTree, "@", "*.*", {{"sub/", false}}, OkOutcome::kListed, "@/sub", "*.*",
       {"inner.txt"}, {"..", "deep"}, ""},
      {"'..' goes up one directory",
       kTree, "@/sub/deep", "*.*", {{"..", false}}, OkOutcome::kListed, "@/sub", "*.*",
       {"inner.txt"}, {"..", "deep"}, ""},
      {"'sub/..' goes back up",
       kTree, "@", "*.*", {{"sub/..", false}}, OkOutcome::kListed, "@", "*.*",
       {"alpha.doc", "Beta.TXT", "letter.txt", "README", "zeta.doc"},
       {"..", "Docs", "sub"}, ""},
      {"a path with a directory and a wildcard lists there",
       kTree, "@", "*.*", {{"@/sub/*.txt", false}}, OkOutcome::kListed, "@/sub", "*.txt",
       {"inner.txt"}, {"..", "deep"}, ""},
      {"dots resolve before the path comes back",
       kTree, "@", "*.*", {{"sub/../sub/./deep/new.txt", false}}, OkOutcome::kAccepted,
       "@", "*.*", {"alpha.doc", "Beta.TXT", "letter.txt", "README", "zeta.doc"},
       {"..", "Docs", "sub"}, "@/sub/deep/new.txt"},
      {"with the directory list focused, OK lists even a plain name",
       kTree, "@", "*.*", {{"letter.txt", true}}, OkOutcome::kListed, "@", "letter.txt",
       {"letter.txt"}, {"..", "Docs", "sub"}, ""},
      {"a wildcard in a directory that does not exist is refused, state kept",
       kTree, "@", "*.*", {{"*.doc", false}, {"nodir/*.txt", false}}, OkOutcome::kRejected,
       "@", "*.doc", {"alpha.doc", "zeta.doc"}, {"..", "Docs", "sub"}, ""},
      {"a missing directory with a trailing slash is refused",
       kTree, "@", "*.*", {{"nodir/", false}}, OkOutcome::kRejected, "@", "*.*",
       {"alpha.doc", "Beta.TXT", "letter.txt", "README", "zeta.doc"},
       {"..", "Docs", "sub"}, ""},
      {"links count as what they point to; pipes and dangling links are left out",
       {"real.txt", "dir/", "tofile->real.txt", "todir->dir", "dangling->none", "pipe|"},
       "@", "*.*", {}, OkOutcome::kListed, "@", "*.*", {"real.txt", "tofile"},
       {"..", "dir", "todir"}, ""},
      {"an existing file whose name holds '*' or '?' is that file, not a pattern",
       {"x*y.txt", "x?.txt", "xa.txt"}, "@", "*.*", {{"x*y.txt", false}}, OkOutcome::kAccepted,
       "@", "*.*", {"x*y.txt", "x?.txt", "xa.txt"}, {".."}, "@/x*y.txt"},
      {"so is one named by a full path",
       {"sub/what?.txt"}, "@", "*.*", {{"@/sub/what?.txt", false}}, OkOutcome::kAccepted,
       "@", "*.*", {}, {"..", "sub"}, "@/sub/what?.txt"},
      {"a pattern that names no file lists, and matches the files that look like one",
       {"x*y.txt", "x?.txt", "xa.txt", "y.txt"}, "@", "*.*", {{"x*.txt", false}}, OkOutcome::kListed,
       "@", "x*.txt", {"x*y.txt", "x?.txt", "xa.txt"}, {".."}, ""},
      {"'?' in a name that is no file stays a pattern",
       {"x*y.txt", "x?.txt", "xa.txt", "xb.txt"}, "@", "*.*", {{"x?.TXT", false}}, OkOutcome::kListed,
       "@", "x?.TXT", {"x?.txt", "xa.txt", "xb.txt"}, {".."}, ""},
      {"a directory whose name holds a '*' is still listed as a pattern",
       {"a*b/", "a*b/in.txt", "aXb", "aXb.txt"}, "@", "*.*", {{"a*b", false}}, OkOutcome::kListed,
       "@", "a*b", {"aXb"}, {"..", "a*b"}, ""},
      {"with the directory list focused, such a file name is listed as a pattern",
       {"x*y.txt", "xay.txt"}, "@", "*.*", {{"x*y.txt", true}}, OkOutcome::kListed,
       "@", "x*y.txt", {"x*y.txt", "xay.txt"}, {".."}, ""},
      {"a name holding a line feed is one entry and is chosen with its exact bytes",
       {"line\nbreak.txt", "plain.txt"}, "@", "*.*", {{"line\nbreak.txt", false}}, OkOutcome::kAccepted,
       "@", "*.*", {"line\nbreak.txt", "plain.txt"}, {".."}, "@/line\nbreak.txt"},
      {"paths longer than 79 characters work",
       {long_dir + "/" + long_dir + "/file.txt"}, "@", "*.*",
       {{long_dir + "/" + long_dir, false}, {"file.txt", false}}, OkOutcome::kAccepted,
       "@/" + long_dir + "/" + long_dir, "*.*", {"file.txt"}, {".."},
       "@/" + long_dir + "/" + long_dir + "/file.txt"},
  };
  // clang-format on
  for (const ChooserCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempTree tree(c.tree);
    // Each row has its own directory object instead of the one shared by the process, so a row
    // that changes directory cannot move the start of the next.
    ChooserDirectory directory(tree.Expand(c.start));
    FileChooser chooser(directory, SystemDirectoryReader());
    chooser.Open(tree.Expand(c.filter));
    // Rows that type nothing test Open alone, which returns no outcome; they keep this value and
    // expect kListed.
    OkOutcome outcome = OkOutcome::kListed;
    // Only the outcome of the last text is kept. For {"*.txt", "sub"} that is the change into
    // "sub", and the pattern check afterwards shows that "*.txt" survived it.
    for (const auto& [text, focused] : c.typed) outcome = chooser.Ok(tree.Expand(text), focused);
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(chooser.directory(), tree.Expand(c.directory));
    EXPECT_EQ(directory.path(), tree.Expand(c.directory));
    EXPECT_EQ(chooser.pattern(), c.pattern);
    EXPECT_EQ(chooser.files(), c.files);
    EXPECT_EQ(chooser.directories(), c.directories);
    if (c.outcome == OkOutcome::kAccepted) {
      EXPECT_EQ(chooser.accepted(), tree.Expand(c.accepted));
    }
  }
}

// "~" is the home directory, as in a shell; only a leading "~" alone or
// before a slash.
TEST(FileChooserTest, TildeStandsForTheHomeDirectory) {
  // The files "~x" and "~" really exist in the working directory, next to the separate home, so a
  // wrong reading of '~' ends in a different path.
  TempTree tree({"home/docs/a.txt", "home/b.txt", "work/~x", "work/~", "work/c~.txt"});
  struct Case {
    const char* typed;
    OkOutcome outcome;
    const char* where;  // the directory after OK, or the accepted path
  };
  // The '~' is replaced before dots are resolved: "~/../work/c~.txt" first becomes
  // "@/home/../work/c~.txt" and then "@/work/c~.txt".
  const Case cases[] = {
      {"~", OkOutcome::kListed, "@/home"},
      {"~/", OkOutcome::kListed, "@/home"},
      {"~/docs", OkOutcome::kListed, "@/home/docs"},
      {"~/docs/a.txt", OkOutcome::kAccepted, "@/home/docs/a.txt"},
      {"~/docs/*.txt", OkOutcome::kListed, "@/home/docs"},
      {"~/../work/c~.txt", OkOutcome::kAccepted, "@/work/c~.txt"},
      {"~x", OkOutcome::kAccepted, "@/work/~x"},  // a name, not another user's home
      {"./~", OkOutcome::kAccepted, "@/work/~"},
      {"c~.txt", OkOutcome::kAccepted, "@/work/c~.txt"},
  };
  for (const Case& c : cases) {
    // Made anew for each case, because listing "~" moves the directory to the home and the next
    // relative name would then start from there.
    ChooserDirectory directory(tree.Path("work"));
    // The home is passed in, so the result does not depend on the account that runs the test.
    FileChooser chooser(directory, SystemDirectoryReader(), tree.Path("home"));
    chooser.Open("*.*");
    EXPECT_EQ(chooser.Ok(c.typed, false), c.outcome) << c.typed;
    EXPECT_EQ(c.outcome == OkOutcome::kAccepted ? chooser.accepted() : chooser.directory(), tree.Expand(c.where))
        << c.typed;
  }
  // Without a home "~" is an ordinary name.
  ChooserDirectory directory(tree.Path("work"));
  // The empty home has to be given explicitly; leaving the argument out would take the real home
  // directory.
  FileChooser homeless(directory, SystemDirectoryReader(), "");
  homeless.Open("*.*");
  EXPECT_EQ(homeless.Ok("~", false), OkOutcome::kAccepted);
  EXPECT_EQ(homeless.accepted(), tree.Path("work/~"));
}

TEST(FileChooserTest, HomeIsHomeElseThePasswordEntry) {
  const char* saved = std::getenv("HOME");
  // Copied before the first setenv, since changing the variable may invalidate the pointer getenv
  // returned.
  const std::string kept = saved != nullptr ? saved : "";
  setenv("HOME", "/somewhere/ann", 1);
  EXPECT_EQ(HomeDirectory(), "/somewhere/ann");
  const passwd* entry = getpwuid(getuid());
  ASSERT_NE(entry, nullptr);
  // Set but unusable: neither value is a full path, so both must fall through to the password
  // entry.
  for (const char* unusable : {"", "relative/dir"}) {
    setenv("HOME", unusable, 1);
    EXPECT_EQ(HomeDirectory(), entry->pw_dir) << unusable;
  }
  // Unset is a case of its own, because getenv then returns null and not an empty string.
  unsetenv("HOME");
  EXPECT_EQ(HomeDirectory(), entry->pw_dir);
  // If the variable was not set at the start, the unsetenv above has already brought that state
  // back.
  if (saved != nullptr) setenv("HOME", kept.c_str(), 1);
}

TEST(FileChooserTest, DirectoryListClickShowsEntryAndDoubleClickChangesIntoIt) {
  TempTree tree(kTree);
  ChooserDirectory directory(tree.Path("sub"));
  FileChooser chooser(directory, SystemDirectoryReader());
  chooser.Open("*.txt");
  // The indexes used below rest on this order, so the test stops here if it differs.
  ASSERT_EQ(chooser.directories(), (std::vector<std::string>{"..", "deep"}));

  // A click only yields text for the name field and leaves the directory alone; entry and pattern
  // are joined by a slash, which makes a path that OK can list.
  EXPECT_EQ(chooser.DirectoryEntryText(0), "../*.txt");
  EXPECT_EQ(chooser.DirectoryEntryText(1), "deep/*.txt");
  // There are two entries, so index 2 is the first one past the end and gives an empty text.
  EXPECT_EQ(chooser.DirectoryEntryText(2), "");

  EXPECT_EQ(chooser.OpenDirectoryEntry(0), OkOutcome::kListed);
  EXPECT_EQ(chooser.directory(), tree.root());
  EXPECT_EQ(chooser.files(), (std::vector<std::string>{"Beta.TXT", "letter.txt"}));
  // The index now refers to the root's list, which is "..", "Docs", "sub"; the same index was out
  // of range before the change of directory.
  EXPECT_EQ(chooser.OpenDirectoryEntry(2), OkOutcome::kListed);  // "sub"
  EXPECT_EQ(chooser.directory(), tree.Path("sub"));
  // An index out of range is refused and leaves the current directory as it was.
  EXPECT_EQ(chooser.OpenDirectoryEntry(99), OkOutcome::kRejected);
  EXPECT_EQ(chooser.directory(), tree.Path("sub"));
}

TEST(FileChooserTest, DestinationDialogOpensWhereTheSourceDialogWasLeft) {
  TempTree tree(kTree);
  // Declared outside the source dialog's block, since this object is what carries the directory
  // over to the second chooser.
  ChooserDirectory directory(tree.root());
  {
    FileChooser source(directory, SystemDirectoryReader());
    source.Open("*.*");
    ASSERT_EQ(source.Ok("sub", false), OkOutcome::kListed);
    // Accepting a file does not change the directory; it was the OK on "sub" before it that moved
    // there.
    ASSERT_EQ(source.Ok("inner.txt", false), OkOutcome::kAccepted);
    EXPECT_EQ(source.accepted(), tree.Path("sub/inner.txt"));
  }
  FileChooser destination(directory, SystemDirectoryReader());
  destination.Open("*.TXT");
  EXPECT_EQ(destination.directory(), tree.Path("sub"));
  EXPECT_EQ(destination.files(), (std::vector<std::string>{"inner.txt"}));
  // The name does not exist in the tree, yet it is accepted, as a destination still to be created
  // has to be.
  ASSERT_EQ(destination.Ok("out.txt", false), OkOutcome::kAccepted);
  EXPECT_EQ(destination.accepted(), tree.Path("sub/out.txt"));
}

TEST(FileChooserTest, RootHasNoParentEntry) {
  ChooserDirectory directory("/");
  FileChooser chooser(directory, SystemDirectoryReader());
  chooser.Open("*.*");
  EXPECT_EQ(chooser.directory(), "/");
  // Guards the call of front() below, which is undefined on an empty vector.
  ASSERT_FALSE(chooser.directories().empty());
  EXPECT_NE(chooser.directories().front(), "..");
  // At the root ".." completes to "/" again, so it is listed once more and not refused.
  EXPECT_EQ(chooser.Ok("..", false), OkOutcome::kListed);
  EXPECT_EQ(chooser.directory(), "/");
}

TEST(FileChooserTest, VanishedCurrentDirectoryOpensAtTheRoot) {
  std::string gone;
  {
    TempTree tree({});
    // This path is never created, so it names no directory when the chooser starts in it.
    gone = tree.Path("gone");
  }
  ChooserDirectory directory(gone);
  FileChooser chooser(directory, SystemDirectoryReader());
  // The filter cannot be listed in a directory that is gone, and neither can the fallback "*.*"
  // there, which leaves the root. The pattern checked below is "*.*", so the filter does not
  // survive the fallback.
  chooser.Open("*.TXT");
  EXPECT_EQ(chooser.directory(), "/");
  EXPECT_EQ(chooser.pattern(), "*.*");
}

TEST(FileChooserTest, DirectoryWithoutSearchPermission) {
  TempTree tree({"locked/", "locked/secret.txt", "open.txt"});
  LockingReader reader({tree.Path("locked")});
  ChooserDirectory directory(tree.root());
  FileChooser chooser(directory, reader);
  chooser.Open("*.*");
  // The locked directory still appears here, because listing it takes only a read of its parent.
  ASSERT_EQ(chooser.directories(), (std::vector<std::string>{"..", "locked"}));

  // Neither changing into it nor returning it as a file: the dialog refuses.
  for (const char* text : {"locked", "locked/", "locked/*.txt"}) {
    // The bare "locked" relies on kUnreadable being told apart from kNoDirectory: a name that is
    // no directory, such as "nothere.txt" in the table above, is accepted as a file, whereas an
    // unreadable directory must be refused.
    EXPECT_EQ(chooser.Ok(text, false), OkOutcome::kRejected) << text;
    EXPECT_EQ(chooser.directory(), tree.root()) << text;
    EXPECT_EQ(chooser.files(), (std::vector<std::string>{"open.txt"})) << text;
  }
  EXPECT_EQ(chooser.OpenDirectoryEntry(1), OkOutcome::kRejected);
  // A file inside it can still be named; the caller finds out it cannot open it.
  EXPECT_EQ(chooser.Ok("locked/secret.txt", false), OkOutcome::kAccepted);
}

TEST(SystemDirectoryReaderTest, ReportsWhatCannotBeRead) {
  TempTree tree({"dir/", "file.txt"});
  std::vector<DirectoryEntry> entries;
  EXPECT_EQ(SystemDirectoryReader().Read(tree.Path("none"), &entries), ReadStatus::kNoDirectory);
  // A regular file counts as no directory, the same answer as for a missing name.
  EXPECT_EQ(SystemDirectoryReader().Read(tree.Path("file.txt"), &entries), ReadStatus::kNoDirectory);
  // Placed after the checks that do not depend on permissions, so those still run as root.
  if (geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
  chmod(tree.Path("dir").c_str(), 0);
  // EXPECT and not ASSERT, so that the permissions are restored below even if this check fails.
  EXPECT_EQ(SystemDirectoryReader().Read(tree.Path("dir"), &entries), ReadStatus::kUnreadable);
  // Gives the owner access again, so that a recursive removal of the tree can open the directory.
  chmod(tree.Path("dir").c_str(), 0700);
}

}  // namespace
}  // namespace varnel
