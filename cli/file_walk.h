#ifndef VARNEL_CLI_FILE_WALK_H_
#define VARNEL_CLI_FILE_WALK_H_

// The walk of -r: the regular files under a directory, each folder opened
// relative to the one above it, so that a link swapped in midway leads
// nowhere, in a few dozen descriptors however deep the tree.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "destination/directory_look.h"
#include "destination/unique_fd.h"

namespace varnel::cli {

// A directory the walk opened, kept open for the files it found there:
// they are opened relative to it, the directory the walk saw, without
// their paths being resolved again.
class OpenDirectory {
 public:
  explicit OpenDirectory(UniqueFd fd) : fd_(std::move(fd)) {}
  int fd() const { return fd_.get(); }
  // One look at it for every file of the run written there.
  DirectoryLook& look() const { return look_; }

 private:
  UniqueFd fd_;
  mutable DirectoryLook look_;
};

// The directories walks keep open for the files found in them, owned by
// whoever works on those files: each stays open, where it is, as long as
// this does.
using KeptDirectories = std::vector<std::unique_ptr<OpenDirectory>>;

// A file the walk found: its name as reported (the root's name and the
// path below it), and the directory holding it, kept open, unless the
// walk had kept as many directories as it was allowed.
struct WalkedFile {
  std::string name;
  const OpenDirectory* dir = nullptr;
  bool link = false;  // a symbolic link, told where the walk was asked to
  // Set: the entry (a file, or a folder not entered) is passed over with a
  // note saying this, as the filter said.
  std::string skipped;
};

// What the walk does with an entry, by its path below the folder walked
// (folder: it is one): visit it (empty), pass over it silently ("-"), or
// pass over it with a note saying why. A folder is asked about before it
// is entered, and once more after it is read where it holds a .git of its
// own (holds_git), which its reading tells without a look of its own.
using WalkFilter = std::function<std::string(std::string_view path, bool folder, bool holds_git)>;

// One name that could not be read, and why (an errno value).
using WalkFailure = std::function<void(const std::string& name, int error)>;
// Each file as the walk finds it, for those who act meanwhile (tests).
using WalkFound = std::function<void(const std::string& name)>;

// Appends to files the regular files under the directory dir, in name
// order, depth first. Symbolic links are not followed, version-control
// folders (.git, .hg, .svn) never entered, other names with a leading dot
// visited, and filter, where given, decides about every other entry; each directory is opened relative to
// the one holding it, so a directory swapped for a link midway leads
// nowhere. However deep the tree, a few dozen descriptors stay open: a
// directory closed on the way down is opened again from the nearest open
// one above it, name by name, and must be the very directory (device and
// inode) first seen there, else its rest is reported (ESTALE) and left.
// A directory that cannot be read is reported through fail; false then,
// true when all were read. With kept, up to keep_open directories are
// added to it for the files found in them; the files of any others come
// without one. With links, each symbolic link is added too (link set),
// never followed, for the caller to pass over or follow.
bool WalkDirectory(const std::string& dir, std::vector<WalkedFile>* files, const WalkFailure& fail,
                   const WalkFound& found = {}, size_t keep_open = 0, KeptDirectories* kept = nullptr,
                   bool links = false, const WalkFilter& filter = {});
// The same for the directory dir open already as fd, which it takes over.
bool WalkOpenDirectory(UniqueFd fd, const std::string& dir, std::vector<WalkedFile>* files, const WalkFailure& fail,
                       const WalkFound& found = {}, size_t keep_open = 0, KeptDirectories* kept = nullptr,
                       bool links = false, const WalkFilter& filter = {});

// The names in a list read with --files-from: one per line, or each ended
// by NUL. Empty names are dropped; a last name without its end counts.
std::vector<std::string> SplitNames(const std::string& text, bool null_separated);

// Reads all of fd into *text; 0 or an errno value.
int ReadAllFrom(int fd, std::string* text);

}  // namespace varnel::cli

#endif  // VARNEL_CLI_FILE_WALK_H_
