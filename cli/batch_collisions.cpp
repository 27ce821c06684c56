#include "cli/batch_collisions.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <optional>
#include <tuple>

#include "cli/name_quoting.h"
#include "destination/default_name.h"

namespace varnel::cli {

namespace {

// A file as the kernel knows it: device and inode of an existing file, or
// of the directory that would hold a new one together with its name.
struct Identity {
  dev_t dev = 0;
  ino_t ino = 0;
  std::string name;
  bool operator<(const Identity& o) const { return std::tie(dev, ino, name) < std::tie(o.dev, o.ino, o.name); }
  bool operator==(const Identity& o) const = default;
};

std::optional<Identity> IdentityOf(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) == 0) return Identity{info.st_dev, info.st_ino, ""};
  std::filesystem::path p(path);
  std::string dir = p.parent_path().string();
  if (dir.empty()) dir = ".";
  if (::stat(dir.c_str(), &info) != 0) return std::nullopt;  // the conversion says why
  return Identity{info.st_dev, info.st_ino, p.filename().string()};
}

// The directory and name of path's last entry, the directory's links
// followed.
std::optional<Identity> EntryOf(const std::string& path) {
  std::filesystem::path p(path);
  std::string dir = p.parent_path().string();
  if (dir.empty()) dir = path.starts_with('/') ? "/" : ".";
  struct stat info;
  if (::stat(dir.c_str(), &info) != 0) return std::nullopt;
  return Identity{info.st_dev, info.st_ino, p.filename().string()};
}

// The entry after the last slash of path.
const char* Leaf(const std::string& path) { return path.c_str() + path.rfind('/') + 1; }

// Whether dest names an entry of the directory that holds name.
bool SameFolder(const std::string& name, const std::string& dest) {
  const size_t slash = name.rfind('/');
  return dest.size() > slash + 1 && dest.compare(0, slash + 1, name, 0, slash + 1) == 0 &&
         dest.find('/', slash + 1) == std::string::npos;
}

// The identities of a run's names, each looked at once: a file the walk
// found in the directory it keeps open (no path resolved again), and a
// destination beside it there too.
class Identities {
 public:
  // An existing source's file (for a link the walk follows, the file it
  // leads to).
  std::optional<Identity> Source(const Item& item) {
    struct stat info;
    const int got = item.dir ? ::fstatat(item.dir->fd(), Leaf(item.name), &info, item.link ? 0 : AT_SYMLINK_NOFOLLOW)
                             : ::stat(item.name.c_str(), &info);
    if (got != 0) return std::nullopt;
    return Identity{info.st_dev, info.st_ino, ""};
  }

  // The directory and name of a file the walk found.
  std::optional<Identity> Entry(const Item& item) {
    auto [at, added] = folders_.try_emplace(item.dir);
    struct stat info;
    if (added && ::fstat(item.dir->fd(), &info) == 0) at->second = Identity{info.st_dev, info.st_ino, ""};
    if (!at->second) return std::nullopt;
    return Identity{at->second->dev, at->second->ino, Leaf(item.name)};
  }

  // The file a destination is, or the directory and name it would be.
  std::optional<Identity> Destination(const Item& item, const std::optional<Identity>& source) {
    if (item.dest == item.name && source) return source;
    if (!item.dir || !SameFolder(item.name, item.dest)) return IdentityOf(item.dest);
    struct stat info;
    if (::fstatat(item.dir->fd(), Leaf(item.dest), &info, 0) == 0) return Identity{info.st_dev, info.st_ino, ""};
    auto [at, added] = folders_.try_emplace(item.dir);
    if (added && ::fstat(item.dir->fd(), &info) == 0) at->second = Identity{info.st_dev, info.st_ino, ""};
    if (!at->second) return std::nullopt;
    return Identity{at->second->dev, at->second->ino, Leaf(item.dest)};
  }

 private:
  std::map<const OpenDirectory*, std::optional<Identity>> folders_;
};

}  // namespace

