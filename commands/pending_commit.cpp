#include "commands/pending_commit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace varnel {

PendingCommit::PendingCommit(std::unique_ptr<SafeDestination> dest)
    : dest_(std::move(dest)), under_way_(dest_ ? std::make_unique<ConversionUnderWay>() : nullptr) {}

ConversionOutcome PendingCommit::Commit(SafeDestination::Flush flush) {
  if (!dest_) return {RoadStage::kCommit, EBADF, DestinationFault::kCommit};
  std::unique_ptr<SafeDestination> dest = std::move(dest_);
  const DestinationStatus done = dest->Commit(flush);
  dest.reset();
  under_way_.reset();
  return CommitOutcome(done);
}

int SyncFileSystem(int fd) { return ::syncfs(fd) == 0 ? 0 : errno; }

std::vector<int> FlushFileSystems(const std::vector<PendingCommit>& held, const FileSystemFlush& flush) {
  std::vector<int> results(held.size(), 0);
  std::vector<std::pair<dev_t, int>> flushed;  // file system, its result
  for (size_t i = 0; i < held.size(); ++i) {
    const int fd = held[i].descriptor();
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

}  // namespace varnel
