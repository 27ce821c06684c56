/*
 * Opens an item's file by the route its fields select: through its folder, by plain name, in the
 * walk's open directory, or step by step down from the root. When a directory was used, the result
 * carries it, borrowed from the walk or owned, so later work can stay in that same directory.
 */
#include "cli/batch_item.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace varnel::cli {

OpenedItem OpenItem(const Item& item, int flags, bool in_folder) {
  OpenedItem opened;
  const size_t slash = item.name.rfind('/');
  // With no slash, npos + 1 wraps to 0 and the whole name is the leaf. "src/a.txt" splits into
  // "src" and "a.txt"; "src/" has no leaf and is opened by its full name below.
  if (item.root.empty() && in_folder && slash + 1 < item.name.size()) {
    // The folder as the name gives it (its links followed, as a shell
    // would), then the file in it, which may be a link too.
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : item.name.substr(0, slash);
    UniqueFd dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return opened;
    opened.fd.reset(::openat(dir.get(), item.name.c_str() + slash + 1, flags));
    if (opened.fd.valid()) {
      opened.own = std::make_unique<OpenDirectory>(std::move(dir));
      opened.dir = opened.own.get();
    }
    return opened;
  }
  if (item.root.empty()) {
    opened.fd.reset(::open(item.name.c_str(), flags));
    return opened;
  }
  if (item.dir) {
    opened.fd.reset(::openat(item.dir->fd(), item.name.c_str() + item.name.rfind('/') + 1,
                             flags | (item.link ? 0 : O_NOFOLLOW)));
    if (opened.fd.valid()) opened.dir = item.dir;
    return opened;
  }
  UniqueFd dir(::open(item.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return opened;
  // The name may lead elsewhere by now: swapped for a link, say.
  struct stat info;
  if (::fstat(dir.get(), &info) != 0) return opened;
  if (info.st_dev != item.root_dev || info.st_ino != item.root_ino) {
    // The fstat succeeded, so errno has to be set here for the caller to have a reason.
    errno = ESTALE;
    return opened;
  }
  std::string_view rest(item.name);
  rest.remove_prefix(item.below);
  // With rest "a/b/c.txt", opens a, then b within a, and leaves "c.txt" for the last open. Each
  // openat runs before reset closes the directory above.
  for (size_t slash; (slash = rest.find('/')) != std::string_view::npos; rest.remove_prefix(slash + 1)) {
    dir.reset(::openat(dir.get(), std::string(rest.substr(0, slash)).c_str(),
                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.valid()) return opened;
  }
  opened.fd.reset(::openat(dir.get(), std::string(rest).c_str(), flags | (item.link ? 0 : O_NOFOLLOW)));
  if (opened.fd.valid()) {
    opened.own = std::make_unique<OpenDirectory>(std::move(dir));
    opened.dir = opened.own.get();
  }
  return opened;
}

void LetOwnDirectoryGo(Item& item) {
  // Cleared only when it points at the directory about to be closed; one borrowed from the walk
  // stays usable.
  if (item.own_dir && item.dir == item.own_dir.get()) item.dir = nullptr;
  item.own_dir.reset();
}

}  // namespace varnel::cli
