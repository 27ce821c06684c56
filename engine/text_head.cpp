/*
 * Fills a three-byte head across pieces of any size, then judges units and mark from the bytes
 * held.
 */
#include "engine/text_head.h"

#include <algorithm>
#include <cstring>

namespace varnel {

bool TextHead::Take(std::span<const uint8_t>& piece) {
  const size_t take = std::min(piece.size(), sizeof head_ - seen_);
  std::memcpy(head_ + seen_, piece.data(), take);
  seen_ += take;
  // With one byte held, a five-byte piece gives two and keeps three for the caller.
  piece = piece.subspan(take);
  if (seen_ < sizeof head_) return false;
  decided_ = true;
  return true;
}

// A single byte cannot hold a UTF-16 mark.
TextUnits TextHead::units() const { return seen_ >= 2 ? UnitsOf({head_, seen_}) : TextUnits::kBytes; }

bool TextHead::marked() const {
  return units() != TextUnits::kBytes || (seen_ >= 3 && head_[0] == 0xEF && head_[1] == 0xBB && head_[2] == 0xBF);
}

}  // namespace varnel
