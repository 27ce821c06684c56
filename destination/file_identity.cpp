/*
 * Compares stat results, by device and inode for identity, by length and times for change; the
 * hard-link question is asked only once these differ.
 */
#include "destination/file_identity.h"

#include "destination/own_unlinks.h"

namespace varnel {

namespace {

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool ChangedSince(int fd, const struct stat& then, bool renamed) {
  struct stat now;
  return ChangedSince(fd, then, renamed, &now);
}

bool ChangedSince(int fd, const struct stat& then, bool renamed, struct stat* now) {
  if (::fstat(fd, now) != 0) {
    *now = {};
    return true;
  }
  // With st_nlink 2 then and only ctime moved, OnlyOwnUnlinksSince decides; with st_nlink 1 the
  // difference alone means changed.
  if (!ChangedBetween(then, *now, renamed)) return false;
  // A file of several names that we replaced under another of them.
  return renamed || then.st_nlink < 2 || !OnlyOwnUnlinksSince(fd, then);
}

bool ChangedBetween(const struct stat& then, const struct stat& now, bool renamed) {
  if (now.st_size != then.st_size || !SameTime(now.st_mtim, then.st_mtim)) return true;
  // A chmod or a dropped link moves ctime but not mtime, so after a rename such changes go
  // unnoticed.
  return !renamed && !SameTime(now.st_ctim, then.st_ctim);
}

}  // namespace varnel
