#ifndef VARNEL_ENGINE_BYTE_SCAN_H_
#define VARNEL_ENGINE_BYTE_SCAN_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace varnel {

// Index of the first byte in p[0, n) equal to a or b; n if there is none.
inline size_t FindEither(const uint8_t* p, size_t n, uint8_t a, uint8_t b) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(static_cast<char>(a));
  const __m128i vb = _mm_set1_epi8(static_cast<char>(b));
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)));
    if (mask != 0) return i + __builtin_ctz(static_cast<unsigned>(mask));
  }
#endif
  for (; i < n; ++i) {
    if (p[i] == a || p[i] == b) return i;
  }
  return n;
}

// Index of the first byte in p[0, n) that the layout conversion cannot copy
// as it stands: CR, LF, a TAB when tabs become blanks, and a blank right
// after a blank (within p) when runs of blanks are cut; n if there is none.
inline size_t FindLayoutStop(const uint8_t* p, size_t n, bool stop_at_tab, bool stop_at_double_blank) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8(0x0D);
  const __m128i lf = _mm_set1_epi8(0x0A);
  const __m128i tab = _mm_set1_epi8(stop_at_tab ? 0x09 : 0x0A);
  const __m128i blank = _mm_set1_epi8(0x20);
  unsigned carry = 0;  // 1 when the byte before this chunk is a blank
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    unsigned stops = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)), _mm_cmpeq_epi8(v, tab))));
    if (stop_at_double_blank) {
      unsigned blanks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, blank)));
      stops |= blanks & ((blanks << 1) | carry);
      carry = blanks >> 15;
    }
    if (stops != 0) return i + __builtin_ctz(stops);
  }
#endif
  for (; i < n; ++i) {
    uint8_t c = p[i];
    if (c == 0x0D || c == 0x0A || (stop_at_tab && c == 0x09)) return i;
    if (stop_at_double_blank && c == 0x20 && i > 0 && p[i - 1] == 0x20) return i;
  }
  return n;
}

}  // namespace varnel

#endif  // VARNEL_ENGINE_BYTE_SCAN_H_
