#include "cli/walk_rules.h"

#include <fnmatch.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "cli/git_process.h"
#include "cli/name_quoting.h"

namespace varnel::cli {

namespace {

std::vector<std::string_view> Segments(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const size_t slash = path.find('/');
    if (slash != 0) parts.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

bool SegmentsMatch(const std::vector<std::string_view>& glob, size_t g, const std::vector<std::string_view>& path,
                   size_t p) {
  if (g == glob.size()) return p == path.size();
  if (glob[g] == "**") {
    for (size_t skip = p; skip <= path.size(); ++skip)
      if (SegmentsMatch(glob, g + 1, path, skip)) return true;
    return false;
  }
  if (p == path.size()) return false;
  const std::string pattern(glob[g]), name(path[p]);
  return ::fnmatch(pattern.c_str(), name.c_str(), 0) == 0 && SegmentsMatch(glob, g + 1, path, p + 1);
}

// A .git beside root or above it: root is in what looks like a work tree.
bool LooksLikeWorkTree(const std::string& root) {
  std::error_code error;
  std::string dir = std::filesystem::absolute(root, error).lexically_normal().string();
  for (;;) {
    struct stat info;
    if (::lstat((dir + "/.git").c_str(), &info) == 0) return true;
    const size_t slash = dir.find_last_of('/');
    if (slash == std::string::npos || dir == "/") return false;
    dir = slash == 0 ? "/" : dir.substr(0, slash);
  }
}

// Whether git could find a repository for root: a .git (a folder, or a
// file naming one) in root or above it, on the path the kernel resolves
// (git starts from the folder it is run in, links resolved). git runs
// without GIT_DIR and its like, so where none is, it finds none and lists
// nothing; a root inside a bare repository lists nothing either.
bool GitMayFindRepository(const std::string& root) {
  char* resolved = ::realpath(root.c_str(), nullptr);
  if (resolved == nullptr) return true;  // git says what it finds
  std::string dir(resolved);
  std::free(resolved);
  return LooksLikeWorkTree(dir);
}

}  // namespace

bool GlobMatches(std::string_view glob, std::string_view path) {
  return SegmentsMatch(Segments(glob), 0, Segments(path), 0);
}

void ExcludeGlobs::Add(std::string glob) {
  while (glob.ends_with('/') && glob.size() > 1) glob.pop_back();
  if (glob.starts_with("./")) glob.erase(0, 2);
  if (!glob.empty()) globs_.push_back(std::move(glob));
}

int ExcludeGlobs::AddFrom(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return errno != 0 ? errno : ENOENT;
  for (std::string line; std::getline(in, line);) {
    if (line.ends_with('\r')) line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    Add(line);
  }
  return in.bad() ? EIO : 0;
}

bool ExcludeGlobs::Excludes(std::string_view path) const {
  while (path.starts_with("./")) path.remove_prefix(2);
  for (const std::string& glob : globs_) {
    if (glob.find('/') != std::string::npos) {
      if (GlobMatches(glob, path)) return true;
      continue;
    }
    for (std::string_view name : Segments(path)) {
      if (::fnmatch(glob.c_str(), std::string(name).c_str(), 0) == 0) return true;
    }
  }
  return false;
}

WalkRules::WalkRules(const ExcludeGlobs* excludes, bool git_ignores, const std::string& root, std::string* note)
    : excludes_(excludes), root_(root) {
  if (!git_ignores) return;
  // Starting git is most of a small walk's time.
  if (!GitMayFindRepository(root)) return;
  std::string out, said;
  int status = 0;
  if (!RunGitToEnd(root, {"ls-files", "-z", "--cached", "--others", "--exclude-standard"}, &out, &status, &said)) {
    if (LooksLikeWorkTree(root)) *note = QuoteName(root) + ": git cannot be run (" + said + "): nothing is ignored there";
    return;
  }
  if (status != 0) {
    // Not a work tree: nothing to ignore. Git's refusal of a repository
    // another user owns stands, and is told.
    if (said.find("not a git repository") == std::string::npos && said.find("must be run in a work tree") == std::string::npos)
      *note = QuoteName(root) + ": git: " + said + ": nothing is ignored there";
    return;
  }
  listed_ = true;
  for (size_t at = 0; at < out.size();) {
    size_t end = out.find('\0', at);
    if (end == std::string::npos) end = out.size();
    std::string path = out.substr(at, end - at);
    at = end + 1;
    if (path.empty()) continue;
    if (path.ends_with('/')) {  // a repository inside, not added
      path.pop_back();
      repositories_.insert(path);
    } else {
      files_.insert(path);
    }
    for (size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0; slash = path.rfind('/', slash - 1)) {
      if (!folders_.insert(path.substr(0, slash)).second) break;
    }
  }
}

std::string WalkRules::Look(std::string_view path, bool folder, bool holds_git) const {
  if (excludes_ && excludes_->Excludes(path)) return "-";
  if (!listed_) {
    // Unasked, a folder with a .git of its own is still another
    // repository's, never walked.
    if (folder && holds_git) return "repository of its own";
    return {};
  }
  const std::string key(path);
  if (folder) {
    // A folder git lists as an entry of its own is a submodule (or a
    // repository inside): one entry, not entered.
    if (files_.contains(key) || repositories_.contains(key)) return "submodule";
    return folders_.contains(key) ? std::string() : "-";
  }
  return files_.contains(key) ? std::string() : "-";
}

}  // namespace varnel::cli
