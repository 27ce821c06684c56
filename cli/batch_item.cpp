#include "cli/batch_item.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace varnel::cli {

OpenedItem OpenItem(const Item& item, int flags) {
  OpenedItem opened;
  if (item.root.empty()) {
    opened.fd.reset(::open(item.name.c_str(), flags));
    return opened;
  }
  if (item.dir) {
    opened.fd.reset(::openat(item.dir->fd(), item.name.c_str() + item.name.rfind('/') + 1, flags | O_NOFOLLOW));
    if (opened.fd.valid()) opened.dir = item.dir;
    return opened;
  }
  UniqueFd dir(::open(item.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return opened;
  std::string_view rest(item.name);
  rest.remove_prefix(item.below);
  for (size_t slash; (slash = rest.find('/')) != std::string_view::npos; rest.remove_prefix(slash + 1)) {
    dir.reset(::openat(dir.get(), std::string(rest.substr(0, slash)).c_str(),
                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.valid()) return opened;
  }
  opened.fd.reset(::openat(dir.get(), std::string(rest).c_str(), flags | O_NOFOLLOW));
  if (opened.fd.valid()) {
    opened.own = std::make_unique<OpenDirectory>(std::move(dir));
    opened.dir = opened.own.get();
  }
  return opened;
}

}  // namespace varnel::cli
