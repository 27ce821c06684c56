#include "destination/own_unlinks.h"

#include <map>
#include <utility>
#include <vector>

namespace varnel {

namespace {

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// One removal of a name of ours: the file's change time before and after,
// and the names it had left.
struct Step {
  struct timespec before;
  struct timespec after;
  nlink_t names;
};

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}

// Files with other names whose names we removed, and what that did; only
// such files are noted, so the table stays as small as the run's links.
std::map<std::pair<dev_t, ino_t>, std::vector<Step>>& Steps() {
  static std::map<std::pair<dev_t, ino_t>, std::vector<Step>> steps;
  return steps;
}

}  // namespace

OwnUnlink::OwnUnlink(int fd) : fd_(fd) {
  if (::fstat(fd, &before_) != 0 || before_.st_nlink < 2) return;
  lock_ = std::unique_lock<std::mutex>(Lock());
  if (::fstat(fd, &before_) != 0) lock_.unlock();
}

OwnUnlink::OwnUnlink(int fd, const struct stat& found) : fd_(fd), before_(found) {
  if (before_.st_nlink < 2) return;
  // Looked at again under the lock, so that no note falls between.
  lock_ = std::unique_lock<std::mutex>(Lock());
  if (::fstat(fd, &before_) != 0) lock_.unlock();
}

void OwnUnlink::Done() {
  if (!lock_.owns_lock()) return;
  struct stat after;
  if (::fstat(fd_, &after) == 0 && after.st_nlink > 0 && !SameTime(after.st_ctim, before_.st_ctim))
    Steps()[{after.st_dev, after.st_ino}].push_back({before_.st_ctim, after.st_ctim, after.st_nlink});
  lock_.unlock();
}

bool OnlyOwnUnlinksSince(int fd, const struct stat& then) {
  std::lock_guard<std::mutex> guard(Lock());
  struct stat now;
  if (::fstat(fd, &now) != 0 || now.st_dev != then.st_dev || now.st_ino != then.st_ino ||
      now.st_size != then.st_size || !SameTime(now.st_mtim, then.st_mtim) || now.st_mode != then.st_mode ||
      now.st_uid != then.st_uid || now.st_gid != then.st_gid)
    return false;
  const auto found = Steps().find({now.st_dev, now.st_ino});
  if (found == Steps().end()) return false;
  // From the change time found, step by step through ours, to the one now.
  struct timespec at = then.st_ctim;
  nlink_t names = then.st_nlink;
  for (const Step& step : found->second) {
    if (!SameTime(step.before, at)) continue;
    at = step.after;
    names = step.names;
  }
  return SameTime(at, now.st_ctim) && names == now.st_nlink;
}

}  // namespace varnel
