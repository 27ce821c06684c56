#ifndef VARNEL_ENGINE_PENDING_RUN_H_
#define VARNEL_ENGINE_PENDING_RUN_H_

// Bytes that wait to learn what follows them (trailing blanks, line ends at
// the end so far), each one of two values: a blank or a TAB, a CR or an LF.
// A run of one value is only counted; a mixed one keeps one bit a byte, in
// memory up to a window and past it in an unnamed temporary file, so that
// memory stays the same however long the run grows.
//
//   PendingRun blanks(' ', '\t');
//   blanks.Add('\t');
//   blanks.Release([&](std::span<const uint8_t> bytes) { out.Write(bytes); });

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace varnel {

class PendingRun {
 public:
  // Bits held in memory before they go to the temporary file.
  static constexpr size_t kWindowBits = size_t{64} * 1024 * 8;

  // The run's bytes are zero or one; window_bits (a multiple of 64) is for
  // tests.
  PendingRun(uint8_t zero, uint8_t one, size_t window_bits = kWindowBits);
  ~PendingRun();
  PendingRun(const PendingRun&) = delete;
  PendingRun& operator=(const PendingRun&) = delete;

  // Adds c, which is zero or one.
  void Add(uint8_t c);
  uint64_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Forgets the run.
  void Clear();

  // Hands every byte to put, in order and in pieces, then forgets them.
  // False (errno set) when the temporary file could not be read back.
  template <typename Put>
  bool Release(Put put) {
    uint8_t bytes[4096];
    bool ok = true;
    for (uint64_t at = 0; at < size_;) {
      const size_t n = Expand(at, bytes, sizeof bytes);
      if (n == 0) {
        ok = false;
        break;
      }
      put(std::span<const uint8_t>(bytes, n));
      at += n;
    }
    Clear();
    return ok;
  }

 private:
  void Push(bool bit);
  // Writes the bytes from at on (at most n) into out: how many, 0 on a
  // failed reading of the temporary file.
  size_t Expand(uint64_t at, uint8_t* out, size_t n);
  // The bits of [from, from + 64 * words.size()) kept in the temporary file.
  bool ReadSpilled(uint64_t from, std::vector<uint64_t>& words);

  const uint8_t zero_, one_;
  const size_t window_bits_;
  uint64_t size_ = 0;
  bool uniform_ = true;  // every byte so far is first_: only counted
  bool first_ = false;
  // Bits [spilled_, size_) while mixed; the ones before are in spill_fd_.
  std::vector<uint64_t> window_;
  uint64_t spilled_ = 0;
  int spill_fd_ = -1;
  bool spill_failed_ = false;  // no temporary file: the window grows instead
  std::vector<uint64_t> read_back_;
};

}  // namespace varnel

#endif  // VARNEL_ENGINE_PENDING_RUN_H_
