/*
 * Packs pending bytes into small codes and turns them back into bytes on release. Add only counts
 * while the values agree; the first different one makes it write the counted bytes out as codes,
 * and from then on Push takes each byte. Push fills 64-bit words from the low bits up and moves a
 * full window to the spill file, so spilled_ divides what Expand reads from the file from what it
 * reads in memory. Clear goes back to counting.
 */
#include "engine/pending_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace varnel {

namespace {

constexpr uint64_t kAll = ~uint64_t{0};

// An unnamed file under TMPDIR (or /tmp), gone with its last descriptor;
// -1 where none can be made.
int OpenSpillFile() {
  const char* dir = std::getenv("TMPDIR");
  if (dir == nullptr || *dir == '\0') dir = "/tmp";
  return ::open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}

}  // namespace

// The window is rounded down to whole words, at least one (100 bits become 64), so a full window
// ends on a word boundary and spilled_ stays a multiple of PerWord().
PendingRun::PendingRun(uint8_t zero, uint8_t one, size_t window_bits)
    : values_{zero, one, zero, one}, bits_(1), window_bits_(std::max<size_t>(64, window_bits / 64 * 64)) {}

PendingRun::PendingRun(std::array<uint8_t, 4> values, size_t window_bits)
    : values_(values), bits_(2), window_bits_(std::max<size_t>(64, window_bits / 64 * 64)) {}

PendingRun::~PendingRun() {
  if (spill_fd_ >= 0) ::close(spill_fd_);
}

uint8_t PendingRun::CodeOf(uint8_t c) const {
  for (uint8_t code = 1; code < (1u << bits_); ++code) {
    if (values_[code] == c) return code;
  }
  return 0;
}

uint64_t PendingRun::WordOf(uint8_t code) const {
  // The product repeats a two-bit code in all 32 places: code 2 gives 0xAAAAAAAAAAAAAAAA.
  return bits_ == 1 ? (code != 0 ? kAll : 0) : code * 0x5555555555555555u;
}

void PendingRun::Add(uint8_t c) {
  const uint8_t code = CodeOf(c);
  if (uniform_) {
    if (size_ == 0) first_ = code;
    if (code == first_) {
      ++size_;
      return;
    }
    // Mixed from here: the run so far becomes codes, a word at a time.
    uniform_ = false;
    const uint64_t count = size_;
    size_ = 0;
    for (uint64_t left = count; left > 0;) {
      // Whole words go in only on a word boundary with room in the window; otherwise Push takes
      // one code and spills if need be. With one bit a byte, 200 equal bytes become three words
      // and eight pushes.
      if (size_ % PerWord() == 0 && left >= PerWord() && (size_ - spilled_) * bits_ < window_bits_) {
        window_.push_back(WordOf(first_));
        size_ += PerWord();
        left -= PerWord();
      } else {
        Push(first_);
        --left;
      }
    }
  }
  Push(code);
}

void PendingRun::Push(uint8_t code) {
  uint64_t local = size_ - spilled_;
  if (local * bits_ >= window_bits_ && !spill_failed_) {
    if (spill_fd_ < 0) spill_fd_ = OpenSpillFile();
    const size_t bytes = window_.size() * sizeof(uint64_t);
    const off_t at = static_cast<off_t>(spilled_ * bits_ / 8);
    if (spill_fd_ >= 0 && ::pwrite(spill_fd_, window_.data(), bytes, at) == static_cast<ssize_t>(bytes)) {
      // Moves only after a complete write, so a short one leaves the codes in window_ still
      // counted as in memory.
      spilled_ += local;
      window_.clear();
      local = 0;
    } else {
      spill_failed_ = true;  // a full disk: the window grows in memory instead
    }
  }
  if (local % PerWord() == 0) window_.push_back(0);
  window_.back() |= uint64_t{code} << (local % PerWord() * bits_);
  ++size_;
}

void PendingRun::Clear() {
  if (spilled_ > 0 && spill_fd_ >= 0 && ::ftruncate(spill_fd_, 0) != 0) {
    ::close(spill_fd_);
    spill_fd_ = -1;
  }
  size_ = 0;
  uniform_ = true;
  window_.clear();
  spilled_ = 0;
  spill_failed_ = false;
}

bool PendingRun::ReadSpilled(uint64_t from, std::vector<uint64_t>& words) {
  const size_t bytes = words.size() * sizeof(uint64_t);
  size_t have = 0;
  while (have < bytes) {
    const ssize_t got = ::pread(spill_fd_, reinterpret_cast<char*>(words.data()) + have, bytes - have,
                                static_cast<off_t>(from * bits_ / 8 + have));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // End of file sets no errno, yet Release promises one.
      if (got == 0) errno = EIO;
      return false;
    }
    have += static_cast<size_t>(got);
  }
  return true;
}

size_t PendingRun::Expand(uint64_t at, uint8_t* out, size_t n) {
  n = static_cast<size_t>(std::min<uint64_t>(n, size_ - at));
  if (uniform_) {
    std::memset(out, values_[first_], n);
    return n;
  }
  const uint64_t* words;
  uint64_t base;  // the byte whose code starts words[0]
  if (at < spilled_) {
    // One call stays on one side of spilled_; the caller asks again for the rest.
    n = static_cast<size_t>(std::min<uint64_t>(n, spilled_ - at));
    base = at / PerWord() * PerWord();
    // Whole words around the range: with one bit a byte, at 100 and n 50 give base 64 and two
    // words.
    read_back_.resize(static_cast<size_t>((at + n - base + PerWord() - 1) / PerWord()));
    if (!ReadSpilled(base, read_back_)) return 0;
    words = read_back_.data();
  } else {
    base = spilled_;
    words = window_.data();
  }
  const uint64_t mask = (uint64_t{1} << bits_) - 1;
  for (size_t i = 0; i < n; ++i) {
    const uint64_t k = at + i - base;
    out[i] = values_[words[k / PerWord()] >> (k % PerWord() * bits_) & mask];
  }
  return n;
}

}  // namespace varnel
