#include "commands/file_access.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "commands/effective_ids.h"

namespace varnel {

namespace {

constexpr char kAccessAcl[] = "system.posix_acl_access";

// The value of attribute name of fd; false when it has none or cannot be
// read (errno says which).
bool GetAttribute(int fd, const char* name, std::vector<char>* value) {
  for (;;) {
    ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
    if (size < 0) return false;
    value->resize(static_cast<size_t>(size));
    ssize_t got = ::fgetxattr(fd, name, value->data(), value->size());
    if (got >= 0) {
      value->resize(static_cast<size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;  // grown meanwhile: ask again
  }
}

// What an access ACL as the kernel stores it (a version, then tag,
// permission, id per entry) grants beyond the mode: the owning group's own
// entry and the narrowest named user or group entry, each within the mask.
struct AclBits {
  mode_t group = 07;
  mode_t named = 07;
};
AclBits BitsOf(const std::vector<char>& acl) {
  constexpr uint16_t kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10;
  constexpr size_t kHeader = 4, kEntry = 8;
  AclBits bits;
  mode_t mask = 07;
  for (size_t at = kHeader; at + kEntry <= acl.size(); at += kEntry) {
    uint16_t tag, perm;
    std::memcpy(&tag, acl.data() + at, 2);
    std::memcpy(&perm, acl.data() + at + 2, 2);
    if (tag == kGroupObj) bits.group = perm & 07;
    if (tag == kUser || tag == kGroup) bits.named &= perm & 07;
    if (tag == kMask) mask = perm & 07;
  }
  bits.group &= mask;
  bits.named &= mask;
  return bits;
}

// Copies the user.* attributes; one that cannot be set is lost, which
// takes nobody's access away and gives none.
void CopyUserAttributes(int from, int to) {
  ssize_t size = ::flistxattr(from, nullptr, 0);
  if (size <= 0) return;
  std::vector<char> names(static_cast<size_t>(size));
  size = ::flistxattr(from, names.data(), names.size());
  if (size <= 0) return;
  std::vector<char> value;
  for (const char* name = names.data(); name < names.data() + size; name += std::strlen(name) + 1) {
    if (std::strncmp(name, "user.", 5) != 0) continue;
    if (GetAttribute(from, name, &value)) ::fsetxattr(to, name, value.data(), value.size(), 0);
  }
}

}  // namespace

int CopyAccess(int from, int to, const struct stat& old) {
  if ((old.st_uid != EffectiveUid() || old.st_gid != EffectiveGid()) && ::fchown(to, old.st_uid, old.st_gid) != 0) {
    // Not ours to give away; the group may still be ours to keep.
    if (::fchown(to, static_cast<uid_t>(-1), old.st_gid) != 0) {
      // The group the system gave the new file stays.
    }
  }
  struct stat now;
  if (::fstat(to, &now) != 0) return errno;
  const bool owner_kept = now.st_uid == old.st_uid;
  const bool group_kept = now.st_gid == old.st_gid;

  mode_t mode = old.st_mode & 07777;
  if (!owner_kept) mode &= ~S_ISUID;
  if (!group_kept) mode &= ~S_ISGID;

  std::vector<char> acl;
  const bool has_acl = GetAttribute(from, kAccessAcl, &acl);
  if (!has_acl && errno != ENODATA && errno != EOPNOTSUPP) return errno;
  bool acl_set = false;
  if (has_acl && owner_kept && group_kept) acl_set = ::fsetxattr(to, kAccessAcl, acl.data(), acl.size(), 0) == 0;

  // Whoever loses the class that spoke for them (the old owner, the old
  // owning group, users and groups the lost ACL named) falls into others
  // or the new group: those may do no more than each of them could.
  const AclBits acl_bits = has_acl ? BitsOf(acl) : AclBits{};
  const mode_t old_group = has_acl ? acl_bits.group : (mode >> 3) & 07;
  mode_t bound = 07;
  if (!owner_kept) bound &= (mode >> 6) & 07;
  if (!group_kept) bound &= old_group;
  if (has_acl && !acl_set) bound &= acl_bits.named;
  mode_t group = (has_acl && !acl_set ? old_group : (mode >> 3) & 07) & bound;
  // Another group was among the others: it may do only what they may.
  if (!group_kept) group &= mode & 07;
  if (!acl_set) mode = (mode & ~077) | (group << 3) | (mode & bound & 07);
  if (!acl_set && ::fremovexattr(to, kAccessAcl) != 0 && errno != ENODATA && errno != EOPNOTSUPP) {
    // A default ACL of the directory came with the new file and would stay.
    return errno;
  }
  // The mode last: with an ACL it sets the ACL's owner, mask and other
  // entries, which the old mode already agrees with.
  if (::fchmod(to, mode) != 0) return errno;
  CopyUserAttributes(from, to);
  return 0;
}

}  // namespace varnel
