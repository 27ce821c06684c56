#include "destination/source_kind.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>

namespace varnel {

bool SizeIsNoLength(int fd) {
  struct stat info;
  return ::fstat(fd, &info) == 0 && SizeIsNoLength(fd, info);
}

bool SizeIsNoLength(int fd, const struct stat& info) {
  if (!S_ISREG(info.st_mode)) return false;
  // Those file systems all sit on no device (major 0); one on a disk is
  // none of them, and a tree of files there pays no look at it.
  if (major(info.st_dev) != 0) return false;
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case BPF_FS_MAGIC:
    case EFIVARFS_MAGIC: return true;
    default: return false;
  }
}

}  // namespace varnel
