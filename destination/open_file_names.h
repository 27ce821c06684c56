#ifndef VARNEL_DESTINATION_OPEN_FILE_NAMES_H_
#define VARNEL_DESTINATION_OPEN_FILE_NAMES_H_

// Names that reach files this program has open (/dev/stdout, /dev/fd/N,
// /proc/self/fd/N), and the places of open files, as the kernel knows them.

#include <sys/stat.h>

#include <string>

namespace varnel {

// True when resolving name in dir goes through a link of /proc that names
// an open file (/dev/stdout, /dev/fd/N, /proc/self/fd/N).
bool ThroughOpenFileLink(int dir_fd, const std::string& name);

// One of this program's own descriptors, other than except, open for
// writing on the file of info; -1 when there is none. The lowest wins:
// standard output before a later copy.
int OwnWritableDescriptor(const struct stat& info, int except);

// The directory (O_PATH) holding the file open as fd, which the link
// link_name of link_dir reached, and the file's name there; -1 with errno
// when there is none. A file deeper than a whole path can name from the
// root is found from the link's own directory by the link's text, the
// kernel resolving every part of it; the caller checks that the name there
// holds that very file.
int OpenPlaceOf(int fd, int link_dir, const std::string& link_name, std::string* name);

}  // namespace varnel

#endif  // VARNEL_DESTINATION_OPEN_FILE_NAMES_H_
