#ifndef VARNEL_FUZZ_CHUNKED_FILE_H_
#define VARNEL_FUZZ_CHUNKED_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/byte_stream.h"

namespace varnel::fuzz {

// A file in memory whose reads and writes move at most the next size of a
// repeating list a call, so the streams meet short reads and short writes
// wherever the fuzzer puts them. Once `fail_at` bytes have moved, every
// further call fails with `error` (a read error, a full disk); Close()
// fails with `close_error` unless it is 0.
class ChunkedFile : public BlockFile {
 public:
  struct Data {
    std::string_view source;  // what reads serve; it outlives the file
    std::string written;      // what writes left
    size_t read_at = 0;
    int closes = 0;      // how often Close() was called
  };
  struct Plan {
    size_t whole_prefix = 0;  // until this many bytes moved, calls move all asked
    size_t fail_at = SIZE_MAX;
    int error = 0;
    int close_error = 0;
  };

  ChunkedFile(std::shared_ptr<Data> data, std::vector<size_t> chunks, Plan plan);

  long ReadBlock(uint8_t* buffer, size_t n) override;
  long WriteBlock(const uint8_t* data, size_t n) override;
  int Close() override;

 private:
  // How many of n bytes the next call may move; 0 when it is to fail.
  size_t Allowance(size_t n);

  std::shared_ptr<Data> data_;
  std::vector<size_t> chunks_;
  size_t next_chunk_ = 0;
  Plan plan_;
  size_t moved_ = 0;
};

}  // namespace varnel::fuzz

#endif  // VARNEL_FUZZ_CHUNKED_FILE_H_
