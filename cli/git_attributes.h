#ifndef VARNEL_CLI_GIT_ATTRIBUTES_H_
#define VARNEL_CLI_GIT_ATTRIBUTES_H_

// What git does to a file's line ends when it checks the file out, as its
// attributes (.gitattributes up to the work tree's top,
// .git/info/attributes, core.attributesFile, macros) and the repository's
// core.eol and core.autocrlf say. Git itself reads them: one
// `git check-attr --stdin` a repository for the whole run, fed the names
// as they come, so every pattern and macro means what it means to git.

#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace varnel::cli {

class GitWorkTree;

// One file's line ends as git writes them.
struct GitLineEnds {
  // Nothing is done to them (-text, binary, or nothing said with
  // core.autocrlf false); text: every CR LF becomes LF on the way in and
  // every LF the checkout's line end on the way out; text=auto: the same,
  // where git takes the file for text.
  enum class Kind { kLeave, kText, kAuto };
  Kind kind = Kind::kLeave;
  bool crlf = false;  // the checkout's line end is CR LF, else LF
  // The attributes (text, eol, crlf) or core.autocrlf decide the line
  // ends, -text included; false where nothing decides them.
  bool decided = false;
  std::string encoding;  // working-tree-encoding, where one is set
  std::string rule;      // what decided, in git's words: "text eol=crlf", "-text", "core.autocrlf=true"
  // Set when git could not be asked or refused the repository: the file
  // has no verdict.
  std::string error;
};

// The values git gives for one file's text, eol, crlf and
// working-tree-encoding ("set", "unset", "unspecified" or the value), and
// the repository's core.autocrlf ("true", "false" or "input") and core.eol
// ("lf", "crlf", or anything else for native, which is LF here).
struct GitAttributeValues {
  std::string text = "unspecified";
  std::string eol = "unspecified";
  std::string crlf = "unspecified";
  std::string encoding = "unspecified";
};
struct GitLineEndConfig {
  std::string autocrlf = "false";
  std::string eol;
};

// The line ends those values make, decided as git's checkout decides them.
GitLineEnds ResolveGitLineEnds(const GitAttributeValues& values, const GitLineEndConfig& config);

// Asks git for the attributes of many files over one run; safe to share
// between threads. Git is run with settings that let no configuration of
// the repository start a program (no fsmonitor, no hooks, no pager), and
// its own refusal of a repository (one another user owns) stands: the
// files there get git's message as their error.
class GitAttributeReader {
 public:
  GitAttributeReader();
  ~GitAttributeReader();
  GitAttributeReader(const GitAttributeReader&) = delete;
  GitAttributeReader& operator=(const GitAttributeReader&) = delete;

  // Asks git for path's attributes ahead, as the walk finds it, so that
  // the answer is there by the time LookUp wants it; a name that cannot
  // be asked about is left to LookUp to tell why.
  void Expect(const std::string& path);
  // Every name of the run has been expected: git answers the last of them
  // (it answers a buffer at a time) and ends. A name looked up after this
  // that was not expected gets an error.
  void AllExpected();
  // The line ends of each path (relative names from the working
  // directory), in the order given: git's answers to Expect, or asked now.
  std::vector<GitLineEnds> LookUp(const std::vector<std::string>& paths);

 private:
  // path's work tree (started on its first name) and its name there; null
  // with the error for a file outside any.
  GitWorkTree* Place(const std::string& path, std::string* relative, std::string* error);
  // Under mutex_, shared: the same for a name whose folder is placed
  // already; false for one that is not.
  bool KnownPlace(const std::string& path, std::string* relative, std::string* error, GitWorkTree** tree) const;
  // Under mutex_, held alone: the same for a name of a folder not yet
  // placed.
  GitWorkTree* NewPlace(const std::string& path, std::string* relative, std::string* error);
  // Under mutex_, held alone: the work tree's top for a directory
  // (absolute, normal); empty outside any work tree.
  std::string TopOf(const std::string& dir);

  std::shared_mutex mutex_;  // guards the maps; each work tree has its own locks
  std::map<std::string, std::string> tops_;
  // A folder as named: its work tree and the path there its files' names
  // start with, or why its files have none.
  struct Folder {
    GitWorkTree* tree = nullptr;
    std::string prefix;
    std::string error;
  };
  // Looked up by a part of a name, without a copy.
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
  };
  std::unordered_map<std::string, Folder, NameHash, std::equal_to<>> folders_;
  std::map<std::string, std::unique_ptr<GitWorkTree>> trees_;
  bool all_expected_ = false;
};

}  // namespace varnel::cli

#endif  // VARNEL_CLI_GIT_ATTRIBUTES_H_
