#ifndef VARNEL_DESTINATION_OWN_UNLINKS_H_
#define VARNEL_DESTINATION_OWN_UNLINKS_H_

// What this program's own replacements do to a file with several names, so
// that a replacement under one name is not taken for a save by another.

#include <sys/stat.h>

#include <mutex>

namespace varnel {

// A file replaced under one of its names keeps its other names (hard
// links), and the exchange and the removal of the old name give it a new
// change time. A replacement under another of its names, which found the
// file before, must not take that for a save: the replacements note what
// they did to such a file, and the looks at a file since it was found ask.

// Held around the exchange and the removal of an old file that has other
// names, so that no look at that file falls between them and the note.
class OwnUnlink {
 public:
  // fd: the old file, still under its name.
  explicit OwnUnlink(int fd);
  // The same where the old file was looked at just now (found, its
  // status): only a file with other names is looked at again.
  OwnUnlink(int fd, const struct stat& found);
  ~OwnUnlink() = default;
  OwnUnlink(const OwnUnlink&) = delete;
  OwnUnlink& operator=(const OwnUnlink&) = delete;
  // The old name is gone: notes the change time that gave the file.
  void Done();

 private:
  int fd_;
  struct stat before_ = {};
  std::unique_lock<std::mutex> lock_;  // held only for a file with other names
};

// Whether the file open as fd, found as then with other names, differs
// from then only by what this program's own replacements of its other
// names did to it: one name less each, a new change time, nothing else.
bool OnlyOwnUnlinksSince(int fd, const struct stat& then);

}  // namespace varnel

#endif  // VARNEL_DESTINATION_OWN_UNLINKS_H_
