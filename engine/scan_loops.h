#ifndef VARNEL_ENGINE_SCAN_LOOPS_H_
#define VARNEL_ENGINE_SCAN_LOOPS_H_

// The loops of engine/byte_scan.h written once for a vector of any width.
// V is the instruction set: kWidth bytes at once (0 for none, which leaves
// only the loop a byte at a time), Load and Store of unaligned memory,
// Splat, Equal (all ones where the bytes are equal), And, Or, Xor, and Bits
// (bit i is byte i's top bit). Each file that includes this gives its V
// internal linkage, so each instruction set's loops stay apart.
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

// A vector is rewritten in one go when at most two of its bytes are
// dropped or grow into CR LF, as is usual in text; a denser one goes a byte
// at a time. The loops below go so while 2W + 2 bytes are ahead, the rest
// a byte at a time.

// Whether at most two bits of m are set; not every processor counts bits
// in one instruction. Each file of loops gets its own copy, built for its
// instruction set, which no other file may take in its place.
static inline bool AtMostTwo(uint32_t m) {
  m &= m - 1;
  return (m & (m - 1)) == 0;
}

// Stores the W bytes at p, each load mapped by map, to out without the
// bytes marked in drops (at most two); returns the count meant. Reads up
// to p + 2W and writes up to out + 2W.
template <class V, class Map>
size_t StoreWithout(const uint8_t* p, uint8_t* out, uint32_t drops, Map map) {
  constexpr unsigned kW = V::kWidth;
  V::Store(out, map(V::Load(p)));
  if (drops == 0) return kW;
  const uint32_t second = drops & (drops - 1);
  const unsigned k1 = __builtin_ctz(drops);
  V::Store(out + k1, map(V::Load(p + k1 + 1)));
  if (second == 0) return kW - 1;
  const unsigned k2 = __builtin_ctz(second);
  V::Store(out + k2 - 1, map(V::Load(p + k2 + 1)));
  return kW - 2;
}

// Stores the W bytes at p to out with CR LF in place of each byte marked
// in grows (at most two); returns the count meant. Reads up to p + 2W
// and writes up to out + 2W + 2.
template <class V>
size_t StoreWithCrLf(const uint8_t* p, uint8_t* out, uint32_t grows) {
  constexpr unsigned kW = V::kWidth;
  V::Store(out, V::Load(p));
  if (grows == 0) return kW;
  const uint32_t second = grows & (grows - 1);
  const unsigned k1 = __builtin_ctz(grows);
  out[k1] = kCr;
  out[k1 + 1] = kLf;
  V::Store(out + k1 + 2, V::Load(p + k1 + 1));
  if (second == 0) return kW + 1;
  const unsigned k2 = __builtin_ctz(second);
  out[k2 + 1] = kCr;
  out[k2 + 2] = kLf;
  V::Store(out + k2 + 3, V::Load(p + k2 + 1));
  return kW + 2;
}

