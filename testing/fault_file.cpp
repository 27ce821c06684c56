/*
 * Wraps a file so that its reads, writes and close can be cut short or made to fail. Reads and
 * writes share one byte count and one position in the chunk list, and Allowance sizes each call
 * before it reaches the inner file. The in-memory variant is the same wrapper over a shared
 * string, which the test can still inspect after the file is gone.
 */
#include "testing/fault_file.h"

#include <algorithm>
#include <cstring>

namespace varnel::testing {
namespace {

// The bytes themselves, with no faults of their own.
class MemoryStore : public BlockFile {
 public:
  explicit MemoryStore(std::shared_ptr<MemoryFile::Shared> shared) : shared_(std::move(shared)) {}
  long ReadBlock(uint8_t* buffer, size_t n) override {
    // At the end of the data this is 0, which reads as end of file. read_at must not exceed the
    // size, or the subtraction wraps.
    size_t take = std::min(n, shared_->data.size() - shared_->read_at);
    std::memcpy(buffer, shared_->data.data() + shared_->read_at, take);
    shared_->read_at += take;
    return static_cast<long>(take);
  }
  long WriteBlock(const uint8_t* data, size_t n) override {
    shared_->data.append(reinterpret_cast<const char*>(data), n);
    return static_cast<long>(n);
  }
  int Close() override {
    ++shared_->closes;
    return 0;
  }

 private:
  std::shared_ptr<MemoryFile::Shared> shared_;
};

Faults WithChunk(Faults faults, size_t chunk) {
  if (faults.chunks.empty()) faults.chunks.push_back(chunk);
  return faults;
}

}  // namespace

FaultFile::FaultFile(std::unique_ptr<BlockFile> inner, Faults faults)
    : inner_(std::move(inner)), faults_(std::move(faults)) {
  // Allowance indexes the list and takes a remainder by its size, so it must not be empty.
  if (faults_.chunks.empty()) faults_.chunks.push_back(SIZE_MAX);
}

size_t FaultFile::Allowance(size_t n) {
  // Callers have checked that moved_ is below the limit, so the subtraction cannot wrap. With
  // limit 10 and chunks {4, 3}, calls for 8 bytes move 4, 3 and then 3, and the next one fails.
  if (moved_ < faults_.whole_prefix) return std::min(n, faults_.limit - moved_);
  size_t chunk = faults_.chunks[next_chunk_];
  next_chunk_ = (next_chunk_ + 1) % faults_.chunks.size();
  return std::min({n, chunk, faults_.limit - moved_});
}

long FaultFile::Fail() const {
  errno = faults_.error;
  return -1;
}

long FaultFile::ReadBlock(uint8_t* buffer, size_t n) {
  if (moved_ >= faults_.limit) return Fail();
  long got = inner_->ReadBlock(buffer, Allowance(n));
  if (got > 0) {
    moved_ += static_cast<size_t>(got);
    if (faults_.on_read) faults_.on_read();
  }
  return got;
}

long FaultFile::WriteBlock(const uint8_t* data, size_t n) {
  if (moved_ >= faults_.limit) return Fail();
  long put = inner_->WriteBlock(data, Allowance(n));
  if (put > 0) moved_ += static_cast<size_t>(put);
  return put;
}

int FaultFile::Close() {
  // The inner file is closed even when a failure is to be reported.
  int rc = inner_->Close();
  if (faults_.close_error == 0) return rc;
  errno = faults_.close_error;
  return -1;
}

MemoryFile::MemoryFile(std::shared_ptr<Shared> shared, size_t chunk, Faults faults)
    : FaultFile(std::make_unique<MemoryStore>(std::move(shared)), WithChunk(std::move(faults), chunk)) {}

}  // namespace varnel::testing
