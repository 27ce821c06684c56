// The loops that drop bytes, 64 at once with AVX-512: the bytes a vector
// keeps are packed together by one instruction (VBMI2's compress), so no
// branch waits on whether a vector holds a line end. The other loops are
// AVX2's (those that add bytes came out slower with AVX-512's spreading
// and packing). Only this file's loops are built for these instructions,
// and they run only where the processor has them.

#include "engine/scan_kernel_versions.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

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

__m512i Splat(uint8_t c) { return _mm512_set1_epi8(static_cast<char>(c)); }
__m512i Load(const uint8_t* p) { return _mm512_loadu_si512(p); }
void Store(uint8_t* p, __m512i v) { _mm512_storeu_si512(p, v); }
size_t Count(__mmask64 m) { return static_cast<size_t>(_mm_popcnt_u64(m)); }

// Each vector's bytes other than drop, packed and stored whole; the bytes
// past the count kept are written over by the next vector.
size_t CopyWithout(const uint8_t* p, size_t n, uint8_t drop, uint8_t* out) {
  size_t i = 0, o = 0;
  const __m512i vd = Splat(drop);
  for (; i + 64 <= n; i += 64) {
    const __m512i v = Load(p + i);
    const __mmask64 keep = _mm512_cmpneq_epi8_mask(v, vd);
    Store(out + o, _mm512_maskz_compress_epi8(keep, v));
    o += Count(keep);
  }
  // The rest a byte at a time, by the loop every version shares.
  return o + PlainScanKernels()->copy_without(p + i, n - i, drop, out + o);
}

// The LF of each CR LF pair goes, every other CR becomes cr_as and every
// other LF lf_as; a CR last in a vector pairs with an LF first in the next.
size_t CopyJoiningPairs(const uint8_t* p, size_t n, bool* after_cr, uint8_t cr_as, uint8_t lf_as, uint8_t* out) {
  size_t i = 0, o = 0;
  uint64_t pending = *after_cr ? 1 : 0;  // the byte before p[i] is a CR
  const __m512i cr = Splat(kCr), lf = Splat(kLf), as_cr = Splat(cr_as), as_lf = Splat(lf_as);
  for (; i + 64 <= n; i += 64) {
    const __m512i v = Load(p + i);
    const __mmask64 crs = _mm512_cmpeq_epi8_mask(v, cr), lfs = _mm512_cmpeq_epi8_mask(v, lf);
    const __mmask64 paired = lfs & ((crs << 1) | pending);
    const __m512i mapped = _mm512_mask_mov_epi8(_mm512_mask_mov_epi8(v, crs, as_cr), lfs, as_lf);
    Store(out + o, _mm512_maskz_compress_epi8(~paired, mapped));
    o += 64 - Count(paired);
    pending = crs >> 63;
  }
  *after_cr = pending != 0;
  return o + PlainScanKernels()->copy_joining_pairs(p + i, n - i, after_cr, cr_as, lf_as, out + o);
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
  static const ScanKernels kAvx512 = {ScanKernel::kAvx512, avx2->find_either,        avx2->copy_to_layout_stop,
                                      &CopyWithout,        avx2->copy_with_crlf_for, &CopyJoiningPairs,
                                      avx2->copy_to_crlf};
  return &kAvx512;
}

#else

const varnel::ScanKernels* varnel::Avx512ScanKernels() { return nullptr; }

#endif
