#ifndef VARNEL_DESTINATION_FILE_IDENTITY_H_
#define VARNEL_DESTINATION_FILE_IDENTITY_H_

// Whether two looks are at one file and whether it changed between them,
// the questions every re-check before a replacement asks.

#include <sys/stat.h>

namespace varnel {

// The same file, however it is reached: device and inode.
bool SameFile(const struct stat& a, const struct stat& b);

// Whether the file open as fd was written or its attributes changed since
// it was found as then (its length, modification or change time); true
// when it cannot be looked at. A rename gives a file a new change time, so
// after one only the length and the modification time tell (renamed).
// What our own replacements of the file's other names (hard links) did to
// it is no change (destination/own_unlinks.h).
bool ChangedSince(int fd, const struct stat& then, bool renamed = false);
// The same, giving the look it took (*now; unset when fd could not be
// looked at), for a step right after that needs it too.
bool ChangedSince(int fd, const struct stat& then, bool renamed, struct stat* now);
// The same for two looks at one file already taken: then, and now after it.
bool ChangedBetween(const struct stat& then, const struct stat& now, bool renamed = false);

}  // namespace varnel

#endif  // VARNEL_DESTINATION_FILE_IDENTITY_H_
