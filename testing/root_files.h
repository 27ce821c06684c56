#ifndef VARNEL_TESTING_ROOT_FILES_H_
#define VARNEL_TESTING_ROOT_FILES_H_

// Files that root's test programs share across the machine (the lock of
// the fs.protected_* switches and their saved values), in a folder only
// root may write: one that another user could plant or hold would let
// that user stall root's tests or steer what they write.

#include <string>
#include <utility>
#include <vector>

namespace varnel::testing {

// Where the shared files live: /run, root's and closed to others' writes
// (not /run/lock, which anyone may write, nor TMPDIR).
inline constexpr char kRootFolder[] = "/run";

// Opens the folder path without following a link: a descriptor, or -1
// with errno (EPERM when it is no folder of root's that only root may
// write, or we are not root).
int OpenRootFolder(const std::string& path = kRootFolder);

// Opens name in the folder dir_fd for reading and writing, made 0600 when
// missing, without following a link or waiting on a FIFO: a descriptor,
// or -1 with errno (EPERM when what is there is no regular file of root's
// with one name that only root may open).
int OpenRootFile(int dir_fd, const std::string& name);

// The switches' old values saved in text, lines of "PATH VALUE": only
// the entries that name a switch (/proc/sys/fs/protected_*) with a number.
std::vector<std::pair<std::string, std::string>> ParseSavedSwitches(const std::string& text);

}  // namespace varnel::testing

#endif  // VARNEL_TESTING_ROOT_FILES_H_
