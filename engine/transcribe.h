#ifndef VARNEL_ENGINE_TRANSCRIBE_H_
#define VARNEL_ENGINE_TRANSCRIBE_H_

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
static_assert(2 * kTranscribePiece + kScanSlack <= kStreamBlockSize);

// Runs copy(piece, size, out) -> bytes written over the whole source, a
// piece at a time, into the destination's block. copy writes at most
// 2 * size + kScanSlack bytes.
template <typename Copy>
void Transcribe(InputStream& source, OutputStream& dest, Copy copy) {
  for (std::span<const uint8_t> block; !(block = NextBlock(source, dest)).empty();) {
    for (size_t at = 0; at < block.size(); at += kTranscribePiece) {
      const size_t n = std::min(kTranscribePiece, block.size() - at);
      dest.Commit(copy(block.data() + at, n, dest.Reserve(2 * n + kScanSlack)));
    }
    source.Skip(block.size());
  }
}

}  // namespace varnel

#endif  // VARNEL_ENGINE_TRANSCRIBE_H_