template <class V>
size_t CopyWithout(const uint8_t* p, size_t n, uint8_t drop, uint8_t* out) {
  size_t i = 0, o = 0;
  if constexpr (V::kWidth != 0) {
    const auto vd = V::Splat(drop);
    for (; i + 2 * V::kWidth + 2 <= n; i += V::kWidth) {
      const uint32_t hits = V::Bits(V::Equal(V::Load(p + i), vd));
      if (AtMostTwo(hits)) {
        o += StoreWithout<V>(p + i, out + o, hits, [](auto v) { return v; });
        continue;
      }
      for (size_t j = i; j < i + V::kWidth; ++j) {
        if (p[j] != drop) out[o++] = p[j];
      }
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
  auto one = [&](size_t j) {
    if (p[j] == mark) {
      out[o++] = kCr;
      out[o++] = kLf;
    } else {
      out[o++] = p[j];
    }
  };
  if constexpr (V::kWidth != 0) {
    const auto vm = V::Splat(mark);
    for (; i + 2 * V::kWidth + 2 <= n; i += V::kWidth) {
      const uint32_t hits = V::Bits(V::Equal(V::Load(p + i), vm));
      if (AtMostTwo(hits)) {
        o += StoreWithCrLf<V>(p + i, out + o, hits);
        continue;
      }
      for (size_t j = i; j < i + V::kWidth; ++j) one(j);
    }
  }
  for (; i < n; ++i) one(i);
  return o;
}

// Every line end to the one byte end: the CR of each CR LF pair goes and
// every CR and LF left becomes end. Dropping the pair's CR, which the
// next byte tells, carries nothing from one vector to the next but the
// count written, and where no lone CR or LF stays the vector is copied
// as it is.
template <class V>
size_t CopyToOneEnd(const uint8_t* p, size_t n, bool* after_cr, uint8_t end, uint8_t* out) {
  if (n == 0) return 0;
  size_t i = *after_cr && p[0] == kLf ? 1 : 0, o = 0;  // that LF went with its CR
  // The byte at p[at] and, for a pair, its LF.
  auto one = [&](size_t& at) {
    const uint8_t c = p[at++];
    if (c == kCr || c == kLf) {
      out[o++] = end;
      if (c == kCr && at < n && p[at] == kLf) ++at;
    } else {
      out[o++] = c;
    }
  };
  if constexpr (V::kWidth != 0) {
    const uint8_t other = end == kLf ? kCr : kLf;  // the byte a lone line end may be that is not end
    const auto cr = V::Splat(kCr), lf = V::Splat(kLf), vo = V::Splat(other), change = V::Splat(other ^ end);
    while (i + 2 * V::kWidth + 2 <= n) {
      const auto v = V::Load(p + i);
      const uint32_t crs = V::Bits(V::Equal(v, cr)), lfs = V::Bits(V::Equal(v, lf));
      const uint32_t next_lf = (lfs >> 1) | (uint32_t{p[i + V::kWidth] == kLf} << (V::kWidth - 1));
      const uint32_t drops = crs & next_lf;
      if (AtMostTwo(drops)) {
        const uint32_t rewrites = (end == kLf ? crs : lfs) & ~drops;
        o += rewrites == 0 ? StoreWithout<V>(p + i, out + o, drops, [](auto x) { return x; })
                           : StoreWithout<V>(p + i, out + o, drops,
                                             [&](auto x) { return V::Xor(x, V::And(V::Equal(x, vo), change)); });
        i += V::kWidth;
        continue;
      }
      const size_t stop = i + V::kWidth;
      while (i < stop) one(i);
    }
  }
  while (i < n) one(i);
  // A CR last was written as end; an LF first in the next piece goes with it.
  *after_cr = p[n - 1] == kCr;
  return o;
}

template <class V>
size_t CopyJoiningPairs(const uint8_t* p, size_t n, bool* after_cr, uint8_t cr_as, uint8_t lf_as, uint8_t* out) {
  if (cr_as == lf_as && (cr_as == kCr || cr_as == kLf)) return CopyToOneEnd<V>(p, n, after_cr, cr_as, out);
  size_t i = 0, o = 0;
  bool pending = *after_cr;  // the byte before p[i] is a CR
  auto one = [&](size_t j) {
    const uint8_t c = p[j];
    if (c == kLf && pending) {
      pending = false;
      return;
    }
    pending = c == kCr;
    out[o++] = c == kCr ? cr_as : c == kLf ? lf_as : c;
  };
  if constexpr (V::kWidth != 0) {
    const auto cr = V::Splat(kCr), lf = V::Splat(kLf);
    // Each CR becomes cr_as and each LF lf_as: a byte xor its change where
    // it is one, and nothing to compare for a byte that stays.
    const auto cr_change = V::Splat(kCr ^ cr_as), lf_change = V::Splat(kLf ^ lf_as);
    auto vectors = [&](auto map) {
      for (; i + 2 * V::kWidth + 2 <= n; i += V::kWidth) {
        const auto v = V::Load(p + i);
        const uint32_t crs = V::Bits(V::Equal(v, cr));
        const uint32_t paired = V::Bits(V::Equal(v, lf)) & ((crs << 1) | uint32_t{pending});
        if (AtMostTwo(paired)) {
          o += StoreWithout<V>(p + i, out + o, paired, map);
          pending = (crs >> (V::kWidth - 1)) != 0;
          continue;
        }
        for (size_t j = i; j < i + V::kWidth; ++j) one(j);
      }
    };
    // CR and LF to one byte took CopyToOneEnd above: what is left keeps
    // both kinds or swaps them.
    if (cr_as == kCr && lf_as == kLf) {
      vectors([](auto v) { return v; });
    } else {
      vectors([&](auto v) {
        return V::Xor(v, V::Or(V::And(V::Equal(v, cr), cr_change), V::And(V::Equal(v, lf), lf_change)));
      });
    }
  }
  for (; i < n; ++i) one(i);
  *after_cr = pending;
  return o;
}

template <class V>
size_t CopyToCrLf(const uint8_t* p, size_t n, bool* after_cr, uint8_t* out) {
  if (n == 0) return 0;
  size_t i = *after_cr && p[0] == kLf ? 1 : 0, o = 0;  // that LF was written with its CR
  // The byte at p[at] and what goes with it: a pair whole; an LF whose CR
  // came before p[at] is copied, as that CR was.
  auto one = [&](size_t& at) {
    const uint8_t c = p[at++];
    if (c == kLf && at > 1 && p[at - 2] == kCr) {
      out[o++] = c;
    } else if (c == kCr || c == kLf) {
      out[o++] = kCr;
      out[o++] = kLf;
      if (c == kCr && at < n && p[at] == kLf) ++at;
    } else {
      out[o++] = c;
    }
  };
  if constexpr (V::kWidth != 0) {
    const auto cr = V::Splat(kCr), lf = V::Splat(kLf);
    while (i + 2 * V::kWidth + 2 <= n) {
      const auto v = V::Load(p + i);
      const uint32_t crs = V::Bits(V::Equal(v, cr)), lfs = V::Bits(V::Equal(v, lf));
      const uint32_t after_a_cr = (crs << 1) | uint32_t{i > 0 && p[i - 1] == kCr};
      const uint32_t before_an_lf = (lfs >> 1) | (uint32_t{p[i + V::kWidth] == kLf} << (V::kWidth - 1));
      const uint32_t grows = (lfs & ~after_a_cr) | (crs & ~before_an_lf);
      if (AtMostTwo(grows)) {
        o += StoreWithCrLf<V>(p + i, out + o, grows);
        i += V::kWidth;
        continue;
      }
      const size_t end = i + V::kWidth;
      while (i < end) one(i);
    }
  }
  while (i < n) one(i);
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
