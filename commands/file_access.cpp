#include "commands/file_access.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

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

// The permission bits of the owning group's own entry in an access ACL as
// the kernel stores it (a version, then tag, permission, id per entry);
// -1 when there is none.
int GroupEntryBits(const std::vector<char>& acl) {
  constexpr uint16_t kGroupObj = 0x04;
  constexpr size_t kHeader = 4, kEntry = 8;
  for (size_t at = kHeader; at + kEntry <= acl.size(); at += kEntry) {
    uint16_t tag, perm;
    std::memcpy(&tag, acl.data() + at, 2);
    std::memcpy(&perm, acl.data() + at + 2, 2);
    if (tag == kGroupObj) return perm & 07;
  }
  return -1;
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
  if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) && ::fchown(to, old.st_uid, old.st_gid) != 0) {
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
  if (!group_kept) {
    // Another group: it may do only what everybody may.
    mode &= ~(S_ISGID | (070 & ~((mode & 07) << 3)));
  }

  std::vector<char> acl;
  const bool has_acl = GetAttribute(from, kAccessAcl, &acl);
  if (!has_acl && errno != ENODATA && errno != EOPNOTSUPP) return errno;
  bool acl_set = false;
  if (has_acl && owner_kept && group_kept) acl_set = ::fsetxattr(to, kAccessAcl, acl.data(), acl.size(), 0) == 0;
  if (has_acl && !acl_set) {
    // Without the ACL the group bits (the ACL's mask) would speak for the
    // owning group alone: give it no more than its own entry.
    int group_bits = GroupEntryBits(acl);
    if (group_bits >= 0) mode &= ~(070 & ~(static_cast<mode_t>(group_bits) << 3));
  }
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
