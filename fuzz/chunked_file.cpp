/*
 * Reads and writes ask Allowance how much to move, copy that much from or to the shared Data, and
 * add it to moved_. That one total covers both directions, so the plan's prefix and failure point
 * do too. An allowance of 0 becomes -1 with the plan's errno.
 */
#include "fuzz/chunked_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace varnel::fuzz {

ChunkedFile::ChunkedFile(std::shared_ptr<Data> data, std::vector<size_t> chunks, Plan plan)
    : data_(std::move(data)), chunks_(std::move(chunks)), plan_(plan) {
  // Allowance takes an index modulo the list's size, so the list must not be empty.
  if (chunks_.empty()) chunks_.push_back(SIZE_MAX);
}

size_t ChunkedFile::Allowance(size_t n) {
  if (moved_ >= plan_.fail_at) return 0;
  if (moved_ < plan_.whole_prefix) return std::min(n, plan_.fail_at - moved_);
  size_t chunk = chunks_[next_chunk_];
  next_chunk_ = (next_chunk_ + 1) % chunks_.size();
  return std::min({n, chunk, plan_.fail_at - moved_});
}

long ChunkedFile::ReadBlock(uint8_t* buffer, size_t n) {
  size_t left = data_->source.size() - data_->read_at;
  // The end of the source reads as 0 only before the failure point. With 10 source bytes and
  // fail_at 10, the read after the last byte fails instead.
  if (left == 0 && moved_ < plan_.fail_at) return 0;
  size_t take = std::min(Allowance(n), left);
  if (take == 0) {
    errno = plan_.error;
    return -1;
  }
  std::memcpy(buffer, data_->source.data() + data_->read_at, take);
  data_->read_at += take;
  moved_ += take;
  return static_cast<long>(take);
}

long ChunkedFile::WriteBlock(const uint8_t* data, size_t n) {
  size_t take = Allowance(n);
  if (take == 0) {
    errno = plan_.error;
    return -1;
  }
  data_->written.append(reinterpret_cast<const char*>(data), take);
  moved_ += take;
  return static_cast<long>(take);
}

int ChunkedFile::Close() {
  ++data_->closes;
  if (plan_.close_error == 0) return 0;
  errno = plan_.close_error;
  return -1;
}

}  // namespace varnel::fuzz
