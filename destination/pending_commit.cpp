/*
 * Commits held replacements and flushes their file systems, one flush serving many files. Both
 * ways of flushing reduce the held files to descriptor and device pairs and run FlushDescriptors
 * over them. SharedFlush adds a queue under a mutex: the first thread to find no flush running
 * takes every waiting group, flushes unlocked and hands each its part of the results.
 */
#include "destination/pending_commit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <utility>

#include "destination/commit_calls.h"

namespace varnel {

PendingCommit::PendingCommit(std::unique_ptr<SafeDestination> dest)
    : dest_(std::move(dest)), under_way_(dest_ ? std::make_unique<ConversionUnderWay>() : nullptr) {}

ConversionOutcome PendingCommit::Commit(SafeDestination::Flush flush, UniqueFd* replaced) {
  if (!dest_) return {RoadStage::kCommit, EBADF, DestinationFault::kCommit};
  // Moved out first, so the object is empty whether the commit succeeds or fails, and a second
  // call gets EBADF.
  std::unique_ptr<SafeDestination> dest = std::move(dest_);
  const DestinationStatus done = dest->Commit(flush, replaced);
  dest.reset();
  under_way_.reset();
  return CommitOutcome(done);
}

int SyncFileSystem(int fd) { return CommitCallsInUse().FlushFileSystem(fd); }

namespace {

// A held file to flush: its descriptor (-1: no file) and file system.
struct Flushed {
  int fd;
  dev_t file_system;
};
// Empty slots keep an entry, since results are matched to files by index.
std::vector<Flushed> FilesOf(const std::vector<PendingCommit>& held) {
  std::vector<Flushed> files;
  files.reserve(held.size());
  for (const PendingCommit& file : held) files.push_back({file.descriptor(), file.file_system()});
  return files;
}

// FlushFileSystems over descriptors.
std::vector<int> FlushDescriptors(const std::vector<Flushed>& files, const FileSystemFlush& flush) {
  std::vector<int> results(files.size(), 0);
  std::vector<std::pair<dev_t, int>> flushed;  // file system, its result
  for (size_t i = 0; i < files.size(); ++i) {
    const int fd = files[i].fd;
    if (fd < 0) continue;
    bool found = false;
    // Files on systems 1, 1, 2 cause two flushes; the second file copies the first one's result,
    // an error included.
    for (const auto& [dev, result] : flushed) {
      if (dev == files[i].file_system) {
        results[i] = result;
        found = true;
        break;
      }
    }
    if (found) continue;
    results[i] = flush ? flush(fd) : SyncFileSystem(fd);
    flushed.emplace_back(files[i].file_system, results[i]);
  }
  return results;
}

}  // namespace

std::vector<int> FlushFileSystems(const std::vector<PendingCommit>& held, const FileSystemFlush& flush) {
  return FlushDescriptors(FilesOf(held), flush);
}

// Lives on the stack of the thread in Flush, which cannot return before done is set, so the
// pointers in waiting_ and groups stay valid.
struct SharedFlush::Group {
  const std::vector<PendingCommit>* held;
  std::vector<int> results;
  bool done = false;
};

std::vector<int> SharedFlush::Flush(const std::vector<PendingCommit>& held) {
  Group mine{&held, {}};
  std::unique_lock<std::mutex> lock(mutex_);
  waiting_.push_back(&mine);
  while (!mine.done) {
    if (flushing_) {
      flushed_.wait(lock);
      continue;
    }
    // No flush runs: this thread flushes for every group waiting, its own
    // among them.
    flushing_ = true;
    std::vector<Group*> groups;
    // Groups that arrive after this swap wait for the next flush, as this one might miss their
    // files.
    groups.swap(waiting_);
    // Unlocked so that other threads can queue during the flush.
    lock.unlock();
    std::vector<Flushed> files;
    for (const Group* group : groups) {
      const std::vector<Flushed> more = FilesOf(*group->held);
      files.insert(files.end(), more.begin(), more.end());
    }
    const std::vector<int> results = FlushDescriptors(files, flush_);
    lock.lock();
    size_t k = 0;
    for (Group* group : groups) {
      // Groups of 2 and 3 files take results 0 to 1 and 2 to 4.
      group->results.assign(results.begin() + static_cast<std::ptrdiff_t>(k),
                            results.begin() + static_cast<std::ptrdiff_t>(k + group->held->size()));
      k += group->held->size();
      group->done = true;
    }
    flushing_ = false;
    // Wakes all: finished groups return, and one still queued starts the next flush.
    flushed_.notify_all();
  }
  return std::move(mine.results);
}

size_t SharedFlush::waiting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return waiting_.size();
}

}  // namespace varnel
