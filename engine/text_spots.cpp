#include "engine/text_spots.h"

#include <algorithm>
#include <cstring>

#include "engine/line_ending.h"

namespace varnel {

namespace {

bool IsBlank(uint8_t c) { return c == kBlank || c == kTab; }

}  // namespace

void TextSpotFinder::Add(std::span<const uint8_t> piece) {
  if (piece.empty() || done_) return;
  // The first three bytes tell the units and the mark, which is no
  // character: they wait until all three are here.
  if (!head_.decided()) {
    if (!head_.Take(piece)) return;
    Begin();
  }
  Feed(piece);
}

void TextSpotFinder::Begin() {
  units_ = head_.units();
  uncounted_ = head_.marked() ? 1 : 0;
  Feed(head_.bytes());
}

void TextSpotFinder::Feed(std::span<const uint8_t> bytes) {
  if (done_) return;
  if (units_ == TextUnits::kBytes) {
    // A UTF-8 continuation byte adds nothing to the column.
    for (uint8_t b : bytes) {
      Unit(b, (b & 0xC0) != 0x80);
      if (done_) return;
    }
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
    if (done_) return;
  }
}

void TextSpotFinder::Unit(uint8_t c, bool starts_character) {
  if (pending_cr_) {
    pending_cr_ = false;
    if (c == kLF) return LineEnd(spots_.crlf, cr_at_);
    LineEnd(spots_.cr, cr_at_);
    after_lone_cr_ = true;
  }
  if (c == kCR) {
    cr_at_ = {line_, column_ + 1};
    pending_cr_ = true;
    return;
  }
  if (c == kLF) return LineEnd(spots_.lf, {line_, column_ + 1}, true);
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

void TextSpotFinder::EndOfLine(bool lf) {
  if (blanks_from_ == 0) return;
  // Blanks from the first column on: the line holds nothing else.
  TextSpot& spot = lf && after_lone_cr_ && blanks_from_ == 1 ? spots_.cr_lf_blank : spots_.trailing_blank;
  if (!spot.found()) spot = {line_, blanks_from_};
}

void TextSpotFinder::LineEnd(TextSpot& first, TextSpot at, bool lf) {
  EndOfLine(lf);
  after_lone_cr_ = false;
  if (!first.found()) first = at;
  spots_.last_line_end = at;
  ++line_;
  column_ = 0;
  blanks_from_ = 0;
  // Every spot but the end is settled at a line end.
  done_ = !wanted_.end && (!wanted_.crlf || spots_.crlf.found()) && (!wanted_.lf || spots_.lf.found()) &&
          (!wanted_.cr || spots_.cr.found()) && (!wanted_.trailing_blank || spots_.trailing_blank.found()) &&
          (!wanted_.cr_lf_blank || spots_.cr_lf_blank.found());
}

TextSpots TextSpotFinder::Finish() {
  if (done_) return spots_;
  if (!head_.decided()) {
    head_.Settle();
    Begin();
  }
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

TextSpots FindTextSpots(InputStream& source, WantedSpots wanted) {
  TextSpotFinder finder(wanted);
  for (std::span<const uint8_t> block; !finder.done() && !(block = source.Buffered()).empty();) {
    finder.Add(block);
    source.Skip(block.size());
  }
  return finder.Finish();
}

}  // namespace varnel
