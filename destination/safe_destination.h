#ifndef VARNEL_DESTINATION_SAFE_DESTINATION_H_
#define VARNEL_DESTINATION_SAFE_DESTINATION_H_

// Writing a destination so that it is the whole new text or what it was:
// the kernel resolves every name, for root too, and nothing is left behind.

#include <sys/stat.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "destination/directory_look.h"
#include "destination/staging_file.h"
#include "destination/unique_fd.h"
#include "engine/byte_stream.h"

namespace varnel {

// Why writing a destination failed.
enum class DestinationFault {
  kNone,
  kCreate,       // Begin: the destination cannot be written or no file can be made beside it
  kCommit,       // Commit: flushing, closing or putting the written file in place failed
  kBlockDevice,  // Begin: the name reaches a block device, which is never written
};

// The outcome of a step of SafeDestination; error is the errno behind a
// fault (EACCES, ENOENT, EISDIR, ELOOP, ENOSPC, EROFS, EEXIST, ...) as the
// failing call gave it, so callers can word it; ESTALE: the file found at
// the name gave way to another meanwhile, which is left alone.
struct DestinationStatus {
  DestinationFault fault = DestinationFault::kNone;
  int error = 0;
  bool ok() const { return fault == DestinationFault::kNone; }
};

// Writes a destination so that it is either the whole new content or what
// it was before. Begin opens the destination's directory once and decides
// everything relative to it, letting the kernel resolve the name and its
// links, so its protections (protected_symlinks, protected_regular,
// permissions) hold as they would for a shell redirection, for root too.
// The new content goes to a file without a name in the destination's
// directory (O_TMPFILE; a hidden `.NAME.varnel-…` file where the file
// system has no such thing), which Commit, called only after a conversion
// that read and wrote everything, puts in place. Abandon, or destruction
// without a Commit, drops it, so nothing is left behind.
//
// - A new name: Commit links the file in place only if the name is still
//   free; a file or link that appeared meanwhile is kept (EEXIST).
// - An existing regular file, when it may be replaced: the new file gets
//   its owner, group, mode, ACL and extended attributes (as
//   destination/file_access.h says which) where the system
//   allows, and never more access than it had; Commit flushes it to disk
//   and exchanges it with the old one, which must still be the file found
//   at Begin. Another user's file in a sticky directory is replaced only
//   where protected_regular would let us open it.
// - A symbolic link: the name is opened for writing as the shell would
//   open it; the file it reached is replaced from its own directory and
//   the link stays. A dangling link is followed only when replacing.
// - A FIFO, character device, socket or terminal, or a name for a stream
//   this program already has open (/dev/stdout, /dev/fd/N): written
//   directly, at the stream's own offset, never renamed over or removed.
//   A block device is never written.
//
// Its kinds, which Begin decides:
//   kDirect       a stream written as it is, at its own offset: a FIFO, a
//                 device, a socket, or a file this program has open.
//   kNewName      a new file, linked at the free name at Commit.
//   kReplacement  a new file that takes the place of the regular file
//                 found (or made through a dangling link) at Commit.
// Its states, and the steps between them:
//   kIdle       not begun.
//                 Begin -> kOpen; a failed Begin -> kClosed
//   kOpen       begun: the file to write waits to be handed out.
//                 TakeFile -> kWriting
//   kWriting    handed out to the engine, which writes and closes it.
//   kFinished   what Commit sets on the file is set; nothing is in place.
//                 (Finish from kOpen or kWriting.)
//   kCommitted  the destination holds what was written: nothing left is
//               ours to remove, every descriptor is closed.
//                 (Commit from kOpen, kWriting or kFinished; a failed
//                 Commit -> kClosed.)
//   kClosed     abandoned, or failed: what was written is dropped and
//               every descriptor closed; a direct stream is just closed.
// ReplaceOnly (failing: -> kClosed), KeepTimes and OwnDirectory are for a
// begun destination, before kFinished for the first two. Abandon goes from
// any state but kCommitted to kClosed, and is safe to call again. A step
// out of turn (Begin twice, TakeFile twice, Commit before Begin or after
// its end, ...) is a fault of the caller's code, not of the file: the
// program stops there (abort).
//
// Use:
//   SafeDestination dest;
//   DestinationStatus begun = dest.Begin(path);
//   if (!begun.ok()) return ...;                  // cannot create; begun.error
//   OutputStream out(dest.TakeFile());
//   ConversionResult result = Convert(..., out);  // closes out
//   if (!result.ok()) return ...;                 // dest abandons on destruction
//   DestinationStatus done = dest.Commit();       // !done.ok(): write failed
class SafeDestination {
 public:
  enum class Kind { kDirect, kNewName, kReplacement };
  enum class State { kIdle, kOpen, kWriting, kFinished, kCommitted, kClosed };
  // Whether an existing regular file may be replaced.
  enum class Existing { kReplace, kKeep };
  // Whether opening a FIFO or device destination may wait (for a reader).
  enum class Wait { kMay, kNever };
  // The descriptors a begun replacement keeps open until Commit or
  // Abandon: the new file, the old one (old_fd_) and their directory
  // (dir_fd_, unless lent). Batches that hold many budget by it.
  static constexpr int kReplacingDescriptors = 3;
  // Where the unfinished file lives: without a name where the file system
  // allows, or always under a hidden name.
  enum class Staging { kUnnamed, kHidden };

