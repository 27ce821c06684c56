#ifndef VARNEL_CLI_BATCH_ITEM_H_
#define VARNEL_CLI_BATCH_ITEM_H_

// One file of a batch, from its name to its messages, and how it is opened
// again where the walk found it, never through a link.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/editorconfig_settings.h"
#include "cli/file_walk.h"
#include "cli/git_attributes.h"
#include "destination/pending_commit.h"
#include "destination/unique_fd.h"

namespace varnel::cli {

// A line of a file's messages, for standard output or standard error.
struct Message {
  bool to_err;
  std::string text;  // whole lines
};

// One file of a batch and what working on it gave.
struct Item {
  explicit Item(std::string n = {}) : name(std::move(n)) {}
  std::string name;
  std::string refusal;    // set before any work: the item is only this line
  // Set before any work: the item is passed over with only this note
  // ("FILE: skipped: symbolic link"), which is no failure.
  std::string note;
  // A symbolic link the walk found and --follow-links follows.
  bool link = false;
  std::string dest;       // the file a conversion writes, when known
  bool in_place = false;  // dest is the source's own name
  // A file found by walking the directory root: name is root's prefix and
  // the path below it, which starts at name[below]; dir is the directory
  // the walk found it in, where the walk could keep that open, or the one
  // the item reached itself and keeps (own_dir) while it is worked on.
  std::string root;
  dev_t root_dev = 0;  // the directory root was when the walk opened it
  ino_t root_ino = 0;
  size_t below = 0;
  const OpenDirectory* dir = nullptr;
  std::unique_ptr<OpenDirectory> own_dir;
  std::vector<Message> messages;
  bool ok = true;
  bool out_of_space = false;  // writing failed for want of room (ENOSPC, EDQUOT)
  uint64_t bytes = 0;
  // Trouble, not a verdict (exit status 2): check could not read its
  // .editorconfig, or the list of names could not be read.
  bool unjudged = false;
  bool done = false;
  // A finished replacement waiting for its flush and commit.
  PendingCommit pending;
  // With --editorconfig: what its .editorconfig files ask, when looked up
  // with the others of its run.
  std::optional<EditorConfigSettings> settings;
  // With --gitattributes: its line ends as git writes them, looked up with
  // the others of its run.
  std::optional<GitLineEnds> git;
};

// An item's file opened, with the directory holding it for a file the walk
// found (null for a named file): the walk's, or one opened for it (own).
struct OpenedItem {
  UniqueFd fd;
  const OpenDirectory* dir = nullptr;
  std::unique_ptr<OpenDirectory> own;
  int dir_fd() const { return dir != nullptr ? dir->fd() : -1; }
};

// Opens an item's file. A file found by the walk is opened in the
// directory the walk found it in, never through a link; where the walk
// could not keep that open it is reached the way the walk reached it: the
// root named on the command line, which must still be the directory the
// walk opened (device and inode; else ESTALE), then each directory below it
// relative to the one above, so a directory swapped for a link meanwhile
// leads nowhere. A
// named file is opened by its name, or with in_folder in its folder,
// opened first and kept (own), so that a copy beside it is made in the
// very folder it was read from. An invalid fd with errno on failure.
OpenedItem OpenItem(const Item& item, int flags, bool in_folder = false);

// An item done with, or waiting long, closes the directory it opened
// itself; the walk's stay for their other files.
void LetOwnDirectoryGo(Item& item);

}  // namespace varnel::cli

#endif  // VARNEL_CLI_BATCH_ITEM_H_
