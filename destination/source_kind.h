#ifndef VARNEL_DESTINATION_SOURCE_KIND_H_
#define VARNEL_DESTINATION_SOURCE_KIND_H_

// Sources whose reported size is no length (/proc, /sys), read to their end
// like a pipe.

#include <sys/stat.h>

namespace varnel {

// True when fd is a regular file whose reported size says nothing about
// its length: the files of /proc, /sys and the kernel's other virtual file
// systems report 0 or 4096 and are made as they are read. Such a file is
// read to its end like a pipe, never judged empty or shortened by its size.
bool SizeIsNoLength(int fd);
// The same for fd's status info, taken already.
bool SizeIsNoLength(int fd, const struct stat& info);

}  // namespace varnel

#endif  // VARNEL_DESTINATION_SOURCE_KIND_H_
