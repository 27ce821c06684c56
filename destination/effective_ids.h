#ifndef VARNEL_DESTINATION_EFFECTIVE_IDS_H_
#define VARNEL_DESTINATION_EFFECTIVE_IDS_H_

// The user and group this process acts as, read once for every replacement
// to compare against.

#include <sys/types.h>

namespace varnel {

// The effective user and group this process acts as, read once: neither
// program ever changes them, and every replacement compares against them.
// A child forked by a test may take other ids, so a fork reads them anew.
uid_t EffectiveUid();
gid_t EffectiveGid();

}  // namespace varnel

#endif  // VARNEL_DESTINATION_EFFECTIVE_IDS_H_
