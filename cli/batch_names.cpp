#include "cli/batch_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cli/file_walk.h"
#include "cli/name_quoting.h"

namespace varnel::cli {

namespace {

constexpr char kStdinName[] = "standard input";

std::string Reason(int error) { return std::strerror(error != 0 ? error : EIO); }

// Gives sink name, or with -r the files below it when it is a directory;
// the walks keep at most keep_open directories open in all, in kept.
void AddName(const CliOptions& options, const std::string& name, const ItemSink& sink, size_t keep_open,
             KeptDirectories* kept, const WalkFound& found) {
  struct stat info;
  if (options.recursive && name != "-" && ::stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    // The directory named is opened once; whatever is reached from its
    // name again later must be this very one.
    UniqueFd root(::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid() || ::fstat(root.get(), &info) != 0) {
      Item failed;
      failed.refusal = "varnel-cli: " + QuoteName(name) + ": " + Reason(errno) + "\n";
      sink(std::move(failed));
      return;
    }
    std::vector<WalkedFile> files;
    const size_t below = name.ends_with('/') ? name.size() : name.size() + 1;
    // The files found so far, handed on at each one the walk tells of.
    auto take = [&] {
      for (WalkedFile& f : files) {
        Item item(std::move(f.name));
        item.root = name;
        item.root_dev = info.st_dev;
        item.root_ino = info.st_ino;
        item.below = below;
        item.dir = f.dir;
        sink(std::move(item));
      }
      files.clear();
    };
    WalkOpenDirectory(
        std::move(root), name, &files,
        [&sink, &take](const std::string& where, int error) {
          take();
          Item failed;
          failed.refusal = "varnel-cli: " + QuoteName(where) + ": " + Reason(error) + "\n";
          sink(std::move(failed));
        },
        [&take, &found](const std::string& file) {
          take();
          if (found) found(file);
        },
        keep_open - std::min(keep_open, kept->size()), kept);
    take();
    return;
  }
  sink(Item(name));
}

}  // namespace

void GatherItems(const CliOptions& options, int stdin_fd, size_t keep_open, KeptDirectories* kept, const ItemSink& sink,
                 const WalkFound& found) {
  for (const std::string& name : options.sources) AddName(options, name, sink, keep_open, kept, found);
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
    AddName(options, name == "-" ? "./-" : name, sink, keep_open, kept, found);
}

}  // namespace varnel::cli
