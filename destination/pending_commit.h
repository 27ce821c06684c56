#ifndef VARNEL_DESTINATION_PENDING_COMMIT_H_
#define VARNEL_DESTINATION_PENDING_COMMIT_H_

// Finished replacements held back and flushed many at once (one syncfs a
// file system) before each is committed, so that a batch seldom waits for
// the disk.

#include <sys/types.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "destination/conversion_road.h"
#include "destination/safe_destination.h"
#include "destination/temporary_files.h"

namespace varnel {

// A finished replacement that RunConversion held back (ConversionRequest::
// hold): the new text, not yet flushed, in a file without a name beside the
// old one. Until Commit the old file is untouched and nothing else is
// there; dropped without a Commit (or on a fatal signal, even SIGKILL) it
// leaves nothing behind. Many are flushed at once with FlushFileSystems,
// which is what makes holding them worth it.
class PendingCommit {
 public:
  PendingCommit() = default;
  explicit PendingCommit(std::unique_ptr<SafeDestination> dest);
  PendingCommit(PendingCommit&&) noexcept = default;
  PendingCommit& operator=(PendingCommit&&) noexcept = default;
  // Abandons unless committed.
  ~PendingCommit() = default;

  // True while a finished file is held.
  bool held() const { return dest_ != nullptr; }
  // The finished file's descriptor, while held; -1 otherwise.
  int descriptor() const { return dest_ ? dest_->descriptor() : -1; }
  // The file system it is on, while held.
  dev_t file_system() const { return dest_ ? dest_->file_system() : 0; }

  // Puts the file in place. Flush::kDone: its file system was flushed
  // since it was held, so it gets no fsync of its own. Failures are those
  // of RunConversion's commit (kCommit, with the errno and fault); the old
  // file then stays as it was. replaced: as SafeDestination::Commit's.
  // Empty afterwards.
  ConversionOutcome Commit(SafeDestination::Flush flush, UniqueFd* replaced = nullptr);
  // Drops the finished file; the old one stays. Empty afterwards.
  void Abandon() { dest_.reset(); }

 private:
  std::unique_ptr<SafeDestination> dest_;
  // Held files are conversions under way for the desktop's close request.
  std::unique_ptr<ConversionUnderWay> under_way_;
};

// The flush of one file system, through a descriptor on it: syncfs(2)
// through the commit's call table for the real one, another for tests. 0
// or an errno.
using FileSystemFlush = std::function<int(int fd)>;
int SyncFileSystem(int fd);

// Flushes the file system of every held file, once for each file system
// among them (through the descriptor of one of its files), so that all of them are on
// the disk. Gives each file's result, in order: 0, or the errno of the
// flush of its file system.
std::vector<int> FlushFileSystems(const std::vector<PendingCommit>& held, const FileSystemFlush& flush);

// One flusher for the held files of many threads (group commit): a file
// system takes one flush at a time, so rather than queue a flush each, the
// groups handed in while a flush runs wait and share the next one. Every
// group is covered by a flush that starts after it is handed in.
class SharedFlush {
 public:
  // flush null: syncfs(2).
  explicit SharedFlush(FileSystemFlush flush) : flush_(std::move(flush)) {}
  SharedFlush(const SharedFlush&) = delete;
  SharedFlush& operator=(const SharedFlush&) = delete;

  // What FlushFileSystems gives for held, from a flush shared with the
  // groups that wait beside it; the caller may run it for all of them.
  std::vector<int> Flush(const std::vector<PendingCommit>& held);
  // Groups handed in that wait for a flush to start.
  size_t waiting() const;

 private:
  struct Group;
  const FileSystemFlush flush_;
  mutable std::mutex mutex_;
  std::condition_variable flushed_;
  std::vector<Group*> waiting_;  // for the next flush
  bool flushing_ = false;
};

}  // namespace varnel

#endif  // VARNEL_DESTINATION_PENDING_COMMIT_H_
