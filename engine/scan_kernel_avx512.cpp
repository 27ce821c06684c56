// The loops that drop bytes or 16-bit units, 64 bytes at once with AVX-512:
// the units a vector keeps are packed together by one instruction (VBMI2's
// compress), so no
// branch waits on whether a vector holds a line end. The other loops are
// AVX2's (those that add bytes came out slower with AVX-512's spreading
// and packing). Only this file's loops are built for these instructions,
// and they run only where the processor has them.

#include "engine/scan_kernel_versions.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "engine/code_units.h"

// Everything up to the matching pop may use these instructions; what is
// included above stays as the rest of the program is built.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt"))), \
                             apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vbmi2,popcnt")
#endif

namespace varnel {

namespace {

constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;

__m512i Load(const uint8_t* p) { return _mm512_loadu_si512(p); }
void Store(uint8_t* p, __m512i v) { _mm512_storeu_si512(p, v); }
size_t Count(uint64_t m) { return static_cast<size_t>(_mm_popcnt_u64(m)); }

// The instructions for a unit of one byte and of two.
struct Bytes8 {
  using U = ByteUnits;
  using Mask = __mmask64;
  static __m512i Splat(uint8_t code) { return _mm512_set1_epi8(static_cast<char>(code)); }
  static Mask Equal(__m512i a, __m512i b) { return _mm512_cmpeq_epi8_mask(a, b); }
  static __m512i Compress(Mask keep, __m512i v) { return _mm512_maskz_compress_epi8(keep, v); }
  static __m512i Move(__m512i v, Mask where, __m512i w) { return _mm512_mask_mov_epi8(v, where, w); }
  static const UnitLoops& Plain() { return PlainScanKernels()->bytes; }
};
template <class Units, bool kBigEndian>
struct Units16 {
  using U = Units;
  using Mask = __mmask32;
  static __m512i Splat(uint8_t code) { return _mm512_set1_epi16(static_cast<short>(LoadedUnit<U>(code))); }
  static Mask Equal(__m512i a, __m512i b) { return _mm512_cmpeq_epi16_mask(a, b); }
  static __m512i Compress(Mask keep, __m512i v) { return _mm512_maskz_compress_epi16(keep, v); }
  static __m512i Move(__m512i v, Mask where, __m512i w) { return _mm512_mask_mov_epi16(v, where, w); }
  static const UnitLoops& Plain() {
    return kBigEndian ? PlainScanKernels()->utf16be : PlainScanKernels()->utf16le;
  }
};
using Le16 = Units16<Utf16LeUnits, false>;
using Be16 = Units16<Utf16BeUnits, true>;

// Each vector's units other than drop, packed and stored whole; the bytes
// past the count kept are written over by the next vector.
template <class I>
size_t CopyWithout(const uint8_t* p, size_t n, uint8_t drop, uint8_t* out) {
  constexpr size_t kU = I::U::kWidth, kUnits = 64 / kU;
  size_t i = 0, o = 0;
  const __m512i vd = I::Splat(drop);
  for (; i + 64 <= n; i += 64) {
    const __m512i v = Load(p + i);
    const typename I::Mask keep = static_cast<typename I::Mask>(~I::Equal(v, vd));
    Store(out + o, I::Compress(keep, v));
    o += kU * Count(keep);
  }
  static_assert(kUnits * kU == 64);
  // The rest a unit at a time, by the loop every version shares.
  return o + I::Plain().copy_without(p + i, n - i, drop, out + o);
}

// The LF of each CR LF pair goes, every other CR becomes cr_as and every
// other LF lf_as; a CR last in a vector pairs with an LF first in the next.
template <class I>
size_t CopyJoiningPairs(const uint8_t* p, size_t n, bool* after_cr, uint8_t cr_as, uint8_t lf_as, uint8_t* out) {
  constexpr size_t kU = I::U::kWidth, kUnits = 64 / kU;
  using Mask = typename I::Mask;
  size_t i = 0, o = 0;
  Mask pending = *after_cr ? 1 : 0;  // the unit before p[i] is a CR
  const __m512i cr = I::Splat(kCr), lf = I::Splat(kLf), as_cr = I::Splat(cr_as), as_lf = I::Splat(lf_as);
  for (; i + 64 <= n; i += 64) {
    const __m512i v = Load(p + i);
    const Mask crs = I::Equal(v, cr), lfs = I::Equal(v, lf);
    const Mask paired = lfs & static_cast<Mask>((crs << 1) | pending);
    const __m512i mapped = I::Move(I::Move(v, crs, as_cr), lfs, as_lf);
    Store(out + o, I::Compress(static_cast<Mask>(~paired), mapped));
    o += 64 - kU * Count(paired);
    pending = static_cast<Mask>(crs >> (kUnits - 1));
  }
  *after_cr = pending != 0;
  return o + I::Plain().copy_joining_pairs(p + i, n - i, after_cr, cr_as, lf_as, out + o);
}

// Blanks and TABs right before a line end go. A vector with no line end
// right after a blank is stored whole; in one with such a pair the run of
// blanks before each grows back to its start, and the rest is packed. A
// run that reaches back past the vector's first unit began before it, and
// the output is backed up over its blanks there, which stand last. The
// blanks of a line between a CR and an LF stay, as they would join them
// into one CR LF: a vector with a CR before a blank, or whose first run
// follows one before it, goes a unit at a time.
template <class I>
size_t CopyWithoutTrailingBlanks(const uint8_t* p, size_t n, uint8_t* out) {
  using U = typename I::U;
  using Mask = typename I::Mask;
  constexpr size_t kU = U::kWidth, kUnits = 64 / kU;
  auto is_blank = [](uint32_t c) { return c == 0x20 || c == 0x09; };
  size_t i = 0, o = 0;
  // Where the output ends once the line end c backs it up over its blanks.
  auto trimmed = [&](uint32_t c) {
    size_t b = o;
    while (b >= kU && is_blank(U::Get(out + b - kU))) b -= kU;
    return c == kLf && b < o && b >= kU && U::Get(out + b - kU) == kCr ? o : b;
  };
  auto one = [&](size_t j) {
    const uint32_t c = U::Get(p + j);
    if (c == kCr || c == kLf) o = trimmed(c);
    CopyUnit<U>(out + o, p + j);
    o += kU;
  };
  const __m512i cr = I::Splat(kCr), lf = I::Splat(kLf), blank = I::Splat(0x20), tab = I::Splat(0x09);
  Mask carry = 0;  // the unit before this vector is a blank or TAB
  for (; i + 64 <= n; i += 64) {
    const __m512i v = Load(p + i);
    const Mask crs = I::Equal(v, cr);
    const Mask ends = crs | I::Equal(v, lf);
    const Mask blanks = I::Equal(v, blank) | I::Equal(v, tab);
    const Mask hits = ends & static_cast<Mask>((blanks << 1) | carry);
    carry = static_cast<Mask>(blanks >> (kUnits - 1));
    if (hits == 0) {
      Store(out + o, v);
      o += 64;
      continue;
    }
    Mask drops = static_cast<Mask>(hits >> 1) & blanks;
    for (Mask grown; (grown = drops | (static_cast<Mask>(drops >> 1) & blanks)) != drops;) drops = grown;
    bool unit_by_unit = (blanks & static_cast<Mask>(crs << 1)) != 0;
    if ((drops | hits) & 1) {
      size_t b = o;
      while (b >= kU && is_blank(U::Get(out + b - kU))) b -= kU;
      if (b >= kU && U::Get(out + b - kU) == kCr) {
        unit_by_unit = true;
      } else {
        o = b;
      }
    }
    if (unit_by_unit) {
      for (size_t j = i; j < i + 64; j += kU) one(j);
      continue;
    }
    Store(out + o, I::Compress(static_cast<Mask>(~drops), v));
    o += 64 - kU * Count(drops);
  }
  for (; i + kU <= n; i += kU) one(i);
  return o;
}

// One kind of unit's loops: these three, and the rest AVX2's.
template <class I>
UnitLoops With512(const UnitLoops& avx2) {
  UnitLoops loops = avx2;
  loops.copy_without = &CopyWithout<I>;
  loops.copy_joining_pairs = &CopyJoiningPairs<I>;
  loops.copy_without_trailing_blanks = &CopyWithoutTrailingBlanks<I>;
  return loops;
}

}  // namespace

}  // namespace varnel

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

const varnel::ScanKernels* varnel::Avx512ScanKernels() {
  __builtin_cpu_init();
  const ScanKernels* avx2 = Avx2ScanKernels();
  if (avx2 == nullptr || !__builtin_cpu_supports("avx512f") || !__builtin_cpu_supports("avx512bw") ||
      !__builtin_cpu_supports("avx512vbmi2") || !__builtin_cpu_supports("popcnt"))
    return nullptr;
  static const ScanKernels kAvx512 = {ScanKernel::kAvx512, With512<Bytes8>(avx2->bytes), With512<Le16>(avx2->utf16le),
                                      With512<Be16>(avx2->utf16be)};
  return &kAvx512;
}

#else

const varnel::ScanKernels* varnel::Avx512ScanKernels() { return nullptr; }

#endif