  explicit SafeDestination(Existing existing = Existing::kReplace, Wait wait = Wait::kMay,
                           Staging staging = Staging::kUnnamed)
      : existing_(existing), wait_(wait), staging_place_(staging) {}
  // Abandons unless committed.
  ~SafeDestination();
  SafeDestination(const SafeDestination&) = delete;
  SafeDestination& operator=(const SafeDestination&) = delete;

  // Prepares writing path. On failure nothing was made (EEXIST for an
  // existing file that is to be kept). Begin once per object.
  DestinationStatus Begin(const std::string& path);
  // The same for the entry name of the directory open as dir_fd, which
  // stays the caller's: the name is looked up there, whatever has become of
  // the directory's own path meanwhile. The caller keeps dir_fd open until
  // Commit or Abandon (or destruction), or until OwnDirectory. look: one
  // look at that directory shared by the destinations of a run written
  // there (null: it is looked at for this one).
  DestinationStatus Begin(int dir_fd, const std::string& name, DirectoryLook* look = nullptr);

  // For a destination begun in a directory lent to Begin that is to
  // outlive the caller's descriptor (a replacement held for later): takes
  // a descriptor of its own for that directory. 0 or an errno.
  int OwnDirectory();

  // The file to write, for the engine's OutputStream, which closes it;
  // handed out once. It must be closed before Commit or Abandon. Null
  // when there is none: Begin failed, or the destination was abandoned.
  std::unique_ptr<BlockFile> TakeFile();

  // For a file converted in place, after Begin: the file to be replaced
  // must be the source as found before its first reading (found), and is
  // held against that until Commit, so that a save made since, by a rename
  // over the name or by writing into it, is left as it is. ESTALE, and
  // nothing made stays, when the name holds another file or that one
  // changed already.
  DestinationStatus ReplaceOnly(const struct stat& found);

  // The new file gets these access and modification times at Commit.
  void KeepTimes(const struct timespec& access, const struct timespec& modification);

  // Sets on the written file what Commit would (the kept times), so that a
  // flush of its file system afterwards covers all of it; Commit does it
  // itself when this was not called. Nothing is put in place yet.
  DestinationStatus Finish();

  // Whether Commit flushes a replacing file to disk itself, or the caller
  // has made it durable since Finish (syncfs on its file system).
  enum class Flush { kNow, kDone };
  // Makes what was written the destination. On failure the unfinished file
  // is dropped and the destination is as it was (a device has simply been
  // written to). replaced: where a replacement hands the old file's
  // descriptor, perhaps its last, for the caller to close when it likes
  // (that close frees its blocks, which can wait for the disk); null
  // closes it here.
  DestinationStatus Commit(Flush flush = Flush::kNow, UniqueFd* replaced = nullptr);
  // Drops what was written; a direct destination is just closed. Safe to
  // call more than once.
  void Abandon();

