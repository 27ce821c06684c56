/*
 * Counts the line ends of a text by kind and gathers its other line properties, from pieces cut at
 * any point. Add() settles the units from the first two bytes, then passes bytes straight to
 * AddBytes(), or UTF-16 through AddUnits(), which reduces each unit to a one-byte class first.
 * What a cut leaves open, such as a CR at the end of a piece or half a unit, is kept in members
 * until the next piece or Finish(). Finish() comes once, after the last Add(). SearchByte() is a
 * separate scan for one byte value.
 */
#include "engine/line_end_counts.h"

#include <algorithm>
#include <cstring>

#include "engine/byte_scan.h"

namespace varnel {

namespace {

bool HoldsNul(std::span<const uint8_t> bytes) { return std::memchr(bytes.data(), 0, bytes.size()) != nullptr; }

}  // namespace

bool LooksBinary(std::span<const uint8_t> head) {
  // In UTF-16 every ASCII character has a NUL byte, so a NUL says nothing there.
  if (UnitsOf(head) != TextUnits::kBytes) return false;
  return HoldsNul(head.first(std::min(head.size(), kBinaryWindow)));
}

const char* BomName(Bom bom) {
  switch (bom) {
    case Bom::kUtf8: return "UTF-8";
    case Bom::kUtf16Le: return "UTF-16 LE";
    case Bom::kUtf16Be: return "UTF-16 BE";
    case Bom::kUtf32Le: return "UTF-32 LE";
    case Bom::kUtf32Be: return "UTF-32 BE";
    case Bom::kNone: break;
  }
  return nullptr;
}

void LineEndCounter::Note(LineEnding kind) {
  // Only the first call takes effect, so line ends must be noted in text order.
  if (counts_.first == LE_NONE) counts_.first = kind;
}

namespace {

bool IsBlank(uint8_t c) { return c == kBlank || c == kTab; }

}  // namespace

void LineEndCounter::Add(std::span<const uint8_t> piece) {
  const uint8_t* p = piece.data();
  const size_t n = piece.size();
  // AddBytes() and AddUnits() read p[0], so an empty piece must not get through.
  if (n == 0) return;
  const uint64_t before = counts_.bytes;
  if (before < sizeof head_) {
    const size_t take = std::min(n, sizeof head_ - static_cast<size_t>(before));
    std::memcpy(head_ + before, p, take);
  }
  counts_.bytes += n;
  if (!counts_.binary && before < kBinaryWindow) {
    // A UTF-16 mark, known at the end, clears it again.
    counts_.binary = HoldsNul(piece.first(std::min<size_t>(n, kBinaryWindow - before)));
  }
  if (!decided_) {
    // The units are known from the first two bytes; a first byte alone
    // waits in head_.
    if (counts_.bytes < 2) return;
    decided_ = true;
    counts_.units = UnitsOf({head_, 2});
    // The first byte came alone and has not been counted yet. For CR and LF in separate pieces,
    // the CR is replayed from head_ and left pending, and the LF below completes the pair.
    if (before == 1) {
      if (counts_.units == TextUnits::kBytes) {
        AddBytes(head_, 1);
      } else {
        has_carry_ = true;
        carry_ = head_[0];
      }
    }
  }
  if (counts_.units == TextUnits::kBytes) {
    AddBytes(p, n);
  } else {
    AddUnits(p, n);
  }
}

// Each code unit as its class (CR, LF, blank, TAB or another byte), counted
// by the bytes' own rules.
void LineEndCounter::AddUnits(const uint8_t* p, size_t n) {
  uint8_t classes[512];
  size_t k = 0;
  size_t at = 0;
  // Joins the half unit left by the last piece with this one's first byte. Two pieces of 3 bytes
  // give one unit and a carry, then the joined unit and one more.
  if (has_carry_) {
    const uint8_t pair[2] = {carry_, p[0]};
    classes[k++] = UnitClass(UnitAt(counts_.units, pair));
    has_carry_ = false;
    at = 1;
  }
  for (; at + 2 <= n; at += 2) {
    classes[k++] = UnitClass(UnitAt(counts_.units, p + at));
    if (k == sizeof classes) {
      AddBytes(classes, k);
      k = 0;
    }
  }
  if (k > 0) AddBytes(classes, k);
  if (at < n) {
    has_carry_ = true;
    carry_ = p[at];
  }
}

// What the line so far becomes with n more bytes: one byte that is no blank makes it solid for
// good, and no bytes leave it as it was.
LineEndCounter::Line LineEndCounter::Grown(const uint8_t* p, size_t n) const {
  if (n == 0 || line_ == Line::kSolid) return n == 0 ? line_ : Line::kSolid;
  // Looked at from its end, where a line that is not all blanks mostly
  // shows it at once.
  for (size_t i = n; i > 0; --i) {
    if (!IsBlank(p[i - 1])) return Line::kSolid;
  }
  return Line::kBlanks;
}

// Counts lines of blanks alone between a lone CR and an LF, as in "a CR SP LF". The count at the
// end starts over at each solid line. after_lone_cr_ must still describe the start of this line,
// so AddBytes() changes it only after this call.
void LineEndCounter::EndLine(const uint8_t* p, size_t n, bool lf) {
  const Line line = Grown(p, n);
  if (lf && after_lone_cr_ && line == Line::kBlanks) {
    ++counts_.cr_lf_blank_lines;
    ++counts_.cr_lf_blank_lines_at_end;
  }
  if (line == Line::kSolid) counts_.cr_lf_blank_lines_at_end = 0;
  line_ = Line::kEmpty;
}

void LineEndCounter::AddBytes(const uint8_t* p, size_t n) {
  size_t at = 0;
  if (pending_cr_) {
    pending_cr_ = false;
    after_lone_cr_ = p[0] != kLF;
    if (p[0] == kLF) {
      ++counts_.crlf;
      Note(LE_CRLF);
      at = 1;
    } else {
      ++counts_.cr;
      Note(LE_CR);
    }
  }
  for (;;) {
    const size_t stop = at + FindEither(p + at, n - at, kCR, kLF);
    if (stop == n) break;
    // For a line end that opens the piece, the byte before it is the last one of the previous
    // piece.
    if (IsBlank(stop > 0 ? p[stop - 1] : last_)) ++counts_.blank_ended_lines;
    EndLine(p + at, stop - at, p[stop] == kLF);
    if (p[stop] == kLF) {
      ++counts_.lf;
      Note(LE_LF);
      at = stop + 1;
      after_lone_cr_ = false;
    } else if (stop + 1 == n) {
      // Whether this CR is alone depends on the next piece, so it is not counted yet.
      pending_cr_ = true;
      break;
    } else {
      after_lone_cr_ = p[stop + 1] != kLF;
      if (after_lone_cr_) {
        ++counts_.cr;
        Note(LE_CR);
      } else {
        ++counts_.crlf;
        Note(LE_CRLF);
      }
      at = stop + (after_lone_cr_ ? 1 : 2);
    }
  }
  // With a CR pending, at still points to the start of the line just ended, which would be taken
  // for the new one.
  if (!pending_cr_) line_ = Grown(p + at, n - at);
  size_t solid = n;
  while (solid > 0 && IsBlank(p[solid - 1])) --solid;
  // A piece of blanks alone leaves the earlier answer standing: "a LF SP SP" ends in a line end
  // past its blanks.
  if (solid > 0) counts_.final_line_end_past_blanks = p[solid - 1] == kCR || p[solid - 1] == kLF;
  last_ = p[n - 1];
}

LineEndCounts LineEndCounter::Finish() {
  if (!decided_ && counts_.bytes > 0) {  // a text of one byte
    decided_ = true;
    AddBytes(head_, 1);
  }
  // An odd last byte is no unit: it stands after the text, where the line
  // properties leave it (and a final line end goes before it).
  has_carry_ = false;
  if (pending_cr_) {
    pending_cr_ = false;
    ++counts_.cr;
    Note(LE_CR);
  }
  if (line_ == Line::kSolid) counts_.cr_lf_blank_lines_at_end = 0;
  counts_.final_line_end = counts_.bytes == 0 || last_ == kCR || last_ == kLF;
  if (counts_.bytes > 0 && IsBlank(last_)) ++counts_.blank_ended_lines;
  const size_t head = static_cast<size_t>(std::min<uint64_t>(counts_.bytes, sizeof head_));
  // Must come before the UTF-16 marks: the UTF-32 LE mark, FF FE 00 00, begins with the UTF-16 LE
  // one.
  if (const Utf32Mark wide = Utf32MarkOf({head_, head}); wide != Utf32Mark::kNone) {
    // Neither bytes nor UTF-16: not counted, and binary, as its NUL bytes
    // say.
    LineEndCounts utf32;
    utf32.bom = wide == Utf32Mark::kLe ? Bom::kUtf32Le : Bom::kUtf32Be;
    utf32.binary = true;
    utf32.bytes = counts_.bytes;
    return utf32;
  }
  if (head >= 3 && head_[0] == 0xEF && head_[1] == 0xBB && head_[2] == 0xBF) {
    counts_.bom = Bom::kUtf8;
  } else if (head >= 2 && head_[0] == 0xFF && head_[1] == 0xFE) {
    counts_.bom = Bom::kUtf16Le;
  } else if (head >= 2 && head_[0] == 0xFE && head_[1] == 0xFF) {
    counts_.bom = Bom::kUtf16Be;
  } else {
    counts_.bom = Bom::kNone;
  }
  if (counts_.units != TextUnits::kBytes) counts_.binary = false;
  return counts_;
}

ByteSearch SearchByte(InputStream& source, uint8_t byte, bool guarded) {
  ByteSearch search;
  const std::span<const uint8_t> head = source.Fill(4);
  if (UnitsOf(head) != TextUnits::kBytes || Utf32MarkOf(head) != Utf32Mark::kNone) {
    search.units = true;
    return search;
  }
  for (std::span<const uint8_t> block; !(block = source.Buffered()).empty();) {
    if (search.bytes < kBinaryWindow && !search.binary)
      search.binary = HoldsNul(block.first(std::min<size_t>(block.size(), kBinaryWindow - search.bytes)));
    if (!search.found) search.found = std::memchr(block.data(), byte, block.size()) != nullptr;
    search.bytes += block.size();
    source.Skip(block.size());
    if (guarded && search.binary) break;
    // A hit alone does not end the search: the binary check needs its whole window first. Without
    // a hit the source is read to its end, unless guarded stops it at a NUL.
    if (search.found && search.bytes >= kBinaryWindow) break;
  }
  return search;
}

// The source must stand at the start of the text, as the mark and units are taken from the first
// bytes added.
LineEndCounts CountLineEnds(InputStream& source) {
  LineEndCounter counter;
  for (std::span<const uint8_t> block; !(block = source.Buffered()).empty();) {
    counter.Add(block);
    source.Skip(block.size());
  }
  return counter.Finish();
}

}  // namespace varnel
