#ifndef VARNEL_TESTING_FAULT_FILE_H_
#define VARNEL_TESTING_FAULT_FILE_H_

// Files with faults on demand (short calls, read errors, full disks, hooks
// midway) and files in memory, for the tests of the streams.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/byte_stream.h"

namespace varnel::testing {

// What a FaultFile does to the calls that pass through it.
struct Faults {
  size_t limit = SIZE_MAX;          // bytes that pass; every call after them fails
  int error = EIO;                  // errno of the calls past the limit (ENOSPC for a full disk)
  int close_error = 0;              // Close() fails with this errno unless it is 0
  std::vector<size_t> chunks{};     // a call moves at most the next of these sizes, repeating; none: all asked
  size_t whole_prefix = 0;          // until this many bytes have passed, calls move all asked
  std::function<void()> on_read{};  // called after every read that brought bytes
};

// A file over another one with faults on demand: short reads and writes,
// a read error or a full disk after some bytes, a failing close, and a hook
// that lets a test change the world in the middle of a run.
class FaultFile : public BlockFile {
 public:
  FaultFile(std::unique_ptr<BlockFile> inner, Faults faults);
  long ReadBlock(uint8_t* buffer, size_t n) override;
  long WriteBlock(const uint8_t* data, size_t n) override;
  int Close() override;

 private:
  // How many of n bytes the next call may move, short of the limit.
  size_t Allowance(size_t n);
  long Fail() const;

  std::unique_ptr<BlockFile> inner_;
  Faults faults_;
  size_t next_chunk_ = 0;
  size_t moved_ = 0;
};

// A FaultFile over bytes in memory: reads take from data at read_at, writes
// append to it. `chunk` bounds every call unless the faults name sizes.
class MemoryFile : public FaultFile {
 public:
  struct Shared {
    std::string data;
    size_t read_at = 0;
    int closes = 0;  // how often Close() was called
  };
  explicit MemoryFile(std::shared_ptr<Shared> shared, size_t chunk = SIZE_MAX, Faults faults = {});
};

}  // namespace varnel::testing

#endif  // VARNEL_TESTING_FAULT_FILE_H_