  // The kind Begin chose, once it has.
  Kind kind() const { return kind_; }
  State state() const { return state_; }
  // True when the destination is written directly (not replaced).
  bool direct() const { return state_ != State::kIdle && kind_ == Kind::kDirect; }
  // True when an existing file is to be replaced.
  bool replaces() const { return state_ != State::kIdle && kind_ == Kind::kReplacement; }
  // True while the unfinished file has no name at all: a fatal signal,
  // even SIGKILL, then leaves nothing behind without a table entry.
  bool unnamed() const { return staging_.state() == StagingFile::State::kUnnamed; }
  // The existing file to be replaced, as found at Begin; null when none is.
  const struct stat* replaced() const { return replaces() ? &old_ : nullptr; }
  // The descriptor written, while begun.
  int descriptor() const { return direct() ? fd_ : staging_.fd(); }
  // The file system a replacement is written on, for a flush of it.
  dev_t file_system() const { return made_.st_dev; }
  // The regular file to be replaced, reached through a name for a file
  // this program has open (/dev/fd/N) but not open for writing: the caller
  // refuses it when that file is its source. Null otherwise.
  const struct stat* replaced_open_file() const {
    return replaces() && reached_ == Reached::kOurOpenFile ? &old_ : nullptr;
  }

 private:
  // How a replacement's file was reached: at its name or through a link,
  // through a link to one of this program's open files, or made empty
  // through a dangling link (and removed again unless replaced).
  enum class Reached { kFound, kOurOpenFile, kMadeThroughLink };
  // The new file's access and modification times, as futimens takes them.
  struct Times {
    struct timespec at[2];
  };

  // Stops the program unless the state is one of allowed: a step out of turn.
  void Expect(std::initializer_list<State> allowed, const char* step) const;
  DestinationStatus BeginPath(const std::string& path);
  // dir_fd, owned or lent (owned empty).
  DestinationStatus BeginAt(UniqueFd owned, int dir_fd, const std::string& name);
  // Makes dir_fd the directory the new file goes into; owned as owned says.
  void KeepDirectory(UniqueFd owned, int dir_fd);
  DestinationStatus BeginNew(const std::string& name);
  DestinationStatus BeginThroughLink(int dir_fd, const std::string& name);
  DestinationStatus BeginDirect(int fd, bool ours);
  DestinationStatus BeginReplace(const std::string& name, int old_fd, const struct stat& old, Reached reached);
  DestinationStatus BeginReplaceReached(int link_dir, const std::string& link_name, int old_fd, const struct stat& info,
                                        Reached reached);
  // The status of dir_fd_ and whether it keeps what is made in it: from
  // the look lent with it, or asked now. 0 or an errno.
  int LookAtDirectory(struct stat* status, bool* keeps);
  // Whether dir_fd_ keeps what is made in it, the same way.
  bool DirectoryKeeps();
  DestinationStatus PutNewInPlace();
  DestinationStatus ReplaceOld();
  // Closes every descriptor and drops the unfinished file, if any is left.
  void Release();

  const Existing existing_;
  const Wait wait_;
  const Staging staging_place_;
  Kind kind_ = Kind::kNewName;
  State state_ = State::kIdle;
  Reached reached_ = Reached::kFound;
  // The descriptors, kReplacingDescriptors of them when replacing.
  int dir_fd_ = -1;             // the directory the new file goes into
  UniqueFd owned_dir_;          // dir_fd_ when ours; empty when lent by the caller of Begin
  DirectoryLook* look_ = nullptr;  // of the directory lent, look_fd_
  int look_fd_ = -1;
  std::string name_;            // its name there
  StagingFile staging_;         // the file written, unless direct
  int fd_ = -1;                 // the stream written directly
  struct stat old_ = {};        // the file to be replaced, as found at Begin
  struct stat made_ = {};       // the new file replacing it, as made
  int old_fd_ = -1;             // and held open
  std::optional<Times> times_;  // kept at Commit
};

}  // namespace varnel

#endif  // VARNEL_DESTINATION_SAFE_DESTINATION_H_
