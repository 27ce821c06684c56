#include "engine/line_end_counts.h"

#include <algorithm>
#include <cstring>

#include "engine/byte_scan.h"

namespace varnel {

bool LooksBinary(std::span<const uint8_t> head) {
  return std::memchr(head.data(), 0, std::min(head.size(), kBinaryWindow)) != nullptr;
}

const char* BomName(Bom bom) {
  switch (bom) {
    case Bom::kUtf8: return "UTF-8";
    case Bom::kUtf16Le: return "UTF-16 LE";
    case Bom::kUtf16Be: return "UTF-16 BE";
    case Bom::kNone: break;
  }
  return nullptr;
}

void LineEndCounter::Note(LineEnding kind) {
  if (counts_.first == LE_NONE) counts_.first = kind;
}

void LineEndCounter::Add(std::span<const uint8_t> piece) {
  const uint8_t* p = piece.data();
  const size_t n = piece.size();
  if (n == 0) return;
  if (counts_.bytes < sizeof head_) {
    const size_t take = std::min(n, sizeof head_ - static_cast<size_t>(counts_.bytes));
    std::memcpy(head_ + counts_.bytes, p, take);
  }
  if (!counts_.binary && counts_.bytes < kBinaryWindow) {
    counts_.binary = LooksBinary(piece.first(std::min<size_t>(n, kBinaryWindow - counts_.bytes)));
  }
  size_t at = 0;
  if (pending_cr_) {
    pending_cr_ = false;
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
    if (p[stop] == kLF) {
      ++counts_.lf;
      Note(LE_LF);
      at = stop + 1;
    } else if (stop + 1 == n) {
      pending_cr_ = true;
      break;
    } else if (p[stop + 1] == kLF) {
      ++counts_.crlf;
      Note(LE_CRLF);
      at = stop + 2;
    } else {
      ++counts_.cr;
      Note(LE_CR);
      at = stop + 1;
    }
  }
  last_ = p[n - 1];
  counts_.bytes += n;
}

LineEndCounts LineEndCounter::Finish() {
  if (pending_cr_) {
    pending_cr_ = false;
    ++counts_.cr;
    Note(LE_CR);
  }
  counts_.final_line_end = counts_.bytes == 0 || last_ == kCR || last_ == kLF;
  const size_t head = static_cast<size_t>(std::min<uint64_t>(counts_.bytes, sizeof head_));
  if (head >= 3 && head_[0] == 0xEF && head_[1] == 0xBB && head_[2] == 0xBF) {
    counts_.bom = Bom::kUtf8;
  } else if (head >= 2 && head_[0] == 0xFF && head_[1] == 0xFE) {
    counts_.bom = Bom::kUtf16Le;
  } else if (head >= 2 && head_[0] == 0xFE && head_[1] == 0xFF) {
    counts_.bom = Bom::kUtf16Be;
  } else {
    counts_.bom = Bom::kNone;
  }
  return counts_;
}

LineEndCounts CountLineEnds(InputStream& source) {
  LineEndCounter counter;
  for (std::span<const uint8_t> block; !(block = source.Buffered()).empty();) {
    counter.Add(block);
    source.Skip(block.size());
  }
  return counter.Finish();
}

}  // namespace varnel
