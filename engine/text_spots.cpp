#include "engine/text_spots.h"

#include <algorithm>
#include <cstring>

#include "engine/line_ending.h"

namespace varnel {

namespace {

bool IsBlank(uint8_t c) { return c == kBlank || c == kTab; }

}  // namespace

void TextSpotFinder::Add(std::span<const uint8_t> piece) {
  if (piece.empty()) return;
  if (!decided_) {
    // The first three bytes tell the units and the mark, which is no
    // character: they wait until all three are here.
    const size_t take = std::min(piece.size(), sizeof head_ - static_cast<size_t>(seen_));
    std::memcpy(head_ + seen_, piece.data(), take);
    seen_ += take;
    if (seen_ < sizeof head_) return;
    Decide();
    piece = piece.subspan(take);
  }
  Feed(piece);
}

void TextSpotFinder::Decide() {
  decided_ = true;
  const size_t n = static_cast<size_t>(seen_);
  units_ = n >= 2 ? UnitsOf({head_, n}) : TextUnits::kBytes;
  const bool utf8_mark = n >= 3 && head_[0] == 0xEF && head_[1] == 0xBB && head_[2] == 0xBF;
  uncounted_ = units_ != TextUnits::kBytes || utf8_mark ? 1 : 0;
  Feed({head_, n});
}

void TextSpotFinder::Feed(std::span<const uint8_t> bytes) {
  if (units_ == TextUnits::kBytes) {
    // A UTF-8 continuation byte adds nothing to the column.
    for (uint8_t b : bytes) Unit(b, (b & 0xC0) != 0x80);
    return;
  }
  for (uint8_t b : bytes) {
    if (!has_carry_) {
      has_carry_ = true;
      carry_ = b;
      continue;
    }
    has_carry_ = false;
    const uint8_t pair[2] = {carry_, b};
    Unit(UnitClass(UnitAt(units_, pair)), true);
  }
}

void TextSpotFinder::Unit(uint8_t c, bool starts_character) {
  if (pending_cr_) {
    pending_cr_ = false;
    if (c == kLF) return LineEnd(spots_.crlf, cr_at_);
    LineEnd(spots_.cr, cr_at_);
  }
  if (c == kCR) {
    cr_at_ = {line_, column_ + 1};
    pending_cr_ = true;
    return;
  }
  if (c == kLF) return LineEnd(spots_.lf, {line_, column_ + 1});
  if (!starts_character) return;
  if (uncounted_ > 0) {
    --uncounted_;
    return;
  }
  ++column_;
  if (!IsBlank(c)) {
    blanks_from_ = 0;
  } else if (blanks_from_ == 0) {
    blanks_from_ = column_;
  }
}

void TextSpotFinder::EndOfLine() {
  if (blanks_from_ != 0 && !spots_.trailing_blank.found()) spots_.trailing_blank = {line_, blanks_from_};
}

void TextSpotFinder::LineEnd(TextSpot& first, TextSpot at) {
  EndOfLine();
  if (!first.found()) first = at;
  spots_.last_line_end = at;
  ++line_;
  column_ = 0;
  blanks_from_ = 0;
}

TextSpots TextSpotFinder::Finish() {
  if (!decided_) Decide();
  if (has_carry_) {  // an odd last byte: a character of its own
    has_carry_ = false;
    Unit('x', true);
  }
  if (pending_cr_) {
    pending_cr_ = false;
    LineEnd(spots_.cr, cr_at_);
  }
  EndOfLine();
  spots_.end = {line_, column_ + 1};
  return spots_;
}

TextSpots FindTextSpots(InputStream& source) {
  TextSpotFinder finder;
  for (std::span<const uint8_t> block; !(block = source.Buffered()).empty();) {
    finder.Add(block);
    source.Skip(block.size());
  }
  return finder.Finish();
}

}  // namespace varnel
