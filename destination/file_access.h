#ifndef VARNEL_DESTINATION_FILE_ACCESS_H_
#define VARNEL_DESTINATION_FILE_ACCESS_H_

// Who may use a replacement: the old file's owner, mode, ACL and extended
// attributes carried over, never more access than the old file gave.

#include <sys/stat.h>

namespace varnel {

// Gives the new file `to`, which is to replace the file `from` (whose
// status is old), what decides who may use it: owner and group where the
// system lets us, the mode, the access ACL and the extended attributes
// that stay with the text (user.*, trusted.* and security.* labels where
// the system lets us set them; not file capabilities, security.ima,
// security.evm or other system.* ones), all through the descriptors. Whatever cannot be kept, the
// new file never grants more than the old one did: a group not kept loses
// what the others may not do, set-id bits go with an owner or group not
// kept, and an ACL that cannot be set leaves the owning group only its own
// entry. `to` must start with no access at all (mode 0). 0, or the errno
// of a call that failed, in which case `to` stays closed to everybody.
// *made gets the new file's status as taken on the way (its owner set, its
// mode not yet), for its device and inode.
int CopyAccess(int from, int to, const struct stat& old, struct stat* made);

}  // namespace varnel

#endif  // VARNEL_DESTINATION_FILE_ACCESS_H_
