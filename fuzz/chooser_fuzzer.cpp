// The file chooser over arbitrary typed text: name completion, pattern
// matching and the OK decision, on a directory tree held in memory.
//
// Input layout:
//   byte 0  bits 0-1 the directory the dialog starts in (the root, a home,
//           a folder of files, a folder near the system's path limit)
//   byte 1  bit i set: the directory list has the focus for text i
//   then    texts separated by LF, each typed and OK'ed in turn; the whole
//           rest, LFs included, is typed once more at the end.

#include <limits.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "commands/file_chooser.h"

namespace varnel::fuzz {
namespace {

// Prints at most 300 bytes of the text, then traps, so the fuzzer records a crash for this input.
// The precision bounds the read of a view that need not end in a NUL; a NUL inside the text ends
// the print early, which is why the true size is printed too.
[[noreturn]] void Fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "chooser_fuzzer: %s\n  text (%zu bytes): %.*s\n", what, text.size(),
               static_cast<int>(std::min<size_t>(text.size(), 300)), text.data());
  __builtin_trap();
}

// A full path as the file system should only ever be asked for: from the
// root, no empty, "." or ".." part, no trailing slash but the root's.
bool IsCleanDirectory(std::string_view path) {
  if (path == "/") return true;
  if (path.empty() || path.front() != '/' || path.back() == '/') return false;
  // Walks the parts from behind the leading slash. "/a/b" yields "a", then "b", and ends with
  // start at 5, past the size of 4; "/a//b" fails on the empty part between its slashes.
  for (size_t start = 1; start <= path.size();) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(start, slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = slash + 1;
  }
  return true;
}

// A directory far down, so that completions come near the path limit.
std::string DeepDirectory() {
  std::string path;
  while (path.size() + 201 < PATH_MAX - 60) path += "/" + std::string(200, 'd');
  return path;
}

// A fixed tree in memory: names with blanks, line feeds, leading dashes,
// broken UTF-8, wildcards, a '~', and one directory that cannot be read.
class TreeReader : public DirectoryReader {
 public:
  // Each directory named in a listing needs an Add of its own, or Read answers kNoDirectory for
  // it. "/locked" is the exception: Read and At know it by name.
  TreeReader() {
    Add("/", {{"home", true}, {"locked", true}, {"tmp", true}, {"d", true}, {"top.txt", false}});
    Add("/home", {{"ann", true}});
    Add("/home/ann", {{"docs", true}, {"readme", false}, {"photo.JPG", false}, {".profile", false}});
    Add("/home/ann/docs", {{"letter.txt", false},
                           {"Notes.TXT", false},
                           {"a.b.c", false},
                           {"noext", false},
                           {".hidden", false},
                           {"two words.txt", false},
                           {"line\nbreak.txt", false},
                           {"-dash.txt", false},
                           {"caf\xC3\xA9.txt", false},
                           {"bad\xFF.txt", false},
                           {"x?y*z", false},
                           {"~", false},
                           {"a*", true},
                           {"old", true},
                           {".git", true}});
    Add("/home/ann/docs/old", {});
    Add("/home/ann/docs/a*", {{"in.txt", false}});
    Add("/home/ann/docs/.git", {});
    Add("/tmp", {});
    const std::string deep = DeepDirectory();
    // Gives each ancestor of the deep directory a listing that holds just the next part down. The
    // search starts at 1 to pass over the root's slash.
    for (size_t slash = deep.find('/', 1); slash != std::string::npos; slash = deep.find('/', slash + 1))
      Add(deep.substr(0, slash), {{std::string(200, 'd'), true}});
    Add(deep, {{"file.txt", false}, {"sub", true}});
    Add(deep + "/sub", {});
    Add("/d", {{std::string(200, 'd'), true}});
    Add("/d/" + std::string(200, 'd'), {});
  }

  // Checks the path before the lookup, so an unclean path ends the run even where the tree would
  // simply not hold it. entries is written only when the result is kRead.
  ReadStatus Read(const std::string& directory, std::vector<DirectoryEntry>* entries) override {
    if (!IsCleanDirectory(directory)) Fail("the file system was asked for an unclean path", directory);
    if (directory == "/locked") return ReadStatus::kUnreadable;
    auto found = tree_.find(directory);
    if (found == tree_.end()) return ReadStatus::kNoDirectory;
    *entries = found->second;
    return ReadStatus::kRead;
  }

