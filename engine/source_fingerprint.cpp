#include "engine/source_fingerprint.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace varnel {

namespace {

// The weight of the 8-byte word at index i: odd, so that no change of that
// word alone leaves the sum as it was.
uint64_t Weight(uint64_t i, uint64_t seed) {
  uint64_t z = (i ^ seed) + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return (z ^ (z >> 31)) | 1;
}

}  // namespace

uint64_t FingerprintSeed() {
  uint64_t seed = 0;
  if (::getrandom(&seed, sizeof seed, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof seed))
    seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  return seed;
}

uint64_t FingerprintShare(std::span<const uint8_t> bytes, uint64_t offset, uint64_t seed) {
  // Each word of the file is its bytes in their places (little-endian);
  // a piece gives the part of a word it holds, zeros elsewhere, and as the
  // weights multiply, the parts of one word add up to the whole.
  uint64_t sum = 0;
  size_t i = 0;
  while (i < bytes.size()) {
    const uint64_t at = offset + i;
    const uint64_t word = at / 8;
    const size_t from = static_cast<size_t>(at % 8);
    if (from == 0 && bytes.size() - i >= 8) {
      uint64_t value;
      std::memcpy(&value, bytes.data() + i, 8);
      sum += Weight(word, seed) * value;
      i += 8;
      continue;
    }
    uint64_t value = 0;
    size_t k = from;
    for (; k < 8 && i < bytes.size(); ++k, ++i) value |= uint64_t{bytes[i]} << (8 * k);
    sum += Weight(word, seed) * value;
  }
  return sum;
}

std::optional<uint64_t> FingerprintOfSource(PositionedSource& source, uint64_t size, uint64_t seed) {
  std::vector<uint8_t> buffer(1 << 20);
  uint64_t sum = 0;
  for (uint64_t at = 0; at < size;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), size - at));
    const long got = source.ReadAt(buffer.data(), want, at);
    if (got <= 0) {
      if (got == 0) errno = EIO;
      return std::nullopt;
    }
    sum += FingerprintShare({buffer.data(), static_cast<size_t>(got)}, at, seed);
    at += static_cast<uint64_t>(got);
  }
  return sum;
}

}  // namespace varnel
