#ifndef VARNEL_CLI_BATCH_COLLISIONS_H_
#define VARNEL_CLI_BATCH_COLLISIONS_H_

#include <vector>

#include "cli/batch_item.h"
#include "cli/options.h"

namespace varnel::cli {

// Works out each item's destination, once: the source itself with -i,
// -o DEST, standard output for standard input, or the default name; and
// whether that is the source's own name.
void AssignDestinations(const CliOptions& options, std::vector<Item>& items);

// In one run no source is written by another's conversion and no file is
// written twice: a destination that is a source of the run (other than the
// item's own, which is converted in place) or that an earlier item writes
// is refused. The item's own file reached by another name counts as in
// place.
void RefuseCollisions(const CliOptions& options, std::vector<Item>& items);

}  // namespace varnel::cli

#endif  // VARNEL_CLI_BATCH_COLLISIONS_H_
