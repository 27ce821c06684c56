#ifndef VARNEL_ENGINE_SCAN_LOOPS_H_
#define VARNEL_ENGINE_SCAN_LOOPS_H_

// The loops of engine/byte_scan.h written once for a vector of any width.
// V is the instruction set: kWidth bytes at once (0 for none, which leaves
// only the loop a byte at a time), Load and Store of unaligned memory,
// Splat, Equal (all ones where the bytes are equal), And, AndNot (~a & b),
// Or, and Bits (bit i is byte i's top bit). Each file that includes this
// gives its V internal linkage, so each instruction set's loops stay apart.
//
// The vector part of a loop stores whole vectors to its output and keeps
// only the bytes it means; the bytes after them are written over later or
// lie past the end it returns. What is left at the end goes byte by byte.

#include <cstddef>
#include <cstdint>

#include "engine/scan_kernel.h"

namespace varnel::scan {

inline constexpr uint8_t kCr = 0x0D;
inline constexpr uint8_t kLf = 0x0A;

template <class V>
size_t FindEither(const uint8_t* p, size_t n, uint8_t a, uint8_t b) {
  size_t i = 0;
  if constexpr (V::kWidth != 0) {
    const auto va = V::Splat(a), vb = V::Splat(b);
    for (; i + V::kWidth <= n; i += V::kWidth) {
      const auto v = V::Load(p + i);
      const uint32_t hits = V::Bits(V::Or(V::Equal(v, va), V::Equal(v, vb)));
      if (hits != 0) return i + __builtin_ctz(hits);
    }
  }
  for (; i < n; ++i) {
    if (p[i] == a || p[i] == b) return i;
  }
  return n;
}

template <class V>
size_t CopyToLayoutStop(const uint8_t* p, size_t n, bool stop_at_tab, bool stop_at_double_blank, uint8_t* out) {
  size_t i = 0;
  if constexpr (V::kWidth != 0) {
    const auto cr = V::Splat(kCr), lf = V::Splat(kLf);
    const auto tab = V::Splat(stop_at_tab ? 0x09 : kLf);
    const auto blank = V::Splat(0x20);
    uint32_t carry = 0;  // 1 when the byte before this vector is a blank
    for (; i + V::kWidth <= n; i += V::kWidth) {
      const auto v = V::Load(p + i);
      V::Store(out + i, v);
      uint32_t stops = V::Bits(V::Or(V::Or(V::Equal(v, cr), V::Equal(v, lf)), V::Equal(v, tab)));
      if (stop_at_double_blank) {
        const uint32_t blanks = V::Bits(V::Equal(v, blank));
        stops |= blanks & ((blanks << 1) | carry);
        carry = blanks >> (V::kWidth - 1);
      }
      if (stops != 0) return i + __builtin_ctz(stops);
    }
  }
  for (; i < n; ++i) {
    const uint8_t c = p[i];
    if (c == kCr || c == kLf || (stop_at_tab && c == 0x09)) return i;
    if (stop_at_double_blank && c == 0x20 && i > 0 && p[i - 1] == 0x20) return i;
    out[i] = c;
  }
  return n;
}

template <class V>
size_t CopyWithout(const uint8_t* p, size_t n, uint8_t drop, uint8_t* out) {
  size_t i = 0, o = 0;
  if constexpr (V::kWidth != 0) {
    const auto vd = V::Splat(drop);
    while (i + V::kWidth <= n) {
      const auto v = V::Load(p + i);
      V::Store(out + o, v);
      const uint32_t hits = V::Bits(V::Equal(v, vd));
      if (hits == 0) {
        i += V::kWidth;
        o += V::kWidth;
        continue;
      }
      const unsigned k = __builtin_ctz(hits);  // the bytes before it are stored
      i += k + 1;
      o += k;
    }
  }
  for (; i < n; ++i) {
    if (p[i] != drop) out[o++] = p[i];
  }
  return o;
}

template <class V>
size_t CopyWithCrLfFor(const uint8_t* p, size_t n, uint8_t mark, uint8_t* out) {
  size_t i = 0, o = 0;
  if constexpr (V::kWidth != 0) {
    const auto vm = V::Splat(mark);
    while (i + V::kWidth <= n) {
      const auto v = V::Load(p + i);
      V::Store(out + o, v);
      const uint32_t hits = V::Bits(V::Equal(v, vm));
      if (hits == 0) {
        i += V::kWidth;
        o += V::kWidth;
        continue;
      }
      const unsigned k = __builtin_ctz(hits);
      out[o + k] = kCr;
      out[o + k + 1] = kLf;
      i += k + 1;
      o += k + 2;
    }
  }
  for (; i < n; ++i) {
    if (p[i] == mark) {
      out[o++] = kCr;
      out[o++] = kLf;
    } else {
      out[o++] = p[i];
    }
  }
  return o;
}

template <class V>
size_t CopyJoiningPairs(const uint8_t* p, size_t n, bool* after_cr, uint8_t cr_as, uint8_t lf_as, uint8_t* out) {
  size_t i = 0, o = 0;
  bool pending = *after_cr;  // the byte before p[i] is a CR
  if constexpr (V::kWidth != 0) {
    const auto cr = V::Splat(kCr), lf = V::Splat(kLf);
    const auto to_cr = V::Splat(cr_as), to_lf = V::Splat(lf_as);
    while (i + V::kWidth <= n) {
      const auto v = V::Load(p + i);
      const auto is_cr = V::Equal(v, cr), is_lf = V::Equal(v, lf);
      const auto others = V::AndNot(V::Or(is_cr, is_lf), v);
      V::Store(out + o, V::Or(others, V::Or(V::And(is_cr, to_cr), V::And(is_lf, to_lf))));
      const uint32_t crs = V::Bits(is_cr);
      const uint32_t paired = V::Bits(is_lf) & ((crs << 1) | uint32_t{pending});
      if (paired == 0) {
        pending = (crs >> (V::kWidth - 1)) != 0;
        i += V::kWidth;
        o += V::kWidth;
        continue;
      }
      const unsigned k = __builtin_ctz(paired);  // an LF after a CR; the bytes before it are stored
      i += k + 1;
      o += k;
      pending = false;
    }
  }
  for (; i < n; ++i) {
    const uint8_t c = p[i];
    if (c == kLf && pending) {
      pending = false;
      continue;
    }
    pending = c == kCr;
    out[o++] = c == kCr ? cr_as : c == kLf ? lf_as : c;
  }
  *after_cr = pending;
  return o;
}

template <class V>
size_t CopyToCrLf(const uint8_t* p, size_t n, bool* after_cr, uint8_t* out) {
  if (n == 0) return 0;
  size_t i = *after_cr && p[0] == kLf ? 1 : 0, o = 0;  // that LF was written with its CR
  if constexpr (V::kWidth != 0) {
    const auto cr = V::Splat(kCr), lf = V::Splat(kLf);
    while (i + V::kWidth <= n) {
      const auto v = V::Load(p + i);
      V::Store(out + o, v);
      const uint32_t ends = V::Bits(V::Or(V::Equal(v, cr), V::Equal(v, lf)));
      if (ends == 0) {
        i += V::kWidth;
        o += V::kWidth;
        continue;
      }
      const unsigned k = __builtin_ctz(ends);  // a line end; the bytes before it are stored
      o += k;
      out[o++] = kCr;
      out[o++] = kLf;
      i += k;
      i += p[i] == kCr && i + 1 < n && p[i + 1] == kLf ? 2 : 1;
    }
  }
  while (i < n) {
    const uint8_t c = p[i++];
    if (c == kCr || c == kLf) {
      out[o++] = kCr;
      out[o++] = kLf;
      if (c == kCr && i < n && p[i] == kLf) ++i;
    } else {
      out[o++] = c;
    }
  }
  // A CR is never the second byte of a line end: one last waits for the
  // next piece, where an LF first goes with it.
  *after_cr = p[n - 1] == kCr;
  return o;
}

// The table of one instruction set's loops.
template <class V>
constexpr ScanKernels MakeScanKernels(ScanKernel kind) {
  return {
      kind,          &FindEither<V>, &CopyToLayoutStop<V>, &CopyWithout<V>, &CopyWithCrLfFor<V>, &CopyJoiningPairs<V>,
      &CopyToCrLf<V>};
}

}  // namespace varnel::scan

#endif  // VARNEL_ENGINE_SCAN_LOOPS_H_
