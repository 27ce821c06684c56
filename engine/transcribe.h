#ifndef VARNEL_ENGINE_TRANSCRIBE_H_
#define VARNEL_ENGINE_TRANSCRIBE_H_

// The copying loop the conversions share: whole code units at a time,
// written straight into the destination's block.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/byte_scan.h"
#include "engine/byte_stream.h"

namespace varnel {

// Source bytes one copying loop takes at once; its output, at most twice
// as long, is built right in the destination's block.
inline constexpr size_t kTranscribePiece = kStreamBlockSize / 8;
static_assert(2 * kTranscribePiece + kScanSlack <= kStreamBlockSize && kTranscribePiece % 2 == 0);

// NextBlock cut to whole units of width bytes (1 or 2): a unit whose
// bytes two reads brought is put together first. One byte alone is an odd
// last byte, at the end of the input.
inline std::span<const uint8_t> NextUnits(InputStream& source, const OutputStream& dest, size_t width) {
  std::span<const uint8_t> block = NextBlock(source, dest);
  if (width == 1 || block.empty()) return block;
  if (block.size() == 1) block = source.Fill(2);
  return block.size() == 1 ? block : block.first(block.size() & ~size_t{1});
}

// Runs copy(piece, size, out) -> bytes written over the whole source, a
// piece of whole units of width bytes at a time, into the destination's
// block; an odd last byte is copied as it is. copy writes at most
// 2 * size + kScanSlack bytes.
template <typename Copy>
void Transcribe(InputStream& source, OutputStream& dest, size_t width, Copy copy) {
  for (std::span<const uint8_t> block; !(block = NextUnits(source, dest, width)).empty();) {
    if (block.size() < width) {
      dest.Write(block);
      source.Skip(block.size());
      continue;
    }
    for (size_t at = 0; at < block.size(); at += kTranscribePiece) {
      const size_t n = std::min(kTranscribePiece, block.size() - at);
      dest.Commit(copy(block.data() + at, n, dest.Reserve(2 * n + kScanSlack)));
    }
    source.Skip(block.size());
  }
}

// Transcribe over bytes.
template <typename Copy>
void Transcribe(InputStream& source, OutputStream& dest, Copy copy) {
  Transcribe(source, dest, 1, copy);
}

}  // namespace varnel

#endif  // VARNEL_ENGINE_TRANSCRIBE_H_
