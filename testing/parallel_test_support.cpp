/*
 * In-memory source and destination for conversions that read and write at offsets from several
 * threads. The source numbers its reads atomically to decide when its contents appear to change,
 * while the destination guards its bytes and counters with a mutex.
 */
#include "testing/parallel_test_support.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace varnel::testing {

long MemorySource::ReadAt(uint8_t* buffer, size_t n, uint64_t offset) {
  const uint64_t read = reads_++;
  if (offset + n > fail_from) {
    if (offset >= fail_from) {
      errno = EIO;
      return -1;
    }
    // A read across the boundary is shortened: with fail_from 10, 4 bytes at offset 8 become 2,
    // and a read at 10 fails.
    n = static_cast<size_t>(fail_from - offset);
  }
  uint64_t length = data_.size();
  if (read >= shrink_after) length = std::min(length, shrink_to);
  if (offset >= length) return 0;
  const size_t take = static_cast<size_t>(std::min<uint64_t>(n, length - offset));
  // The length was taken from data_, so rewritten must be at least as long.
  const std::string& data = read >= rewrite_after ? rewritten : data_;
  std::memcpy(buffer, data.data() + offset, take);
  return static_cast<long>(take);
}

long MemoryDestination::WriteAt(std::span<const std::span<const uint8_t>> pieces, uint64_t offset) {
  std::lock_guard lock(mutex_);
  if (failed_) ++after_failure_;
  if (offset % count_unaligned_to != 0) ++unaligned_;
  size_t n = 0;
  for (std::span<const uint8_t> piece : pieces) n += piece.size();
  // Unlike a read, a write crossing the boundary is refused whole and stores nothing.
  if (offset + n > fail_from) {
    failed_ = true;
    errno = ENOSPC;
    return -1;
  }
  if (data_.size() < offset + n) data_.resize(offset + n, '\0');
  for (std::span<const uint8_t> piece : pieces) {
    std::copy(piece.begin(), piece.end(), data_.begin() + static_cast<ptrdiff_t>(offset));
    offset += piece.size();
  }
  return static_cast<long>(n);
}

void MemoryDestination::Reserve(uint64_t length) {
  std::lock_guard lock(mutex_);
  // As fallocate(2) does: the file grows, its new bytes read as zeros.
  if (data_.size() < length) data_.resize(length, '\0');
}

int MemoryDestination::Finish(uint64_t length) {
  std::lock_guard lock(mutex_);
  // Cuts off whatever Reserve added beyond the final length.
  data_.resize(length);
  finished_ = true;
  return 0;
}

std::string MemoryDestination::data() const {
  std::lock_guard lock(mutex_);
  return data_;
}

}  // namespace varnel::testing
