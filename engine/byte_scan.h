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

// Room the copying scanners below need past their output's end: they store
// whole chunks and keep only the bytes they mean.
inline constexpr size_t kScanSlack = 16;

// Copies p[0, n) to out up to the first byte the layout conversion cannot
// copy as it stands: CR, LF, a TAB when tabs become blanks, and a blank
// right after a blank (within p) when runs of blanks are cut. Returns that
// byte's index, n if there is none; out holds the bytes before it. out has
// room for n + kScanSlack bytes.
inline size_t CopyToLayoutStop(const uint8_t* p, size_t n, bool stop_at_tab, bool stop_at_double_blank, uint8_t* out) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8(0x0D);
  const __m128i lf = _mm_set1_epi8(0x0A);
  const __m128i tab = _mm_set1_epi8(stop_at_tab ? 0x09 : 0x0A);
  const __m128i blank = _mm_set1_epi8(0x20);
  unsigned carry = 0;  // 1 when the byte before this chunk is a blank
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
    unsigned stops = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)), _mm_cmpeq_epi8(v, tab))));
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
    out[i] = c;
  }
  return n;
}

// Copies p[0, n) to out without the bytes equal to drop; returns the count
// written. out has room for n + kScanSlack bytes.
inline size_t CopyWithout(const uint8_t* p, size_t n, uint8_t drop, uint8_t* out) {
  size_t i = 0, o = 0;
#if defined(__SSE2__)
  const __m128i vd = _mm_set1_epi8(static_cast<char>(drop));
  while (i + 16 <= n) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o), v);
    unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, vd)));
    if (hits == 0) {
      i += 16;
      o += 16;
      continue;
    }
    const unsigned k = __builtin_ctz(hits);  // bytes before it are stored
    i += k + 1;
    o += k;
  }
#endif
  for (; i < n; ++i) {
    if (p[i] != drop) out[o++] = p[i];
  }
  return o;
}

// Copies p[0, n) to out with CR LF in place of every byte equal to mark;
// returns the count written. out has room for 2n + kScanSlack bytes.
inline size_t CopyWithCrLfFor(const uint8_t* p, size_t n, uint8_t mark, uint8_t* out) {
  size_t i = 0, o = 0;
#if defined(__SSE2__)
  const __m128i vm = _mm_set1_epi8(static_cast<char>(mark));
  while (i + 16 <= n) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o), v);
    unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, vm)));
    if (hits == 0) {
      i += 16;
      o += 16;
      continue;
    }
    const unsigned k = __builtin_ctz(hits);
    out[o + k] = 0x0D;
    out[o + k + 1] = 0x0A;
    i += k + 1;
    o += k + 2;
  }
#endif
  for (; i < n; ++i) {
    if (p[i] == mark) {
      out[o++] = 0x0D;
      out[o++] = 0x0A;
    } else {
      out[o++] = p[i];
    }
  }
  return o;
}

// Copies p[0, n) to out without the LF of each CR LF pair: every other
// byte, every CR included, is kept. *after_cr says that the byte before
// p[0] was a CR (the previous piece ended in one) and on return says the
// same of the byte before the next piece. Returns the count written. out
// has room for n + kScanSlack bytes.
inline size_t CopyDroppingPairedLf(const uint8_t* p, size_t n, bool* after_cr, uint8_t* out) {
  if (n == 0) return 0;
  size_t i = *after_cr && p[0] == 0x0A ? 1 : 0, o = 0;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8(0x0D);
  while (i + 16 <= n) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o), v);
    unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)));
    if (hits == 0) {
      i += 16;
      o += 16;
      continue;
    }
    const unsigned k = __builtin_ctz(hits) + 1;  // up to and with the CR, stored
    i += k;
    o += k;
    if (i < n && p[i] == 0x0A) ++i;
  }
#endif
  while (i < n) {
    const uint8_t c = p[i++];
    out[o++] = c;
    if (c == 0x0D && i < n && p[i] == 0x0A) ++i;
  }
  *after_cr = p[n - 1] == 0x0D;
  return o;
}

}  // namespace varnel

#endif  // VARNEL_ENGINE_BYTE_SCAN_H_
