/*
 * Finishes held destination files and gets their data to disk with few syncs. A held file gives
 * its descriptor to a flush and is committed through its SafeDestination at most once. Flushing
 * works per file system, so files sharing a device share one sync and its result. SharedFlush
 * extends this across threads: one thread flushes for every group queued so far, while the others
 * wait on a condition variable.
 */
#include "commands/pending_commit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <utility>

namespace varnel {

PendingCommit::PendingCommit(std::unique_ptr<SafeDestination> dest)
    : dest_(std::move(dest)), under_way_(dest_ ? std::make_unique<ConversionUnderWay>() : nullptr) {}

ConversionOutcome PendingCommit::Commit(SafeDestination::Flush flush) {
  if (!dest_) return {RoadStage::kCommit, EBADF, DestinationFault::kCommit};
  // Moving the destination out first makes a second call return EBADF.
  std::unique_ptr<SafeDestination> dest = std::move(dest_);
  const DestinationStatus done = dest->Commit(flush);
  // The destination is destroyed before under_way_ is released, so the conversion counts as under
  // way until then.
  dest.reset();
  under_way_.reset();
  return CommitOutcome(done);
}

int SyncFileSystem(int fd) { return ::syncfs(fd) == 0 ? 0 : errno; }

namespace {

// FlushFileSystems over descriptors (-1: no file).
std::vector<int> FlushDescriptors(const std::vector<int>& fds, const FileSystemFlush& flush) {
  // Results keep the order of fds: for {5, -1, 6} with 5 and 6 on one device, a single flush
  // failing with EIO gives {EIO, 0, EIO}.
  std::vector<int> results(fds.size(), 0);
  std::vector<std::pair<dev_t, int>> flushed;  // file system, its result
  for (size_t i = 0; i < fds.size(); ++i) {
    const int fd = fds[i];
    if (fd < 0) continue;
    struct stat info;
    if (::fstat(fd, &info) != 0) {
      results[i] = errno;
      continue;
    }
    bool found = false;
    for (const auto& [dev, result] : flushed) {
      if (dev == info.st_dev) {
        results[i] = result;
        found = true;
        break;
      }
    }
    if (found) continue;
    results[i] = flush ? flush(fd) : SyncFileSystem(fd);
    flushed.emplace_back(info.st_dev, results[i]);
  }
  return results;
}

}  // namespace

std::vector<int> FlushFileSystems(const std::vector<PendingCommit>& held, const FileSystemFlush& flush) {
  std::vector<int> fds;
  fds.reserve(held.size());
  for (const PendingCommit& file : held) fds.push_back(file.descriptor());
  return FlushDescriptors(fds, flush);
}

struct SharedFlush::Group {
  const std::vector<PendingCommit>* held;
  std::vector<int> results;
  bool done = false;
};

std::vector<int> SharedFlush::Flush(const std::vector<PendingCommit>& held) {
  Group mine{&held, {}};
  std::unique_lock<std::mutex> lock(mutex_);
  // The queue points into this thread's stack, which holds because the loop leaves only once done
  // is set under the mutex.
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
    // Groups arriving after this swap wait for the next flush, since the running one may miss
    // their data.
    groups.swap(waiting_);
    lock.unlock();
    std::vector<int> fds;
    for (const Group* group : groups)
      for (const PendingCommit& file : *group->held) fds.push_back(file.descriptor());
    const std::vector<int> results = FlushDescriptors(fds, flush_);
    lock.lock();
    // k is where a group's slice starts: groups of 2 and 3 files take results 0-1 and 2-4.
    size_t k = 0;
    for (Group* group : groups) {
      group->results.assign(results.begin() + static_cast<std::ptrdiff_t>(k),
                            results.begin() + static_cast<std::ptrdiff_t>(k + group->held->size()));
      k += group->held->size();
      group->done = true;
    }
    flushing_ = false;
    flushed_.notify_all();
  }
  return std::move(mine.results);
}

size_t SharedFlush::waiting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return waiting_.size();
}

}  // namespace varnel
