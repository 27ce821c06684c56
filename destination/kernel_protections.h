#ifndef VARNEL_DESTINATION_KERNEL_PROTECTIONS_H_
#define VARNEL_DESTINATION_KERNEL_PROTECTIONS_H_

// The kernel's rules for sticky directories, read where a step must be
// refused before anything is made rather than when it is too late.

#include <sys/stat.h>

namespace varnel {

// Whether the kernel would let us open the existing file `file` of the
// directory `dir` with O_CREAT, as a shell redirection does: in a sticky
// directory another user's regular file is protected_regular's and another
// user's FIFO protected_fifos'. EACCES where it would refuse, else 0.
int ShellWouldBeRefused(const struct stat& dir, const struct stat& file);

// Whether renaming over `file` in `dir` is refused: in a sticky directory
// only the file's or the directory's owner (or root) may. EPERM or 0.
int RenameWouldBeRefused(const struct stat& dir, const struct stat& file);

// Whether the directory open as dir_fd keeps every entry
// made in it (append-only or immutable, chattr +a / +i): a name made there
// could never be removed or renamed again, not even by root. Asked of
// dir_fd itself; only an O_PATH one has the directory opened for the look.
bool KeepsWhatIsMadeInIt(int dir_fd);

}  // namespace varnel

#endif  // VARNEL_DESTINATION_KERNEL_PROTECTIONS_H_
