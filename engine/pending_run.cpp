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

PendingRun::PendingRun(uint8_t zero, uint8_t one, size_t window_bits)
    : zero_(zero), one_(one), window_bits_(std::max<size_t>(64, window_bits / 64 * 64)) {}

PendingRun::~PendingRun() {
  if (spill_fd_ >= 0) ::close(spill_fd_);
}

void PendingRun::Add(uint8_t c) {
  const bool bit = c == one_;
  if (uniform_) {
    if (size_ == 0) first_ = bit;
    if (bit == first_) {
      ++size_;
      return;
    }
    // Mixed from here: the run so far becomes bits, a word at a time.
    uniform_ = false;
    const uint64_t count = size_;
    size_ = 0;
    for (uint64_t left = count; left > 0;) {
      if (size_ % 64 == 0 && left >= 64 && size_ - spilled_ < window_bits_) {
        window_.push_back(first_ ? kAll : 0);
        size_ += 64;
        left -= 64;
      } else {
        Push(first_);
        --left;
      }
    }
  }
  Push(bit);
}

void PendingRun::Push(bool bit) {
  uint64_t local = size_ - spilled_;
  if (local >= window_bits_ && !spill_failed_) {
    if (spill_fd_ < 0) spill_fd_ = OpenSpillFile();
    const size_t bytes = window_.size() * sizeof(uint64_t);
    const off_t at = static_cast<off_t>(spilled_ / 8);
    if (spill_fd_ >= 0 && ::pwrite(spill_fd_, window_.data(), bytes, at) == static_cast<ssize_t>(bytes)) {
      spilled_ += local;
      window_.clear();
      local = 0;
    } else {
      spill_failed_ = true;  // a full disk: the window grows in memory instead
    }
  }
  if (local % 64 == 0) window_.push_back(0);
  if (bit) window_.back() |= uint64_t{1} << (local % 64);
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
                                static_cast<off_t>(from / 8 + have));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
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
    std::memset(out, first_ ? one_ : zero_, n);
    return n;
  }
  const uint64_t* words;
  uint64_t base;  // the bit index of words[0]
  if (at < spilled_) {
    n = static_cast<size_t>(std::min<uint64_t>(n, spilled_ - at));
    base = at / 64 * 64;
    read_back_.resize(static_cast<size_t>((at + n - base + 63) / 64));
    if (!ReadSpilled(base, read_back_)) return 0;
    words = read_back_.data();
  } else {
    base = spilled_;
    words = window_.data();
  }
  for (size_t i = 0; i < n; ++i) {
    const uint64_t bit = at + i - base;
    out[i] = words[bit / 64] >> (bit % 64) & 1 ? one_ : zero_;
  }
  return n;
}

}  // namespace varnel
