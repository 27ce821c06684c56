#include "cli/batch_collisions.h"

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <optional>
#include <tuple>

#include "cli/name_quoting.h"
#include "commands/default_name.h"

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

}  // namespace

void AssignDestinations(const CliOptions& options, std::vector<Item>& items) {
  const char mark = options.command == Command::kLayout ? kLayoutMark : kFormatMark;
  for (Item& item : items) {
    if (!item.refusal.empty()) continue;
    if (options.in_place) {
      item.dest = item.name;
      item.in_place = true;
    } else if (options.output) {
      item.dest = *options.output;
      item.in_place =
          item.name != "-" && item.dest != "-" &&
          std::filesystem::path(item.dest).lexically_normal() == std::filesystem::path(item.name).lexically_normal();
    } else {
      item.dest = item.name == "-" ? "-" : DefaultDestinationName(item.name, mark);
    }
  }
}

void RefuseCollisions(const CliOptions& options, std::vector<Item>& items) {
  if (options.command != Command::kFormat && options.command != Command::kLayout) return;
  if (options.output && *options.output == "-") return;
  std::map<Identity, size_t> sources;
  for (size_t i = 0; i < items.size(); ++i) {
    if (!items[i].refusal.empty() || items[i].name == "-") continue;
    struct stat info;
    if (::stat(items[i].name.c_str(), &info) == 0) sources.emplace(Identity{info.st_dev, info.st_ino, ""}, i);
  }
  std::map<Identity, size_t> written;
  for (size_t i = 0; i < items.size(); ++i) {
    Item& item = items[i];
    if (!item.refusal.empty() || item.name == "-") continue;
    const std::string& dest = item.dest;
    std::optional<Identity> id = IdentityOf(dest);
    if (!id) continue;
    // The item's own file reached by another name is converted in place.
    if (IdentityOf(item.name) == id) item.in_place = true;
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
