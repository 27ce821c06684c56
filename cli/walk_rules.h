#ifndef VARNEL_CLI_WALK_RULES_H_
#define VARNEL_CLI_WALK_RULES_H_

// What -r visits under a folder named: every file but those of
// version-control folders (.git, .hg, .svn, which the walk never enters),
// inside a git work tree only what git lists (`git ls-files --cached
// --others --exclude-standard`: what it ignores is skipped, unless
// --no-ignore; a submodule is one entry, passed over with a note), and
// nothing --exclude or --exclude-from names.

#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace varnel::cli {

// Globs of --exclude and --exclude-from. One without a slash matches a
// file's or a folder's own name at any depth; one with a slash the path
// below the folder walked (or a name as given), "**" standing for any
// number of folders. A folder matched is not entered.
class ExcludeGlobs {
 public:
  void Add(std::string glob);
  // Adds the globs of a file, one a line (blank lines and lines starting
  // with # left out); 0 or an errno value.
  int AddFrom(const std::string& file);
  bool empty() const { return globs_.empty(); }
  // Whether path (relative, folders joined by '/') is excluded.
  bool Excludes(std::string_view path) const;

 private:
  std::vector<std::string> globs_;
};

// Whether the segments of path match glob's, "**" matching any number of
// them (fnmatch(3) for each other segment).
bool GlobMatches(std::string_view glob, std::string_view path);

// What a walk under one folder passes over.
class WalkRules {
 public:
  // The rules for the folder root as named. What the run should say once
  // about it (git refuses the repository, git is missing) goes to *note.
  WalkRules(const ExcludeGlobs* excludes, bool git_ignores, const std::string& root, std::string* note);

  // What is done with the entry at path below the root (relative; folder
  // tells a folder, holds_git one read that holds a .git): visited
  // (empty), passed over silently ("-"), or passed over with a note saying
  // why ("submodule").
  std::string Look(std::string_view path, bool folder, bool holds_git = false) const;

 private:
  const ExcludeGlobs* excludes_;
  std::string root_;
  bool listed_ = false;  // git listed what is visited
  std::unordered_set<std::string> files_;    // the paths git lists
  std::unordered_set<std::string> folders_;  // the folders holding them
  std::unordered_set<std::string> repositories_;  // submodules, repositories inside
};

}  // namespace varnel::cli

#endif  // VARNEL_CLI_WALK_RULES_H_
