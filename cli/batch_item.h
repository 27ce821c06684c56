#ifndef VARNEL_CLI_BATCH_ITEM_H_
#define VARNEL_CLI_BATCH_ITEM_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "commands/pending_commit.h"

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
  std::string dest;       // the file a conversion writes, when known
  bool in_place = false;  // dest is the source's own name
  // A file found by walking the directory root: name is root's prefix and
  // the path below it, which starts at name[below].
  std::string root;
  size_t below = 0;
  std::vector<Message> messages;
  bool ok = true;
  bool out_of_space = false;  // writing failed for want of room (ENOSPC, EDQUOT)
  uint64_t bytes = 0;
  // check: its .editorconfig could not be read, so it has no verdict.
  bool unjudged = false;
  bool done = false;
  // A finished replacement waiting for its flush and commit.
  PendingCommit pending;
};

// Opens an item's file. A file found by the walk is reached the way the
// walk reached it: each directory below the root named on the command line
// relative to the one above and never through a link, so a directory
// swapped for a link meanwhile leads nowhere. *dir_fd gets the directory
// holding it (-1 for a named file). -1 with errno on failure.
int OpenItem(const Item& item, int flags, int* dir_fd);

}  // namespace varnel::cli

#endif  // VARNEL_CLI_BATCH_ITEM_H_
