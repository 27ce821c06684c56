#ifndef VARNEL_COMMANDS_FILE_HELPERS_H_
#define VARNEL_COMMANDS_FILE_HELPERS_H_

// The desktop's small looks at a file before a conversion: whether it can
// be read, how long it is.

#include <cstdint>
#include <string>

namespace varnel {

// True when path can be opened for reading; a directory, or a file we may
// not read, counts as not existing. Opens nothing that stays open and never
// waits on a FIFO.
bool FileExists(const std::string& path);

// Length in bytes of the file at path, found through a read-only open; 0
// when it cannot be opened, is empty, or is not a regular file (a
// directory, a device, a FIFO have no length to convert).
int64_t GetSourceLength(const std::string& path);

}  // namespace varnel

#endif  // VARNEL_COMMANDS_FILE_HELPERS_H_
