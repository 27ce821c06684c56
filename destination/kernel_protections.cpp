#include "destination/kernel_protections.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "destination/effective_ids.h"

namespace varnel {

namespace {

// The level of a protection switch of /proc/sys/fs; 0 when unknown.
int ProtectionLevel(const char* name) {
  std::ifstream in(std::string("/proc/sys/fs/") + name);
  int level = 0;
  in >> level;
  return in ? level : 0;
}

}  // namespace

int ShellWouldBeRefused(const struct stat& dir, const struct stat& file) {
  if ((dir.st_mode & S_ISVTX) == 0) return 0;
  if (EffectiveUid() == file.st_uid || dir.st_uid == file.st_uid) return 0;
  int level = 0;
  if (S_ISREG(file.st_mode)) level = ProtectionLevel("protected_regular");
  if (S_ISFIFO(file.st_mode)) level = ProtectionLevel("protected_fifos");
  if (level >= 1 && (dir.st_mode & S_IWOTH) != 0) return EACCES;
  if (level >= 2 && (dir.st_mode & S_IWGRP) != 0) return EACCES;
  return 0;
}

int RenameWouldBeRefused(const struct stat& dir, const struct stat& file) {
  if ((dir.st_mode & S_ISVTX) == 0) return 0;
  const uid_t me = EffectiveUid();
  if (me == 0 || me == file.st_uid || me == dir.st_uid) return 0;
  return EPERM;
}

bool KeepsWhatIsMadeInIt(int dir_fd) {
  int flags = 0;
  bool known = ::ioctl(dir_fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (!known && errno == EBADF) {
    // An O_PATH descriptor takes no ioctl: the directory opened for it.
    const int dir = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;  // the steps after say why, if anything fails
    known = ::ioctl(dir, FS_IOC_GETFLAGS, &flags) == 0;
    ::close(dir);
  }
  return known && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

}  // namespace varnel
