#ifndef VARNEL_DESTINATION_DIRECTORY_LOOK_H_
#define VARNEL_DESTINATION_DIRECTORY_LOOK_H_

// One look at a directory that many destinations of a run are written in
// (a walk's directory): its status and whether it keeps what is made in
// it, taken for the first and given to the rest, from any thread.

#include <sys/stat.h>

#include <mutex>

namespace varnel {

class DirectoryLook {
 public:
  DirectoryLook() = default;
  DirectoryLook(const DirectoryLook&) = delete;
  DirectoryLook& operator=(const DirectoryLook&) = delete;

  // The status of the directory open as dir_fd (always the same one for
  // this look) and whether it keeps every entry made in it (append-only or
  // immutable): looked at on the first call, from then on as it was. 0 or
  // the errno of that look.
  int Take(int dir_fd, struct stat* status, bool* keeps);

 private:
  std::once_flag once_;
  int error_ = 0;
  struct stat status_ = {};
  bool keeps_ = false;
};

}  // namespace varnel

#endif  // VARNEL_DESTINATION_DIRECTORY_LOOK_H_
