/*
 * Looks once: racing callers wait in call_once, then each copies the stored answer, a failed
 * look's errno included, never retried.
 */
#include "destination/directory_look.h"

#include <cerrno>

#include "destination/kernel_protections.h"

namespace varnel {

int DirectoryLook::Take(int dir_fd, struct stat* status, bool* keeps) {
  std::call_once(once_, [&] {
    if (::fstat(dir_fd, &status_) != 0) {
      error_ = errno;
      return;
    }
    keeps_ = KeepsWhatIsMadeInIt(dir_fd);
  });
  *status = status_;
  *keeps = keeps_;
  return error_;
}

}  // namespace varnel
