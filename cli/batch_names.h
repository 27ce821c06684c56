#ifndef VARNEL_CLI_BATCH_NAMES_H_
#define VARNEL_CLI_BATCH_NAMES_H_

// The names a run works on, in order, handed on as the walks find them so
// that the work starts before a long walk ends.

#include <functional>

#include "cli/batch_item.h"
#include "cli/options.h"

namespace varnel::cli {

// Takes each item as it is found.
using ItemSink = std::function<void(Item&& item)>;

// Gives sink the files a run works on, in order, as the walks find them:
// the SOURCEs, then the names of --files-from (read from stdin_fd for
// "-"), each directory replaced with -r by the files the walk finds below
// it. A directory or list that cannot be read is an item with its refusal.
// The walks keep up to keep_open directories open for the files found in
// them, in kept; found, where set, is told of each file a walk finds.
void GatherItems(const CliOptions& options, int stdin_fd, size_t keep_open, KeptDirectories* kept,
                 const ItemSink& sink, const WalkFound& found = {});

}  // namespace varnel::cli

#endif  // VARNEL_CLI_BATCH_NAMES_H_