  // What the tree holds at a full path: nothing, a file or a directory.
  enum class Kind { kNone, kFile, kDirectory };
  // A directory is known by its own key in the tree, a file only by its name in the parent's
  // listing. The path must be full: for "/top.txt" the last slash is at 0, so the parent is "/"
  // itself rather than an empty string.
  Kind At(const std::string& path) const {
    if (path == "/locked" || tree_.count(path)) return Kind::kDirectory;
    const size_t slash = path.rfind('/');
    auto parent = tree_.find(slash == 0 ? "/" : path.substr(0, slash));
    if (parent == tree_.end()) return Kind::kNone;
    for (const DirectoryEntry& e : parent->second)
      if (e.name == path.substr(slash + 1)) return e.is_directory ? Kind::kDirectory : Kind::kFile;
    return Kind::kNone;
  }

 private:
  void Add(const std::string& path, std::vector<DirectoryEntry> entries) { tree_[path] = std::move(entries); }
  std::map<std::string, std::vector<DirectoryEntry>> tree_;
};

// What "~" stands for.
const std::string kHome = "/home/ann";

// Folds ASCII letters only, so "*.txt" matches "Notes.TXT" while bytes of multibyte characters
// compare exactly.
char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// '*' and '?' by the table of which pattern prefix matches which name prefix.
bool TableMatch(std::string_view pattern, std::string_view name) {
  // row[j] tells whether the pattern read so far matches the first j bytes of the name. For "a*"
  // on "abc" the row is 1000 at first, 0100 after 'a' and 0111 after '*', so the last cell says
  // yes.
  std::vector<char> row(name.size() + 1, 0), next(name.size() + 1);
  row[0] = 1;
  for (char p : pattern) {
    // An empty name prefix is matched only while the pattern so far is all stars.
    next[0] = p == '*' && row[0];
    for (size_t j = 1; j <= name.size(); ++j) {
      // A star either takes nothing, which keeps row[j], or takes one more byte after next[j - 1].
      // Anything else uses up exactly one byte, so '?' stands for a byte, not a whole UTF-8
      // character.
      if (p == '*') next[j] = row[j] || next[j - 1];
      else next[j] = row[j - 1] && (p == '?' || Fold(p) == Fold(name[j - 1]));
    }
    row.swap(next);
  }
  return row[name.size()];
}

// A closing ".*" may also match nothing at all: "*.*" fails on "noext" in the table, but the "*"
// left without its ending matches it.
bool ReferenceMatch(std::string_view pattern, std::string_view name) {
  if (TableMatch(pattern, name)) return true;
  return pattern.ends_with(".*") && TableMatch(pattern.substr(0, pattern.size() - 2), name);
}

// Every part of a path: what lies between its slashes.
std::vector<std::string_view> Parts(std::string_view path) {
  std::vector<std::string_view> parts;
  // There is at least one part even for an empty path, so callers may take back() unchecked. A
  // trailing slash gives an empty last part: "a/" splits into "a" and "".
  for (size_t start = 0;;) {
    const size_t slash = path.find('/', start);
    parts.push_back(path.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) return parts;
    start = slash + 1;
  }
}

