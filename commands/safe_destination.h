#ifndef VARNEL_COMMANDS_SAFE_DESTINATION_H_
#define VARNEL_COMMANDS_SAFE_DESTINATION_H_

#include <sys/stat.h>

#include <memory>
#include <string>

#include "engine/byte_stream.h"

namespace varnel {

// Why writing a destination failed.
enum class DestinationFault {
  kNone,
  kCreate,  // Begin: the destination cannot be written or no file can be made beside it
  kCommit,  // Commit: flushing, closing or renaming the written file failed
  kBlockDevice,  // Begin: the name reaches a block device, which is never written
};

// The outcome of a step of SafeDestination; error is the errno behind a
// fault (EACCES, ENOENT, EISDIR, ENOSPC, EROFS, ...) so callers can word it.
struct DestinationStatus {
  DestinationFault fault = DestinationFault::kNone;
  int error = 0;
  bool ok() const { return fault == DestinationFault::kNone; }
};

// Writes a destination so that it is either the whole new content or what
// it was before. Begin makes a new temporary file beside the destination;
// the engine writes into it through stream(); Commit, called only after a
// conversion that read and wrote everything, renames it over the
// destination name; when that replaces an existing file, whose content is
// at stake, the new one is flushed to disk first. Abandon, or destruction
// without a Commit, removes the temporary file, so nothing is left behind.
//
// - A new destination gets the mode any new file gets (0666 less umask);
//   an existing one keeps its permission bits (and owner, where allowed).
// - A symbolic link as destination: its final target is replaced, the link
//   stays.
// - An existing destination that is not a regular file (/dev/null, a FIFO)
//   is opened and written directly: never renamed over, nothing removed.
// - An existing destination we may not write fails at Begin.
// - The source itself as destination converts correctly: the source is read
//   to its end before Commit replaces it.
// - While it exists the temporary file is listed for
//   RemoveTemporaryFiles (commands/temporary_files.h), so a program ended
//   by a signal can take it along.
//
// Use:
//   SafeDestination dest;
//   DestinationStatus begun = dest.Begin(path);
//   if (!begun.ok()) return ...;                  // cannot create; begun.error
//   std::unique_ptr<OutputStream> out = dest.TakeStream();
//   ConversionResult result = ConvertUnix(ui, source, *out);  // closes out
//   if (!result.ok()) return ...;                 // dest abandons on destruction
//   DestinationStatus done = dest.Commit();       // !done.ok(): write failed
class SafeDestination {
 public:
  // Whether an existing regular file may be replaced. Keeping it also
  // holds when another program makes the file while we write: the final
  // rename then refuses (EEXIST) instead of replacing it.
  enum class Existing { kReplace, kKeep };
  // Whether opening a FIFO or device destination may wait (for a reader).
  enum class Wait { kMay, kNever };

  explicit SafeDestination(Existing existing = Existing::kReplace, Wait wait = Wait::kMay)
      : keep_existing_(existing == Existing::kKeep), may_wait_(wait == Wait::kMay) {}
  // Abandons unless committed.
  ~SafeDestination();
  SafeDestination(const SafeDestination&) = delete;
  SafeDestination& operator=(const SafeDestination&) = delete;

  // Prepares writing path. On failure nothing was made and the fault is
  // kCreate (EEXIST for an existing file that is to be kept). Begin once
  // per object.
  DestinationStatus Begin(const std::string& path);

  // The stream to write, for the engine, which closes it; handed out once.
  // It must be closed before Commit or Abandon.
  std::unique_ptr<OutputStream> TakeStream();
  // The same as a bare BlockFile, for callers that wrap it; instead of
  // TakeStream, not besides it.
  std::unique_ptr<BlockFile> TakeFile();

  // Makes what was written the destination. On failure the temporary file
  // is removed and the destination is as it was (a device has simply been
  // written to).
  DestinationStatus Commit();
  // Drops what was written: the temporary file is removed; a device
  // destination is just closed. Safe to call more than once.
  void Abandon();

  // The file that ends up replaced (the destination, its links resolved).
  const std::string& target() const { return target_; }
  // True when the destination is written directly (not a regular file).
  bool direct() const { return direct_; }
  // The descriptor written, while begun.
  int descriptor() const { return fd_; }
  // The new file gets these access and modification times at Commit.
  void KeepTimes(const struct timespec& access, const struct timespec& modification);

 private:
  void CloseFd();

  std::string target_;
  std::string temp_;  // empty when writing directly or after the end
  int temp_slot_ = -1;  // temp_ in the table a fatal signal empties
  int fd_ = -1;
  bool direct_ = false;
  bool replaces_ = false;  // an existing regular file is to be replaced
  bool keep_existing_;
  bool may_wait_;
  bool keep_times_ = false;
  struct timespec times_[2] = {};
  bool handed_out_ = false;
  bool done_ = false;
};

}  // namespace varnel

#endif  // VARNEL_COMMANDS_SAFE_DESTINATION_H_
