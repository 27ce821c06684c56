#include "destination/file_access.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "destination/effective_ids.h"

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

// The names of fd's extended attributes, one after another, each ended by
// a NUL; false when they cannot be listed (errno says why). A file without
// any costs this one call.
bool ListAttributes(int fd, std::vector<char>* names) {
  for (;;) {
    ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) return false;
    names->resize(static_cast<size_t>(size));
    if (size == 0) return true;
    size = ::flistxattr(fd, names->data(), names->size());
    if (size >= 0) {
      names->resize(static_cast<size_t>(size));
      return true;
    }
    if (errno != ERANGE) return false;  // grown meanwhile: ask again
  }
}

// Whether a list of ListAttributes holds name.
bool Lists(const std::vector<char>& names, const char* name) {
  for (size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1)
    if (std::strcmp(names.data() + at, name) == 0) return true;
  return false;
}

// Whether the attribute name stays with the text: not the ACL, which
// CopyAccess sets itself, nor another system.* one (the file system's own
// view of the file), nor those the kernel ties to the old file's bytes:
// file capabilities, which every write to a file removes, and the
// integrity measurements of the old text (security.ima, security.evm).
bool Kept(const char* name) {
  if (std::strncmp(name, "system.", 7) == 0) return false;
  for (const char* tied : {"security.capability", "security.ima", "security.evm"})
    if (std::strcmp(name, tied) == 0) return false;
  return true;
}

// Copies the attributes named in names that stay with the text: user.*,
// trusted.* (listed only to root), and security.* labels such as
// security.selinux. One that cannot be set (not ours to set, or not taken
// by the file system) is lost, and the new file keeps what the system gave
// it; a user.* or trusted.* attribute grants no access, and a label the
// system refuses us is one it gives every file we make there.
void CopyAttributes(int from, int to, const std::vector<char>& names) {
  std::vector<char> value;
  for (size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
    const char* name = names.data() + at;
    if (!Kept(name)) continue;
    if (GetAttribute(from, name, &value)) ::fsetxattr(to, name, value.data(), value.size(), 0);
  }
}

// The access ACL that says exactly what the permission bits of mode say
// (the owner, the owning group and others, nothing more), as the kernel
// stores one: a version, then tag, permission and id per entry.
std::vector<char> AclOfMode(mode_t mode) {
  constexpr uint32_t kVersion = 2, kNoId = 0xFFFFFFFF;
  constexpr uint16_t kUserObj = 0x01, kGroupObj = 0x04, kOther = 0x20;
  const struct {
    uint16_t tag;
    uint16_t perm;
  } entries[] = {{kUserObj, static_cast<uint16_t>((mode >> 6) & 07)},
                 {kGroupObj, static_cast<uint16_t>((mode >> 3) & 07)},
                 {kOther, static_cast<uint16_t>(mode & 07)}};
  std::vector<char> acl(4 + 8 * std::size(entries));
  std::memcpy(acl.data(), &kVersion, 4);
  char* at = acl.data() + 4;
  for (const auto& entry : entries) {
    std::memcpy(at, &entry.tag, 2);
    std::memcpy(at + 2, &entry.perm, 2);
    std::memcpy(at + 4, &kNoId, 4);
    at += 8;
  }
  return acl;
}

// Gives to, which has no ACL of its own to keep, the permission bits of
// mode and no ACL at all. The new file came with the access ACL the
// directory's default ACL gives (named users and groups), if the directory
// has one; an ACL equal to the mode replaces it, and the kernel keeps such
// an ACL as the permission bits alone, so this one call both sets them and
// drops whatever came with the file. Without ACLs on the file system
// nothing came with it, and the mode is set as such. The set-id and sticky
// bits, which no ACL holds, are set by the mode after it.
int SetModeWithoutAcl(int to, mode_t mode) {
  const std::vector<char> acl = AclOfMode(mode);
  if (::fsetxattr(to, kAccessAcl, acl.data(), acl.size(), 0) == 0) {
    if ((mode & 07000) == 0) return 0;
  } else if (errno != EOPNOTSUPP) {
    return errno;
  }
  return ::fchmod(to, mode) == 0 ? 0 : errno;
}

}  // namespace

int CopyAccess(int from, int to, const struct stat& old, struct stat* made) {
  if ((old.st_uid != EffectiveUid() || old.st_gid != EffectiveGid()) && ::fchown(to, old.st_uid, old.st_gid) != 0) {
    // Not ours to give away; the group may still be ours to keep.
    if (::fchown(to, static_cast<uid_t>(-1), old.st_gid) != 0) {
      // The group the system gave the new file stays.
    }
  }
  struct stat& now = *made;
  if (::fstat(to, &now) != 0) return errno;
  const bool owner_kept = now.st_uid == old.st_uid;
  const bool group_kept = now.st_gid == old.st_gid;

  mode_t mode = old.st_mode & 07777;
  if (!owner_kept) mode &= ~S_ISUID;
  if (!group_kept) mode &= ~S_ISGID;

  // One list of the old file's attributes tells whether it has an ACL and
  // other attributes; most files have neither, and the list is empty. A
  // list that cannot be had leaves the ACL to be asked for by its name.
  std::vector<char> names;
  const bool listed = ListAttributes(from, &names);
  if (!listed && errno != EOPNOTSUPP) names.assign(kAccessAcl, kAccessAcl + sizeof kAccessAcl);
  std::vector<char> acl;
  bool has_acl = false;
  if (Lists(names, kAccessAcl)) {
    has_acl = GetAttribute(from, kAccessAcl, &acl);
    if (!has_acl && errno != ENODATA && errno != EOPNOTSUPP) return errno;
  }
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
  if (!acl_set) {
    mode = (mode & ~077) | (group << 3) | (mode & bound & 07);
    if (int error = SetModeWithoutAcl(to, mode); error != 0) return error;
  } else if (::fchmod(to, mode) != 0) {
    // The mode last: with an ACL it sets the ACL's owner, mask and other
    // entries, which the old mode already agrees with.
    return errno;
  }
  if (listed) CopyAttributes(from, to, names);
  return 0;
}

}  // namespace varnel
