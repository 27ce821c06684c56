#ifndef VARNEL_CLI_BATCH_COLLISIONS_H_
#define VARNEL_CLI_BATCH_COLLISIONS_H_

// Where each file of a run is written, and the refusals that keep a run
// from writing over its own sources or writing one file twice.

#include <deque>
#include <map>
#include <memory>

#include "cli/batch_item.h"
#include "cli/options.h"

namespace varnel::cli {

// Works out an item's destination, once: the source itself with -i,
// -o DEST, standard output for standard input, or the default name; and
// whether that is the source's own name.
void AssignDestination(const CliOptions& options, Item& item);

// In one run no source is written by another's conversion and no file is
// written twice: a destination that is a source of the run (other than the
// item's own, which is converted in place) or that an earlier item writes
// is refused. The item's own file reached by another name counts as in
// place.
void RefuseCollisions(const CliOptions& options, std::deque<Item>& items);

// The same for a run in place (-i), item by item as they come: there every
// destination is its own source, so only a name reached again (the same
// entry of the same directory, or a file reached through a symbolic link
// and by another name) is refused, which the items before it decide. Each
// name of a file with several (hard links) is replaced on its own.
class InPlaceCollisions {
 public:
  // links_followed: --follow-links, without which no file is reached
  // through a link, and the entries alone decide (no look at the files).
  explicit InPlaceCollisions(bool links_followed);
  ~InPlaceCollisions();
  void Check(Item& item);

 private:
  struct Seen;
  const bool links_followed_;
  std::unique_ptr<Seen> seen_;
};

}  // namespace varnel::cli

#endif  // VARNEL_CLI_BATCH_COLLISIONS_H_
