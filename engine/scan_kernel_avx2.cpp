// The loops 32 bytes at once: AVX2. Only this file's loops are built for
// it, and they run only where the processor has it.

#include "engine/scan_kernel_versions.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

// Everything up to the matching pop may use AVX2; what is included above
// stays as the rest of the program is built.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "engine/scan_loops.h"

namespace varnel {

namespace {

struct Avx2 {
  static constexpr size_t kWidth = 32;
  using Vec = __m256i;
  static Vec Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static void Store(uint8_t* p, Vec v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  static Vec Splat(uint8_t c) { return _mm256_set1_epi8(static_cast<char>(c)); }
  static Vec Equal(Vec a, Vec b) { return _mm256_cmpeq_epi8(a, b); }
  static Vec Splat16(uint16_t u) { return _mm256_set1_epi16(static_cast<short>(u)); }
  static Vec Equal16(Vec a, Vec b) { return _mm256_cmpeq_epi16(a, b); }
  static Vec And(Vec a, Vec b) { return _mm256_and_si256(a, b); }
  static Vec Or(Vec a, Vec b) { return _mm256_or_si256(a, b); }
  static Vec Xor(Vec a, Vec b) { return _mm256_xor_si256(a, b); }
  static uint32_t Bits(Vec v) { return static_cast<uint32_t>(_mm256_movemask_epi8(v)); }
};

constexpr ScanKernels kAvx2 = scan::MakeScanKernels<Avx2>(ScanKernel::kAvx2);

}  // namespace

}  // namespace varnel

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

const varnel::ScanKernels* varnel::Avx2ScanKernels() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? &kAvx2 : nullptr;
}

#else

const varnel::ScanKernels* varnel::Avx2ScanKernels() { return nullptr; }

#endif
