// The loops 16 bytes at once: SSE2, which every x86-64 has.

#include "engine/scan_kernel_versions.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include "engine/scan_loops.h"

namespace varnel {

namespace {

// Supplies the 16-byte vector operations from which scan::MakeScanKernels builds one constant
// table of loops, for bytes and both 16-bit orders; callers get its address, or null where the
// build lacks SSE2.
struct Sse2 {
  static constexpr size_t kWidth = 16;
  using Vec = __m128i;
  // Unaligned, since StoreWithout loads again from just past a dropped unit, at whatever offset
  // that is.
  static Vec Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void Store(uint8_t* p, Vec v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  static Vec Splat(uint8_t c) { return _mm_set1_epi8(static_cast<char>(c)); }
  static Vec Equal(Vec a, Vec b) { return _mm_cmpeq_epi8(a, b); }
  static Vec Splat16(uint16_t u) { return _mm_set1_epi16(static_cast<short>(u)); }
  static Vec Equal16(Vec a, Vec b) { return _mm_cmpeq_epi16(a, b); }
  static Vec And(Vec a, Vec b) { return _mm_and_si128(a, b); }
  static Vec Or(Vec a, Vec b) { return _mm_or_si128(a, b); }
  static Vec Xor(Vec a, Vec b) { return _mm_xor_si128(a, b); }
  // Bits 16 to 31 stay zero. An equal 16-bit unit at bytes 4 and 5 gives 0x30, of which Hits keeps
  // 0x10.
  static uint32_t Bits(Vec v) { return static_cast<uint32_t>(_mm_movemask_epi8(v)); }
};

constexpr ScanKernels kSse2 = scan::MakeScanKernels<Sse2>(ScanKernel::kSse2);

}  // namespace

// Needs no processor check at run time, as AVX2's does: this branch is compiled only when the
// build itself targets SSE2.
const ScanKernels* Sse2ScanKernels() { return &kSse2; }

}  // namespace varnel

#else

const varnel::ScanKernels* varnel::Sse2ScanKernels() { return nullptr; }

#endif