void AssignDestination(const CliOptions& options, Item& item) {
  const char mark = options.command == Command::kLayout ? kLayoutMark : kFormatMark;
  if (!item.refusal.empty() || !item.note.empty()) return;
  if (options.in_place) {
    item.dest = item.name;
    item.in_place = true;
  } else if (options.output) {
    item.dest = *options.output;
    item.in_place =
        item.name != "-" && item.dest != "-" &&
        std::filesystem::path(item.dest).lexically_normal() == std::filesystem::path(item.name).lexically_normal();
  } else {
    item.dest = item.name == "-" ? "-" : DefaultNameBeside(item.name, mark);
  }
}

struct InPlaceCollisions::Seen {
  Identities identities;
  // The directory entries replaced, and the files: each with whether a
  // name reached it through a link, which replaces the file the link
  // leads to, whatever name that has.
  std::map<Identity, size_t> entries;
  std::map<Identity, bool> files;
};

InPlaceCollisions::InPlaceCollisions(bool links_followed)
    : links_followed_(links_followed), seen_(std::make_unique<Seen>()) {}
InPlaceCollisions::~InPlaceCollisions() = default;

// In place, each name of a file with several (hard links) gets a
// replacement of its own: only the same entry reached twice, or a file
// reached through a link and by any other name, would be replaced twice.
void InPlaceCollisions::Check(Item& item) {
  if (!item.refusal.empty() || !item.note.empty() || item.name == "-") return;
  if (!links_followed_) {
    // Every name is opened without following a link at its end: a file
    // reached twice is an entry reached twice.
    const std::optional<Identity> entry = item.dir ? seen_->identities.Entry(item) : EntryOf(item.name);
    if (entry && !seen_->entries.emplace(*entry, 0).second)
      item.refusal = "varnel-cli: " + QuoteName(item.dest) + ": destination also of an earlier source of this run\n";
    return;
  }
  const std::optional<Identity> file = seen_->identities.Source(item);
  if (!file) return;  // the conversion says why
  // The walk tells the links it follows; a named file may be one too.
  struct stat info;
  const bool linked = item.link || (!item.dir && (::lstat(item.name.c_str(), &info) != 0 || S_ISLNK(info.st_mode)));
  std::optional<Identity> entry;
  if (!linked) entry = item.dir ? seen_->identities.Entry(item) : EntryOf(item.name);
  const auto [at, added] = seen_->files.emplace(*file, linked);
  bool twice = !added && (linked || at->second);
  at->second = at->second || linked;
  if (entry && !seen_->entries.emplace(*entry, 0).second) twice = true;
  if (twice)
    item.refusal = "varnel-cli: " + QuoteName(item.dest) + ": destination also of an earlier source of this run\n";
}

void RefuseCollisions(const CliOptions& options, std::deque<Item>& items) {
  if (options.command != Command::kFormat && options.command != Command::kLayout) return;
  if (options.output && *options.output == "-") return;
  if (options.in_place) {
    InPlaceCollisions check(options.follow_links);
    for (Item& item : items) check.Check(item);
    return;
  }
  Identities identities;
  std::vector<std::optional<Identity>> source_of(items.size());
  std::map<Identity, size_t> sources;
  for (size_t i = 0; i < items.size(); ++i) {
    if (!items[i].refusal.empty() || !items[i].note.empty() || items[i].name == "-") continue;
    source_of[i] = identities.Source(items[i]);
    if (source_of[i]) sources.emplace(*source_of[i], i);
  }
  std::map<Identity, size_t> written;
  for (size_t i = 0; i < items.size(); ++i) {
    Item& item = items[i];
    if (!item.refusal.empty() || !item.note.empty() || item.name == "-") continue;
    const std::string& dest = item.dest;
    std::optional<Identity> id = identities.Destination(item, source_of[i]);
    if (!id) continue;
    // The item's own file reached by another name is converted in place.
    if (source_of[i] ? source_of[i] == id : IdentityOf(item.name) == id) item.in_place = true;
    if (sources.contains(*id) && !item.in_place) {
      item.refusal = "varnel-cli: " + QuoteName(dest) + ": destination is another source of this run\n";
      continue;
    }
    if (!written.emplace(*id, i).second) {
      item.refusal = "varnel-cli: " + QuoteName(dest) + ": destination also of an earlier source of this run\n";
    }
  }
}

}  // namespace varnel::cli