// Holds CompletePath to its contract without a second implementation: when it may refuse, what
// form a result has, and that completing again changes nothing.
void CheckCompletion(std::string_view text, const std::string& directory) {
  // Starts with no slash, so it cannot be mistaken for a full path that a refused call wrote.
  const std::string untouched = "\x01untouched";
  std::string path = untouched;
  const bool ok = CompletePath(text, directory, &path);
  const std::string joined = (!text.empty() && text.front() == '/' ? "" : directory + "/") + std::string(text);
  if (!ok) {
    if (path != untouched) Fail("a refused completion changed the path", text);
    // A refusal needs a reason: an empty text, a NUL, a part over NAME_MAX, or a joined path of at
    // least PATH_MAX - 1 bytes. Parts and length are taken before "." and ".." are resolved, so a
    // long part that a later ".." would drop still excuses it.
    const bool long_part = std::ranges::any_of(Parts(joined), [](std::string_view p) { return p.size() > NAME_MAX; });
    if (!text.empty() && text.find('\0') == std::string_view::npos && !long_part && joined.size() + 1 < PATH_MAX)
      Fail("a valid name was refused", text);
    return;
  }
  if (text.empty() || text.find('\0') != std::string_view::npos) Fail("an empty name or a NUL was accepted", text);
  if (path.size() >= PATH_MAX) Fail("the completion is longer than the path limit", text);
  const std::string_view last = Parts(text).back();
  // A text ending in a slash, "." or ".." names a directory, and its completion must keep a
  // trailing slash; other completions have none, except the root.
  const bool names_directory = last.empty() || last == "." || last == "..";
  if (path.ends_with('/') != (names_directory || path == "/"))
    Fail("the trailing slash does not follow the text", text);
  // Takes off that one slash, the bool counting as 0 or 1, because IsCleanDirectory allows it for
  // the root alone: "/home/ann/" is checked as "/home/ann".
  const std::string_view body =
      path == "/" ? std::string_view(path) : std::string_view(path).substr(0, path.size() - names_directory);
  if (!IsCleanDirectory(body)) Fail("the completion is no clean full path", text);
  for (std::string_view part : Parts(body))
    if (part.size() > NAME_MAX) Fail("a part longer than the name limit", text);
  // A completion completes to itself, wherever the dialog stands; a
  // relative text is the directory's path followed by it.
  std::string again, other;
  if (!CompletePath(path, "/elsewhere", &again) || again != path)
    Fail("a completion does not complete to itself", text);
  if (!CompletePath(joined, "/elsewhere", &other) || other != path)
    Fail("a relative text completes otherwise than its full path", text);
}

bool HoldsNul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

void CheckMatching(std::string_view pattern, const std::vector<std::string_view>& names) {
  // The table is quadratic; names and patterns never hold a NUL.
  if (pattern.size() > 512 || HoldsNul(pattern)) return;
  for (std::string_view name : names)
    if (name.size() <= 512 && !HoldsNul(name) && MatchesPattern(pattern, name) != ReferenceMatch(pattern, name))
      Fail("pattern matching differs from the plain reading", pattern);
}

// What a refused or accepted OK must leave alone. It owns copies, so it still holds the old state
// after the chooser has moved on.
struct Snapshot {
  std::string directory, pattern;
  std::vector<std::string> files, directories;
  bool operator==(const Snapshot&) const = default;
};

Snapshot Take(const FileChooser& chooser) {
  return {chooser.directory(), chooser.pattern(), chooser.files(), chooser.directories()};
}

// Checks a listing against the tree after every change of it; text serves only the failure
// message.
void CheckListing(const FileChooser& chooser, const TreeReader& tree, std::string_view text) {
  if (!IsCleanDirectory(chooser.directory())) Fail("the dialog stands in an unclean directory", text);
  if (tree.At(chooser.directory()) != TreeReader::Kind::kDirectory) Fail("the dialog stands nowhere", text);
  if (chooser.pattern().empty() || chooser.pattern().find('/') != std::string::npos)
    Fail("the pattern is empty or holds a slash", text);
  for (const std::string& file : chooser.files()) {
    if (file.starts_with('.') || !ReferenceMatch(chooser.pattern(), file)) Fail("a listed file does not belong", text);
    const std::string full = chooser.directory() == "/" ? "/" + file : chooser.directory() + "/" + file;
    if (tree.At(full) != TreeReader::Kind::kFile) Fail("a listed file is not there", text);
  }
  const auto& dirs = chooser.directories();
  const bool root = chooser.directory() == "/";
  if (!root && (dirs.empty() || dirs.front() != "..")) Fail("no way up from below the root", text);
  // Below the root the ".." at the front is skipped, as it would fail the test for a leading dot.
  // At the root the loop starts at 0, so a ".." there is reported.
  for (size_t i = root ? 0 : 1; i < dirs.size(); ++i)
    if (dirs[i].starts_with('.') || dirs[i].find('/') != std::string::npos)
      Fail("a listed directory does not belong", text);
}

