#ifndef VARNEL_ENGINE_SCAN_LOOPS_H_
#define VARNEL_ENGINE_SCAN_LOOPS_H_

// The loops of engine/byte_scan.h written once for a vector of any width
// and a code unit of either width. V is the instruction set: kWidth bytes
// at once (0 for none, which leaves only the loop a unit at a time), Load
// and Store of unaligned memory, Splat and Splat16, Equal and Equal16 (all
// ones where the bytes, or the 16-bit units, are equal), And, Or, Xor, and
// Bits (bit i is byte i's top bit). U is the unit (engine/code_units.h).
// Each file that includes this gives its V internal linkage, so each
// instruction set's loops stay apart.
//
// Offsets and counts are in bytes, and a mask has one bit a unit, at the
// unit's first byte, so a 16-bit unit's neighbour is two bits away.
//
// The vector part of a loop stores whole vectors to its output and keeps
// only the units it means; the bytes after them are written over later or
// lie past the end it returns. What is left at the end goes a unit at a
// time.

#include <cstddef>
#include <cstdint>

#include "engine/code_units.h"
#include "engine/scan_kernel.h"

namespace varnel::scan {

inline constexpr uint8_t kCr = 0x0D;
inline constexpr uint8_t kLf = 0x0A;

// The vector of units of value code.
template <class V, class U>
auto SplatUnit(uint8_t code) {
  if constexpr (U::kWidth == 1) {
    return V::Splat(code);
  } else {
    return V::Splat16(LoadedUnit<U>(code));
  }
}

// All ones in the units of v equal to those of w.
template <class V, class U, class Vec>
Vec EqualUnits(Vec v, Vec w) {
  if constexpr (U::kWidth == 1) {
    return V::Equal(v, w);
  } else {
    return V::Equal16(v, w);
  }
}

// The mask of the units of v equal to those of w.
template <class V, class U, class Vec>
uint32_t Hits(Vec v, Vec w) {
  const uint32_t bits = V::Bits(EqualUnits<V, U>(v, w));
  return U::kWidth == 1 ? bits : bits & 0x55555555u;
}

template <class V, class U>
size_t FindEither(const uint8_t* p, size_t n, uint8_t a, uint8_t b) {
  constexpr size_t kU = U::kWidth;
  size_t i = 0;
  if constexpr (V::kWidth != 0) {
    const auto va = SplatUnit<V, U>(a), vb = SplatUnit<V, U>(b);
    for (; i + V::kWidth <= n; i += V::kWidth) {
      const auto v = V::Load(p + i);
      const uint32_t hits = V::Bits(V::Or(EqualUnits<V, U>(v, va), EqualUnits<V, U>(v, vb)));
      if (hits != 0) return i + __builtin_ctz(hits);
    }
  }
  for (; i + kU <= n; i += kU) {
    const uint32_t c = U::Get(p + i);
    if (c == a || c == b) return i;
  }
  return n;
}

template <class V, class U>
size_t CopyToLayoutStop(const uint8_t* p, size_t n, bool stop_at_tab, bool stop_at_double_blank, uint8_t* out) {
  constexpr size_t kU = U::kWidth;
  size_t i = 0;
  if constexpr (V::kWidth != 0) {
    const auto cr = SplatUnit<V, U>(kCr), lf = SplatUnit<V, U>(kLf);
    const auto tab = SplatUnit<V, U>(stop_at_tab ? 0x09 : kLf);
    const auto blank = SplatUnit<V, U>(0x20);
    uint32_t carry = 0;  // 1 when the unit before this vector is a blank
    for (; i + V::kWidth <= n; i += V::kWidth) {
      const auto v = V::Load(p + i);
      V::Store(out + i, v);
      uint32_t stops = V::Bits(
          V::Or(V::Or(EqualUnits<V, U>(v, cr), EqualUnits<V, U>(v, lf)), EqualUnits<V, U>(v, tab)));
      if constexpr (kU == 2) stops &= 0x55555555u;
      if (stop_at_double_blank) {
        const uint32_t blanks = Hits<V, U>(v, blank);
        stops |= blanks & ((blanks << kU) | carry);
        carry = blanks >> (V::kWidth - kU);
      }
      if (stops != 0) return i + __builtin_ctz(stops);
    }
  }
  for (; i + kU <= n; i += kU) {
    const uint32_t c = U::Get(p + i);
    if (c == kCr || c == kLf || (stop_at_tab && c == 0x09)) return i;
    if (stop_at_double_blank && c == 0x20 && i > 0 && U::Get(p + i - kU) == 0x20) return i;
    CopyUnit<U>(out + i, p + i);
  }
  return n;
}

// A vector is rewritten in one go when at most two of its units are
// dropped or grow into CR LF, as is usual in text; a denser one goes a unit
// at a time. The loops below go so while 2W + 2 units are ahead, the rest
// a unit at a time.

// Whether at most two bits of m are set; not every processor counts bits
// in one instruction. Each file of loops gets its own copy, built for its
// instruction set, which no other file may take in its place.
static inline bool AtMostTwo(uint32_t m) {
  m &= m - 1;
  return (m & (m - 1)) == 0;
}

// Stores the W bytes at p, each load mapped by map, to out without the
// units marked in drops (at most two); returns the count meant. Reads up
// to p + 2W and writes up to out + 2W.
template <class V, class U, class Map>
size_t StoreWithout(const uint8_t* p, uint8_t* out, uint32_t drops, Map map) {
  constexpr unsigned kW = V::kWidth, kU = U::kWidth;
  V::Store(out, map(V::Load(p)));
  if (drops == 0) return kW;
  const uint32_t second = drops & (drops - 1);
  const unsigned k1 = __builtin_ctz(drops);
  V::Store(out + k1, map(V::Load(p + k1 + kU)));
  if (second == 0) return kW - kU;
  const unsigned k2 = __builtin_ctz(second);
  V::Store(out + k2 - kU, map(V::Load(p + k2 + kU)));
  return kW - 2 * kU;
}

// Stores the W bytes at p to out with CR LF in place of each unit marked
// in grows (at most two); returns the count meant. Reads up to p + 2W
// and writes up to out + 2W + 4 units.
template <class V, class U>
size_t StoreWithCrLf(const uint8_t* p, uint8_t* out, uint32_t grows) {
  constexpr unsigned kW = V::kWidth, kU = U::kWidth;
  V::Store(out, V::Load(p));
  if (grows == 0) return kW;
  const uint32_t second = grows & (grows - 1);
  const unsigned k1 = __builtin_ctz(grows);
  U::Put(out + k1, kCr);
  U::Put(out + k1 + kU, kLf);
  V::Store(out + k1 + 2 * kU, V::Load(p + k1 + kU));
  if (second == 0) return kW + kU;
  const unsigned k2 = __builtin_ctz(second);
  U::Put(out + k2 + kU, kCr);
  U::Put(out + k2 + 2 * kU, kLf);
  V::Store(out + k2 + 3 * kU, V::Load(p + k2 + kU));
  return kW + 2 * kU;
}

template <class V, class U>
size_t CopyWithout(const uint8_t* p, size_t n, uint8_t drop, uint8_t* out) {
  constexpr size_t kU = U::kWidth;
  size_t i = 0, o = 0;
  auto one = [&](size_t j) {
    if (U::Get(p + j) != drop) {
      CopyUnit<U>(out + o, p + j);
      o += kU;
    }
  };
  if constexpr (V::kWidth != 0) {
    const auto vd = SplatUnit<V, U>(drop);
    for (; i + 2 * V::kWidth + 2 * kU <= n; i += V::kWidth) {
      const uint32_t hits = Hits<V, U>(V::Load(p + i), vd);
      if (AtMostTwo(hits)) {
        o += StoreWithout<V, U>(p + i, out + o, hits, [](auto v) { return v; });
        continue;
      }
      for (size_t j = i; j < i + V::kWidth; j += kU) one(j);
    }
  }
  for (; i + kU <= n; i += kU) one(i);
  return o;
}

template <class V, class U>
size_t CopyWithCrLfFor(const uint8_t* p, size_t n, uint8_t mark, uint8_t* out) {
  constexpr size_t kU = U::kWidth;
  size_t i = 0, o = 0;
  auto one = [&](size_t j) {
    if (U::Get(p + j) == mark) {
      U::Put(out + o, kCr);
      U::Put(out + o + kU, kLf);
      o += 2 * kU;
    } else {
      CopyUnit<U>(out + o, p + j);
      o += kU;
    }
  };
  if constexpr (V::kWidth != 0) {
    const auto vm = SplatUnit<V, U>(mark);
    for (; i + 2 * V::kWidth + 2 * kU <= n; i += V::kWidth) {
      const uint32_t hits = Hits<V, U>(V::Load(p + i), vm);
      if (AtMostTwo(hits)) {
        o += StoreWithCrLf<V, U>(p + i, out + o, hits);
        continue;
      }
      for (size_t j = i; j < i + V::kWidth; j += kU) one(j);
    }
  }
  for (; i + kU <= n; i += kU) one(i);
  return o;
}

// Every line end to the one unit end: the CR of each CR LF pair goes and
// every CR and LF left becomes end. Dropping the pair's CR, which the
// next unit tells, carries nothing from one vector to the next but the
// count written, and where no lone CR or LF stays the vector is copied
// as it is.
template <class V, class U>
size_t CopyToOneEnd(const uint8_t* p, size_t n, bool* after_cr, uint8_t end, uint8_t* out) {
  constexpr size_t kU = U::kWidth;
  if (n < kU) return 0;
  size_t i = *after_cr && U::Get(p) == kLf ? kU : 0, o = 0;  // that LF went with its CR
  // The unit at p[at] and, for a pair, its LF.
  auto one = [&](size_t& at) {
    const uint32_t c = U::Get(p + at);
    if (c == kCr || c == kLf) {
      U::Put(out + o, end);
      at += kU;
      if (c == kCr && at + kU <= n && U::Get(p + at) == kLf) at += kU;
    } else {
      CopyUnit<U>(out + o, p + at);
      at += kU;
    }
    o += kU;
  };
  if constexpr (V::kWidth != 0) {
    const uint8_t other = end == kLf ? kCr : kLf;  // the unit a lone line end may be that is not end
    const auto cr = SplatUnit<V, U>(kCr), lf = SplatUnit<V, U>(kLf), vo = SplatUnit<V, U>(other),
               change = SplatUnit<V, U>(other ^ end);
    while (i + 2 * V::kWidth + 2 * kU <= n) {
      const auto v = V::Load(p + i);
      const uint32_t crs = Hits<V, U>(v, cr), lfs = Hits<V, U>(v, lf);
      const uint32_t next_lf = (lfs >> kU) | (uint32_t{U::Get(p + i + V::kWidth) == kLf} << (V::kWidth - kU));
      const uint32_t drops = crs & next_lf;
      if (AtMostTwo(drops)) {
        const uint32_t rewrites = (end == kLf ? crs : lfs) & ~drops;
        o += rewrites == 0 ? StoreWithout<V, U>(p + i, out + o, drops, [](auto x) { return x; })
                           : StoreWithout<V, U>(p + i, out + o, drops, [&](auto x) {
                               return V::Xor(x, V::And(EqualUnits<V, U>(x, vo), change));
                             });
        i += V::kWidth;
        continue;
      }
      const size_t stop = i + V::kWidth;
      while (i < stop) one(i);
    }
  }
  const size_t whole = n - n % kU;
  while (i < whole) one(i);
  // A CR last was written as end; an LF first in the next piece goes with it.
  *after_cr = U::Get(p + whole - kU) == kCr;
  return o;
}

template <class V, class U>
size_t CopyJoiningPairs(const uint8_t* p, size_t n, bool* after_cr, uint8_t cr_as, uint8_t lf_as, uint8_t* out) {
  if (cr_as == lf_as && (cr_as == kCr || cr_as == kLf)) return CopyToOneEnd<V, U>(p, n, after_cr, cr_as, out);
  constexpr size_t kU = U::kWidth;
  size_t i = 0, o = 0;
  bool pending = *after_cr;  // the unit before p[i] is a CR
  auto one = [&](size_t j) {
    const uint32_t c = U::Get(p + j);
    if (c == kLf && pending) {
      pending = false;
      return;
    }
    pending = c == kCr;
    if (c == kCr || c == kLf) {
      U::Put(out + o, c == kCr ? cr_as : lf_as);
    } else {
      CopyUnit<U>(out + o, p + j);
    }
    o += kU;
  };
  if constexpr (V::kWidth != 0) {
    const auto cr = SplatUnit<V, U>(kCr), lf = SplatUnit<V, U>(kLf);
    // Each CR becomes cr_as and each LF lf_as: a unit xor its change where
    // it is one, and nothing to compare for a unit that stays.
    const auto cr_change = SplatUnit<V, U>(kCr ^ cr_as), lf_change = SplatUnit<V, U>(kLf ^ lf_as);
    auto vectors = [&](auto map) {
      for (; i + 2 * V::kWidth + 2 * kU <= n; i += V::kWidth) {
        const auto v = V::Load(p + i);
        const uint32_t crs = Hits<V, U>(v, cr);
        const uint32_t paired = Hits<V, U>(v, lf) & ((crs << kU) | uint32_t{pending});
        if (AtMostTwo(paired)) {
          o += StoreWithout<V, U>(p + i, out + o, paired, map);
          pending = (crs >> (V::kWidth - kU)) != 0;
          continue;
        }
        for (size_t j = i; j < i + V::kWidth; j += kU) one(j);
      }
    };
    // CR and LF to one unit took CopyToOneEnd above: what is left keeps
    // both kinds or swaps them.
    if (cr_as == kCr && lf_as == kLf) {
      vectors([](auto v) { return v; });
    } else {
      vectors([&](auto v) {
        return V::Xor(v, V::Or(V::And(EqualUnits<V, U>(v, cr), cr_change), V::And(EqualUnits<V, U>(v, lf), lf_change)));
      });
    }
  }
  for (; i + kU <= n; i += kU) one(i);
  *after_cr = pending;
  return o;
}

template <class V, class U>
size_t CopyToCrLf(const uint8_t* p, size_t n, bool* after_cr, uint8_t* out) {
  constexpr size_t kU = U::kWidth;
  if (n < kU) return 0;
  size_t i = *after_cr && U::Get(p) == kLf ? kU : 0, o = 0;  // that LF was written with its CR
  // The unit at p[at] and what goes with it: a pair whole; an LF whose CR
  // came before p[at] is copied, as that CR was.
  auto one = [&](size_t& at) {
    const uint32_t c = U::Get(p + at);
    if (c == kLf && at >= kU && U::Get(p + at - kU) == kCr) {
      CopyUnit<U>(out + o, p + at);
      o += kU;
      at += kU;
    } else if (c == kCr || c == kLf) {
      U::Put(out + o, kCr);
      U::Put(out + o + kU, kLf);
      o += 2 * kU;
      at += kU;
      if (c == kCr && at + kU <= n && U::Get(p + at) == kLf) at += kU;
    } else {
      CopyUnit<U>(out + o, p + at);
      o += kU;
      at += kU;
    }
  };
  if constexpr (V::kWidth != 0) {
    const auto cr = SplatUnit<V, U>(kCr), lf = SplatUnit<V, U>(kLf);
    while (i + 2 * V::kWidth + 2 * kU <= n) {
      const auto v = V::Load(p + i);
      const uint32_t crs = Hits<V, U>(v, cr), lfs = Hits<V, U>(v, lf);
      const uint32_t after_a_cr = (crs << kU) | uint32_t{i > 0 && U::Get(p + i - kU) == kCr};
      const uint32_t before_an_lf =
          (lfs >> kU) | (uint32_t{U::Get(p + i + V::kWidth) == kLf} << (V::kWidth - kU));
      const uint32_t grows = (lfs & ~after_a_cr) | (crs & ~before_an_lf);
      if (AtMostTwo(grows)) {
        o += StoreWithCrLf<V, U>(p + i, out + o, grows);
        i += V::kWidth;
        continue;
      }
      const size_t end = i + V::kWidth;
      while (i < end) one(i);
    }
  }
  const size_t whole = n - n % kU;
  while (i < whole) one(i);
  // A CR is never the second unit of a line end: one last waits for the
  // next piece, where an LF first goes with it.
  *after_cr = U::Get(p + whole - kU) == kCr;
  return o;
}

// Where the output out[0, o) ends once a line end c backs it up over the
// blanks it ends with, which are those of the source right before c (a
// line end before them stopped the last back-up); o itself where they
// follow a CR and c is an LF, which would join that CR into one CR LF.
// Of V too, as everything here, so that each instruction set keeps its own.
template <class V, class U>
size_t TrimmedEnd(const uint8_t* out, size_t o, uint32_t c) {
  constexpr size_t kU = U::kWidth;
  size_t b = o;
  while (b >= kU && (U::Get(out + b - kU) == 0x20 || U::Get(out + b - kU) == 0x09)) b -= kU;
  return c == kLf && b < o && b >= kU && U::Get(out + b - kU) == kCr ? o : b;
}

// Blanks and TABs right before a line end go (TrimmedEnd). A vector with
// no line end right after a blank is stored whole; one with such a pair
// goes a unit at a time.
template <class V, class U>
size_t CopyWithoutTrailingBlanks(const uint8_t* p, size_t n, uint8_t* out) {
  constexpr size_t kU = U::kWidth;
  size_t i = 0, o = 0;
  auto one = [&](size_t j) {
    const uint32_t c = U::Get(p + j);
    if (c == kCr || c == kLf) o = TrimmedEnd<V, U>(out, o, c);
    CopyUnit<U>(out + o, p + j);
    o += kU;
  };
  if constexpr (V::kWidth != 0) {
    const auto cr = SplatUnit<V, U>(kCr), lf = SplatUnit<V, U>(kLf);
    const auto blank = SplatUnit<V, U>(0x20), tab = SplatUnit<V, U>(0x09);
    uint32_t carry = 0;  // the unit before this vector is a blank or TAB
    for (; i + V::kWidth <= n; i += V::kWidth) {
      const auto v = V::Load(p + i);
      uint32_t ends = V::Bits(V::Or(EqualUnits<V, U>(v, cr), EqualUnits<V, U>(v, lf)));
      uint32_t blanks = V::Bits(V::Or(EqualUnits<V, U>(v, blank), EqualUnits<V, U>(v, tab)));
      if constexpr (kU == 2) {
        ends &= 0x55555555u;
        blanks &= 0x55555555u;
      }
      const uint32_t hits = ends & ((blanks << kU) | carry);
      carry = blanks >> (V::kWidth - kU);
      if (hits == 0) {
        V::Store(out + o, v);
        o += V::kWidth;
        continue;
      }
      for (size_t j = i; j < i + V::kWidth; j += kU) one(j);
    }
  }
  for (; i + kU <= n; i += kU) one(i);
  return o;
}

// The loops of one instruction set for one kind of unit.
template <class V, class U>
constexpr UnitLoops MakeUnitLoops() {
  return {&FindEither<V, U>,      &CopyToLayoutStop<V, U>, &CopyWithout<V, U>,
          &CopyWithCrLfFor<V, U>, &CopyJoiningPairs<V, U>, &CopyToCrLf<V, U>,
          &CopyWithoutTrailingBlanks<V, U>};
}

// The table of one instruction set's loops.
template <class V>
constexpr ScanKernels MakeScanKernels(ScanKernel kind) {
  return {kind, MakeUnitLoops<V, ByteUnits>(), MakeUnitLoops<V, Utf16LeUnits>(), MakeUnitLoops<V, Utf16BeUnits>()};
}

}  // namespace varnel::scan

#endif  // VARNEL_ENGINE_SCAN_LOOPS_H_
