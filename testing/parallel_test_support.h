#ifndef VARNEL_TESTING_PARALLEL_TEST_SUPPORT_H_
#define VARNEL_TESTING_PARALLEL_TEST_SUPPORT_H_

// A source and a destination in memory read and written at offsets from
// several threads, with faults, for the tests of the parallel conversion.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "engine/positioned_file.h"

namespace varnel::testing {

// A source in memory, read at offsets from several threads. From the
// shrink_after-th read on it holds only its first shrink_to bytes (another
// program cut it); from the rewrite_after-th read on it holds rewritten
// instead, of the same length (another program wrote it anew in place);
// reads at or past fail_from fail with EIO.
class MemorySource : public PositionedSource {
 public:
  explicit MemorySource(std::string data) : data_(std::move(data)) {}
  long ReadAt(uint8_t* buffer, size_t n, uint64_t offset) override;

  uint64_t fail_from = UINT64_MAX;
  uint64_t shrink_to = UINT64_MAX;
  uint64_t shrink_after = 0;
  std::string rewritten;
  uint64_t rewrite_after = UINT64_MAX;

 private:
  const std::string data_;
  std::atomic<uint64_t> reads_{0};
};

// A destination in memory, written at offsets from several threads. Writes
// that reach fail_from fail with ENOSPC; the writes tried after the first
// failure are counted, and so are the writes that start at an offset that is
// no multiple of count_unaligned_to.
class MemoryDestination : public PositionedDestination {
 public:
  long WriteAt(std::span<const std::span<const uint8_t>> pieces, uint64_t offset) override;
  void Reserve(uint64_t length) override;
  int Finish(uint64_t length) override;

  std::string data() const;
  int writes_after_failure() const { return after_failure_; }
  int unaligned_writes() const { return unaligned_; }
  bool finished() const { return finished_; }

  uint64_t fail_from = UINT64_MAX;
  uint64_t count_unaligned_to = 1;

 private:
  mutable std::mutex mutex_;
  std::string data_;
  bool failed_ = false;
  int after_failure_ = 0;
  int unaligned_ = 0;
  bool finished_ = false;
};

}  // namespace varnel::testing

#endif  // VARNEL_TESTING_PARALLEL_TEST_SUPPORT_H_
