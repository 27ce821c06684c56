#include "cli/batch_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cli/file_walk.h"
#include "cli/name_quoting.h"
#include "cli/walk_rules.h"

namespace varnel::cli {

namespace {

constexpr char kStdinName[] = "standard input";

std::string Reason(int error) { return std::strerror(error != 0 ? error : EIO); }

// An item passed over with one note.
Item Noted(const std::string& name, const std::string& why) {
  Item item(name);
  item.note = QuoteName(name) + ": skipped: " + why;
  return item;
}

// Why --follow-links does not follow the link whose own status is link
// (its target's, where it has one, in target; reached is false for a
// dangling link); empty where it follows it. As root only a link owned by
// root or by its target's owner is followed, the kernel's rule for sticky
// folders, everywhere.
std::string NotFollowed(const struct stat& link, bool reached, const struct stat& target) {
  if (!reached) return "dangling symbolic link";
  if (S_ISDIR(target.st_mode)) return "symbolic link to a folder";
  if (::geteuid() == 0 && link.st_uid != 0 && link.st_uid != target.st_uid)
    return "symbolic link owned neither by root nor by its target's owner";
  return {};
}

// A symbolic link named or listed: passed over with a note, or with
// --follow-links followed where NotFollowed allows. True when it is taken.
bool TakesLink(const CliOptions& options, const std::string& name, const struct stat& link, const ItemSink& sink) {
  if (!options.follow_links) {
    sink(Noted(name, "symbolic link"));
    return false;
  }
  struct stat target;
  const bool reached = ::stat(name.c_str(), &target) == 0;
  if (!reached && errno != ENOENT) return true;  // opening it tells why
  const std::string why = NotFollowed(link, reached, target);
  if (why.empty()) return true;
  sink(Noted(name, why));
  return false;
}

// Why a link the walk found is passed over; empty where --follow-links
// follows it. Looked at in the directory the walk found it in.
std::string WalkedLinkRefusal(const CliOptions& options, const WalkedFile& f) {
  if (!options.follow_links) return "symbolic link";
  struct stat link, target;
  const char* base = f.name.c_str() + f.name.rfind('/') + 1;
  const bool seen = f.dir ? ::fstatat(f.dir->fd(), base, &link, AT_SYMLINK_NOFOLLOW) == 0
                          : ::lstat(f.name.c_str(), &link) == 0;
  if (!seen) return {};  // gone: opening it tells
  const bool reached = f.dir ? ::fstatat(f.dir->fd(), base, &target, 0) == 0 : ::stat(f.name.c_str(), &target) == 0;
  return NotFollowed(link, reached, target);
}

// An item that is only its refusal: "varnel-cli: NAME: reason".
Item Refused(const std::string& name, int error) {
  Item failed;
  failed.refusal = "varnel-cli: " + QuoteName(name) + ": " + Reason(error) + "\n";
  return failed;
}

// A directory named with -r, as its walk began: its name, its status then,
// and where the paths below it start in the names of its files.
struct WalkRoot {
  const std::string& name;
  struct stat info;
  size_t below;
};

// Gives sink the files a walk has found so far, each passed over with its
// note or an item that knows the walk's root; files is left empty.
void HandOnWalked(const CliOptions& options, const WalkRoot& root, std::vector<WalkedFile>& files,
                  const ItemSink& sink) {
  for (WalkedFile& f : files) {
    if (!f.skipped.empty()) {
      sink(Noted(f.name, f.skipped));
      continue;
    }
    if (f.link) {
      const std::string why = WalkedLinkRefusal(options, f);
      if (!why.empty()) {
        sink(Noted(f.name, why));
        continue;
      }
    }
    Item item(std::move(f.name));
    item.link = f.link;
    item.root = root.name;
    item.root_dev = root.info.st_dev;
    item.root_ino = root.info.st_ino;
    item.below = root.below;
    item.dir = f.dir;
    sink(std::move(item));
  }
  files.clear();
}

// Gives sink the files below the directory name, handed on as the walk
// finds them; the walk keeps at most keep_open directories open in all, in
// kept.
void AddWalked(const CliOptions& options, const std::string& name, const ItemSink& sink, size_t keep_open,
               KeptDirectories* kept, const WalkFound& found, const ExcludeGlobs& excludes) {
  // The directory named is opened once; whatever is reached from its
  // name again later must be this very one.
  UniqueFd dir(::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat info;
  if (!dir.valid() || ::fstat(dir.get(), &info) != 0) return sink(Refused(name, errno));
  const WalkRoot root{name, info, name.ends_with('/') ? name.size() : name.size() + 1};
  // What git ignores there is left out, and what the globs name.
  std::string said;
  const WalkRules rules(&excludes, !options.no_ignore, name, &said);
  if (!said.empty()) {
    Item told(name);
    told.note = said;
    sink(std::move(told));
  }
  const WalkFilter filter = [&rules](std::string_view path, bool folder, bool holds_git) {
    return rules.Look(path, folder, holds_git);
  };
  // The files found so far are handed on at each one the walk tells of.
  std::vector<WalkedFile> files;
  WalkOpenDirectory(
      std::move(dir), name, &files,
      [&](const std::string& where, int error) {
        HandOnWalked(options, root, files, sink);
        sink(Refused(where, error));
      },
      [&](const std::string& file) {
        HandOnWalked(options, root, files, sink);
        if (found) found(file);
      },
      keep_open - std::min(keep_open, kept->size()), kept, /*links=*/true, filter);
  HandOnWalked(options, root, files, sink);
}

// Gives sink name, or with -r the files below it when it is a directory;
// the walks keep at most keep_open directories open in all, in kept. A
// symbolic link is passed over with a note (unless --follow-links), and so
// is a folder listed (a submodule in git ls-files) without -r.
void AddName(const CliOptions& options, const std::string& name, const ItemSink& sink, size_t keep_open,
             KeptDirectories* kept, const WalkFound& found, bool listed, const ExcludeGlobs& excludes) {
  struct stat info;
  if (listed && excludes.Excludes(name)) return;
  if (name != "-" && ::lstat(name.c_str(), &info) == 0) {
    if (S_ISLNK(info.st_mode) && !TakesLink(options, name, info, sink)) return;
    if (S_ISDIR(info.st_mode) && listed && !options.recursive) return sink(Noted(name, "folder"));
  }
  if (options.recursive && name != "-" && ::lstat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
    return AddWalked(options, name, sink, keep_open, kept, found, excludes);
  sink(Item(name));
}

}  // namespace

void GatherItems(const CliOptions& options, int stdin_fd, size_t keep_open, KeptDirectories* kept, const ItemSink& sink,
                 const WalkFound& found) {
  ExcludeGlobs excludes;
  for (const std::string& glob : options.excludes) excludes.Add(glob);
  for (const std::string& file : options.exclude_from) {
    if (const int error = excludes.AddFrom(file); error != 0) {
      Item failed;
      failed.refusal = "varnel-cli: " + QuoteName(file) + ": " + Reason(error) + "\n";
      failed.unjudged = true;  // not one file's failure: the run has no rules
      sink(std::move(failed));
      return;
    }
  }
  for (const std::string& name : options.sources)
    AddName(options, name, sink, keep_open, kept, found, false, excludes);
  if (!options.files_from) return;
  const std::string& list = *options.files_from;
  std::string text;
  int error = 0;
  if (list == "-") {
    error = ReadAllFrom(stdin_fd, &text);
  } else {
    const int fd = ::open(list.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      error = errno;
    } else {
      error = ReadAllFrom(fd, &text);
      ::close(fd);
    }
  }
  if (error != 0) {
    Item failed;
    failed.refusal = "varnel-cli: " + QuoteName(list == "-" ? kStdinName : list) + ": " + Reason(error) + "\n";
    failed.unjudged = true;  // not one file's failure: the run has no list
    sink(std::move(failed));
    return;
  }
  // A listed "-" is a file of that name, not standard input.
  for (const std::string& name : SplitNames(text, options.null_names))
    AddName(options, name == "-" ? "./-" : name, sink, keep_open, kept, found, true, excludes);
}

}  // namespace varnel::cli