// Runs one OK and judges its outcome against the state before it. The chooser keeps what the OK
// did, so the next text starts from the directory this one led to.
void CheckOk(FileChooser& chooser, const TreeReader& tree, std::string_view text, bool focused) {
  const Snapshot before = Take(chooser);
  const OkOutcome outcome = chooser.Ok(text, focused);
  switch (outcome) {
    case OkOutcome::kAccepted: {
      const std::string& accepted = chooser.accepted();
      if (focused) Fail("a text was accepted while the directory list had the focus", text);
      if (Take(chooser) != before) Fail("accepting a name changed the listing", text);
      if (!IsCleanDirectory(accepted) || accepted == "/") Fail("an accepted name is no plain full path", text);
      // A text with wildcards counts as a name only where such a file exists, as "x?y*z" does in
      // the docs folder. A plain name may be accepted without being in the tree.
      if (accepted.find_first_of("*?") != std::string::npos && tree.At(accepted) != TreeReader::Kind::kFile)
        Fail("a pattern that names no file was accepted", text);
      if (tree.At(accepted) == TreeReader::Kind::kDirectory) Fail("a directory was accepted as a file", text);
      std::string completed;
      std::string typed = ExpandHome(text, kHome);
      // With the slash added, a text such as "a.." completes as a directory, and an accepted name
      // cannot end in a slash, so accepting such a text fails here.
      if (typed.ends_with("..")) typed += '/';
      if (!CompletePath(typed, before.directory, &completed) || completed != accepted)
        Fail("the accepted name is not the completion of the text", text);
      break;
    }
    case OkOutcome::kListed: CheckListing(chooser, tree, text); break;
    case OkOutcome::kRejected:
      if (Take(chooser) != before) Fail("a refused OK changed the listing", text);
      break;
  }
}

}  // namespace
}  // namespace varnel::fuzz

// Plays one dialog session: after opening, each text goes through completion, matching and OK,
// followed by a click, all on the same chooser.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace varnel;
  using namespace varnel::fuzz;
  // Built once and shared by all runs, which works because nothing changes the tree after its
  // constructor.
  static TreeReader tree;
  static const std::string kStarts[] = {"/", "/home/ann", "/home/ann/docs", DeepDirectory()};
  const uint8_t head0 = size > 0 ? data[0] : 0;
  const uint8_t focus = size > 1 ? data[1] : 0;
  const size_t used = std::min<size_t>(size, 2);
  const std::string_view rest(reinterpret_cast<const char*>(data) + used, size - used);

  std::vector<std::string_view> texts;
  // The <= lets an empty rest still give one empty text, and a closing LF a last empty one.
  for (size_t start = 0; start <= rest.size();) {
    size_t lf = rest.find('\n', start);
    if (lf == std::string_view::npos) lf = rest.size();
    texts.push_back(rest.substr(start, lf - start));
    start = lf + 1;
  }
  if (texts.size() > 1) texts.push_back(rest);

  ChooserDirectory directory(kStarts[head0 & 3]);
  FileChooser chooser(directory, tree, kHome);
  chooser.Open("*.*");
  CheckListing(chooser, tree, "(opened)");
  // At most eight texts serve as names, which keeps the matching work per pattern bounded.
  std::vector<std::string_view> names(texts.begin(), texts.begin() + std::min<size_t>(texts.size(), 8));
  for (const char* name : {"letter.txt", "Notes.TXT", "noext", "a.b.c", ""}) names.push_back(name);

  for (size_t i = 0; i < texts.size(); ++i) {
    CheckCompletion(texts[i], chooser.directory());
    CheckMatching(texts[i], names);
    // Only the first eight texts have a focus bit; the test of i also keeps the shift within the
    // byte.
    CheckOk(chooser, tree, texts[i], i < 8 && (focus >> i) & 1);
    // A click on a listed directory, picked by the text's length.
    if (!chooser.directories().empty()) {
      // The extra 1 lets the index fall one past the last entry: with 3 directories, a text of 7
      // bytes picks index 3.
      const size_t index = texts[i].size() % (chooser.directories().size() + 1);
      const Snapshot before = Take(chooser);
      const OkOutcome outcome = chooser.OpenDirectoryEntry(index);
      if (outcome == OkOutcome::kAccepted) Fail("a directory entry was accepted as a file", texts[i]);
      if (outcome == OkOutcome::kListed) CheckListing(chooser, tree, texts[i]);
      if (outcome == OkOutcome::kRejected && Take(chooser) != before)
        Fail("a refused directory entry changed the listing", texts[i]);
    }
  }
  return 0;
}
