#ifndef VARNEL_COMMANDS_TEMPORARY_FILES_H_
#define VARNEL_COMMANDS_TEMPORARY_FILES_H_

#include <signal.h>

namespace varnel {

// The files SafeDestination is writing right now, kept in a fixed table a
// signal handler can read, so that a program ended by a signal leaves no
// half-written temporary file behind.

// Remembers path as live; the slot for Forget, or -1 when the table is
// full or the path too long (the file is then only removed the usual way).
int RememberTemporaryFile(const char* path);
// Drops a slot of RememberTemporaryFile; -1 is ignored.
void ForgetTemporaryFile(int slot);
// Unlinks every live temporary file. Async-signal-safe.
void RemoveTemporaryFiles();

// The signals that end a program and so should take its temporary files
// along: SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE.
sigset_t FatalSignals();

// Keeps the fatal signals out while a temporary file is made or renamed,
// so it is never there without being remembered.
class FatalSignalBlock {
 public:
  FatalSignalBlock();
  ~FatalSignalBlock();
  FatalSignalBlock(const FatalSignalBlock&) = delete;
  FatalSignalBlock& operator=(const FatalSignalBlock&) = delete;

 private:
  sigset_t saved_;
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

// Installs, for each fatal signal, a handler that removes the temporary
// files and then ends the program by that signal, as its default would.
// A signal the process ignores stays ignored.
void RemoveTemporaryFilesOnFatalSignals();

}  // namespace varnel

#endif  // VARNEL_COMMANDS_TEMPORARY_FILES_H_
