#ifndef VARNEL_DESTINATION_STAGING_FILE_H_
#define VARNEL_DESTINATION_STAGING_FILE_H_

// The unfinished file of a destination as one object with its states, from
// its making to its place or its end.

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <string>

namespace varnel {

// The unfinished file of a destination, from its making to its end, beside
// the destination's name `name` in the directory dir_fd, with its entry in
// the table of unfinished files that a fatal signal empties while it has a
// name of its own.
//
// Its states, and the steps between them:
//   kNone       nothing made yet.
//                 Make -> kUnnamed, or kHidden where there are no unnamed files
//   kUnnamed    open for writing and without any name (O_TMPFILE): a
//               signal, even SIGKILL, leaves nothing.
//                 Name -> kHidden; Link -> kPlaced
//   kHidden     under a hidden name .NAME.varnel-XXXXXXXXXXXX beside the
//               destination, listed in the table.
//                 Rename -> kPlaced (the name free); Exchange -> kExchanged;
//                 RenameOver -> kPlaced (replacing)
//   kExchanged  at the destination's name; the hidden name now holds the
//               file that was there.
//                 ExchangeBack -> kHidden; RemoveReplaced -> kPlaced
//   kPlaced     the destination: nothing left is ours to remove.
//   kDropped    gone, nothing of it left.
// Drop (and destruction) goes from any state to kDropped, or leaves a
// kPlaced file alone; from kExchanged the file that was at the name goes
// back first. Every step returns 0 or the errno of the failed call, and a
// failed step leaves the state as it was.
class StagingFile {
 public:
  enum class State { kNone, kUnnamed, kHidden, kExchanged, kPlaced, kDropped };

  StagingFile() = default;
  ~StagingFile() { Drop(); }
  StagingFile(const StagingFile&) = delete;
  StagingFile& operator=(const StagingFile&) = delete;

  // Makes the file with mode; dir_fd outlives this object. hidden_only:
  // under a hidden name even where the file system has unnamed files;
  // may_hide false: never under one (EPERM where it would take one).
  int Make(int dir_fd, const std::string& name, mode_t mode, bool hidden_only, bool may_hide = true);
  // The same directory under another descriptor dir_fd (a copy of the
  // first, which may close afterwards); only before the file has a name.
  int Rehome(int dir_fd);
  // Gives the unnamed file, whose status is self, its hidden name, for a
  // step that needs a name; the table knows the name by the file it holds.
  int Name(const struct stat& self);
  // Links the unnamed file at the destination's name, only if it is free,
  // and closes it; a close that reports a lost write takes it back.
  int Link();
  // Closes the descriptor: 0, or the errno of a lost write. An unnamed
  // file is never closed this way (it would be lost).
  int Close();
  // Renames the closed hidden file to the destination's name, only if it
  // is free.
  int Rename();
  // Exchanges the hidden file with the file at the destination's name.
  // Until RemoveReplaced or ExchangeBack the hidden name holds a file
  // that is not the one listed, which a signal would leave there: the
  // caller keeps the fatal signals out meanwhile (FatalSignalBlock).
  int Exchange();
  // Exchanges them back.
  int ExchangeBack();
  // Removes the file the exchange put under the hidden name.
  int RemoveReplaced();
  // Renames the hidden file over the destination's name, replacing what is
  // there: for a file system without the exchange.
  int RenameOver();
  // Removes whatever of the file is ours.
  void Drop();

  State state() const { return state_; }
  // The descriptor written, until closed; -1 otherwise.
  int fd() const { return fd_; }
  // The hidden name, in kHidden and kExchanged.
  const std::string& hidden() const { return hidden_; }

 private:
  // Tries hidden names beside name_ until place (0 or an errno) makes the
  // file at one that was free and lists it in the table of unfinished
  // files (slot_), so that it is never there unlisted. 0, or the errno
  // that ended it.
  int TakeHiddenName(const std::function<int(const std::string& hidden)>& place);
  // Gives up the hidden name and its entry in the table.
  void Unlist();

  State state_ = State::kNone;
  int dir_fd_ = -1;
  std::string name_;
  int fd_ = -1;
  std::string hidden_;
  int slot_ = -1;  // hidden_ in the table of unfinished files
};

}  // namespace varnel

#endif  // VARNEL_DESTINATION_STAGING_FILE_H_
