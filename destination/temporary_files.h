#ifndef VARNEL_DESTINATION_TEMPORARY_FILES_H_
#define VARNEL_DESTINATION_TEMPORARY_FILES_H_

// The table of named unfinished files a fatal signal empties, so that a
// program ended by a signal leaves no half-written file.

#include <signal.h>
#include <sys/stat.h>

#include <functional>

namespace varnel {

// The named unfinished files SafeDestination is writing right now, kept in
// a fixed table a signal handler can read, so that a program ended by a
// signal leaves no half-written file behind. (A file made without a name
// needs none of this: the kernel drops it with the last descriptor.)

// The table's room: so many named unfinished files at once, one for each
// worker a batch writes on, up to the processors of a large machine.
inline constexpr int kTemporaryFileSlots = 64;

// Remembers name in the directory dir_fd as live, holding the file `file`
// (its device and inode): a signal removes the name only while it holds
// that file, never one that took the name since. The slot for Forget, or
// -1 when the table is full (the file is then only removed the usual way).
// For a file made just now inside a FatalSignalBlock.
int RememberTemporaryFile(int dir_fd, const char* name, const struct stat& file);
// Gives the file `file`, made already without a name, the name `name` in
// dir_fd by place (0 or an errno) and lists it, with no need to keep the
// fatal signals out: the name is listed before place makes it, and a signal
// meanwhile, on this thread or another, removes it only if it holds the
// file, so that at no moment is it there unlisted. place's result; *slot
// the slot for Forget (-1 when place failed or the table is full). No
// system call of its own.
int NameTemporaryFile(int dir_fd, const char* name, const struct stat& file, const std::function<int()>& place,
                      int* slot);
// Drops a slot of RememberTemporaryFile or NameTemporaryFile; -1 is ignored.
void ForgetTemporaryFile(int slot);
// Unlinks every live temporary file that still holds its file.
// Async-signal-safe.
void RemoveTemporaryFiles();

// Every signal whose default action ends the program, and so should take
// its unfinished files along: SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE,
// SIGXCPU, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF.
sigset_t FatalSignals();

// Keeps the fatal signals out while a step makes or ends what a signal
// could not clean up half done: a file made under a hidden name before its
// inode is known, or the exchange of the new file with the old, after which
// the hidden name holds a file that is not ours until it is removed or
// exchanged back. A signal on another thread waits for it. On a thread
// that keeps them out already (a worker) it costs one call, not two.
class FatalSignalBlock {
 public:
  FatalSignalBlock();
  ~FatalSignalBlock();
  FatalSignalBlock(const FatalSignalBlock&) = delete;
  FatalSignalBlock& operator=(const FatalSignalBlock&) = delete;

 private:
  sigset_t saved_;
  bool restore_ = false;  // the block changed the mask
};

// Marks a conversion under way for its lifetime, so that a program that
// would rather finish its work on a signal (the desktop's close request)
// knows it must end at once instead.
class ConversionUnderWay {
 public:
  ConversionUnderWay();
  ~ConversionUnderWay();
  ConversionUnderWay(const ConversionUnderWay&) = delete;
  ConversionUnderWay& operator=(const ConversionUnderWay&) = delete;
};
// True while a ConversionUnderWay lives. Async-signal-safe.
bool ConversionsUnderWay();

// Removes the temporary files and ends the program by signal_number, as
// its default action would. For signal handlers; async-signal-safe.
[[noreturn]] void RemoveTemporaryFilesAndDie(int signal_number);

// What both programs do before they convert: a write past a file size
// limit fails and is reported instead of killing the program (SIGXFSZ is
// ignored), and for each fatal signal a handler removes the temporary
// files and then ends the program by that signal. A signal the process
// ignores stays ignored.
void PrepareSignalsForConversions();

}  // namespace varnel

#endif  // VARNEL_DESTINATION_TEMPORARY_FILES_H_
