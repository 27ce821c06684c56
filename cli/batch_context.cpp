/*
 * Gathers what a file's work has to tell as messages on its item, so nothing here prints directly.
 * OpenSource opens and checks a source, EnvFor hands the conversion callbacks that end in the same
 * message list, and both mark the item failed through its ok flag. Per-file settings come from the
 * item when a look-up has already filled them in, else from a look-up for that one name.
 */
#include "cli/batch_context.h"

#include <cerrno>
#include <cstring>

#include "cli/name_quoting.h"

namespace varnel::cli {

// Zero becomes EIO, so a failure that left no errno is not reported as a success.
std::string Reason(int error) { return std::strerror(error != 0 ? error : EIO); }

void Note(const BatchContext& batch, Item& item, const std::string& line) {
  if (!batch.options.quiet) item.messages.push_back({true, "varnel-cli: " + line + "\n"});
}

void Fail(Item& item, const std::string& line) {
  item.messages.push_back({true, "varnel-cli: " + line + "\n"});
  item.ok = false;
}

void Unopened(const BatchContext& batch, Item& item, const std::string& shown) {
  // Must run before any call that may change errno. ELOOP is what O_NOFOLLOW gives for a link at
  // the end of a name.
  if (errno == ELOOP && !batch.options.follow_links && !item.link)
    return Note(batch, item, shown + ": skipped: symbolic link");
  Fail(item, shown + ": " + Reason(errno));
}

bool OpenSource(const BatchContext& batch, Item& item, const std::string& shown, int flags, OpenedItem* opened,
                struct stat* info, bool in_folder, const char* dir_hint) {
  *opened = OpenItem(item, flags | NoFollow(batch), in_folder);
  // Any failure leads to the second try, so the errno told afterwards is that of the open without
  // O_NOATIME.
  if (!opened->fd.valid() && (flags & O_NOATIME) != 0)
    *opened = OpenItem(item, (flags & ~O_NOATIME) | NoFollow(batch), in_folder);
  if (!opened->fd.valid()) return Unopened(batch, item, shown), false;
  if (::fstat(opened->fd.get(), info) != 0) return Fail(item, shown + ": " + Reason(errno)), false;
  if (S_ISDIR(info->st_mode)) return Fail(item, shown + ": " + Reason(EISDIR) + dir_hint), false;
  return true;
}

RunEnv EnvFor(const BatchContext& batch, Item& item) {
  RunEnv env;
  env.stdin_fd = batch.io.stdin_fd;
  env.stdout_fd = batch.io.stdout_fd;
  env.no_follow = !batch.options.follow_links;
  auto quoted = [&item](const std::string& line) {
    // For name "a.txt" and line "a.txt: too long", the first five characters are replaced by the
    // quoted name and ": too long" is kept. A line starting with neither name passes unchanged.
    for (const std::string* name : {&item.name, &item.dest}) {
      if (!name->empty() && line.starts_with(*name + ": ")) return QuoteName(*name) + line.substr(name->size());
    }
    return line;
  };
  // The callbacks refer to item, so it must neither move nor die while env is in use; quoted is a
  // local and is copied in.
  env.error = [&item, quoted](const std::string& line) {
    item.messages.push_back({true, "varnel-cli: " + quoted(line) + "\n"});
    item.ok = false;
  };
  // Gets no prefix and no newline: the text brings its own line ends.
  env.output = [&item, quoted](const std::string& line) { item.messages.push_back({false, quoted(line)}); };
  env.note = [&batch, &item, quoted](const std::string& line) { Note(batch, item, quoted(line)); };
  if (batch.single) env.progress = batch.io.progress;
  if (batch.io.wrap_source)
    env.wrap_source = [&batch, &item](std::unique_ptr<BlockFile> file) {
      return batch.io.wrap_source(std::move(file), item.name);
    };
  return env;
}

std::unique_ptr<BlockFile> Reading(const BatchContext& batch, int fd, const Item& item) {
  // A regular file's size, taken before, tells its end without a read.
  std::unique_ptr<BlockFile> file = item.bytes > 0 ? MakeFdFileOfSize(fd, item.bytes) : MakeFdFile(fd, false);
  return batch.io.wrap_source ? batch.io.wrap_source(std::move(file), item.name) : std::move(file);
}

// Without item.git set, batch.git must not be null.
GitLineEnds GitLineEndsOf(const BatchContext& batch, const Item& item) {
  return item.git ? *item.git : batch.git->LookUp({item.name}).front();
}

EditorConfigSettings EditorConfigOf(const BatchContext& batch, const Item& item) {
  return item.settings ? *item.settings : EditorConfigLookup(batch.editorconfig).Settings(item.name);
}

}  // namespace varnel::cli
