#ifndef VARNEL_ENGINE_PENDING_RUN_H_
#define VARNEL_ENGINE_PENDING_RUN_H_

// Bytes that wait to learn what follows them (trailing blanks, line ends at
// the end so far), each one of two values (a blank or a TAB, a CR or an
// LF) or of four (line ends with the blanks kept between them). A run of
// one value is only counted; a mixed one keeps one bit a byte (two of four
// values), in memory up to a window and past it in an unnamed temporary
// file, so that memory stays the same however long the run grows.
//
//   PendingRun blanks(' ', '\t');
//   blanks.Add('\t');
//   blanks.Release([&](std::span<const uint8_t> bytes) { out.Write(bytes); });

#include <array>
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
  // A run of four values, two bits a byte; a byte none of them counts as
  // the first.
  explicit PendingRun(std::array<uint8_t, 4> values, size_t window_bits = kWindowBits);
  ~PendingRun();
  PendingRun(const PendingRun&) = delete;
  PendingRun& operator=(const PendingRun&) = delete;

  // Adds c, one of the run's values.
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
  void Push(uint8_t code);
  // The code of the byte c, and the word of 64 bits that holds code only.
  uint8_t CodeOf(uint8_t c) const;
  uint64_t WordOf(uint8_t code) const;
  // Bytes a word of the window holds.
  uint64_t PerWord() const { return 64 / bits_; }
  // Writes the bytes from at on (at most n) into out: how many, 0 on a
  // failed reading of the temporary file.
  size_t Expand(uint64_t at, uint8_t* out, size_t n);
  // The codes of bytes from `from` on, words.size() words of them, kept in
  // the temporary file.
  bool ReadSpilled(uint64_t from, std::vector<uint64_t>& words);

  const std::array<uint8_t, 4> values_;
  const unsigned bits_;  // a byte's code: 1 bit for two values, 2 for four
  const size_t window_bits_;
  uint64_t size_ = 0;
  bool uniform_ = true;  // every byte so far is first_: only counted
  uint8_t first_ = 0;
  // The codes of bytes [spilled_, size_) while mixed; the ones before are
  // in spill_fd_.
  std::vector<uint64_t> window_;
  uint64_t spilled_ = 0;
  int spill_fd_ = -1;
  bool spill_failed_ = false;  // no temporary file: the window grows instead
  std::vector<uint64_t> read_back_;
};

}  // namespace varnel

#endif  // VARNEL_ENGINE_PENDING_RUN_H_
