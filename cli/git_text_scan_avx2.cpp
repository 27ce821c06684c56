// git's counting loops 32 bytes at once: AVX2. Only this file's loops are
// built for it, and they run only where the processor has it.

#include "cli/git_text_scan_versions.h"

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

#include "cli/git_text_scan_loops.h"

namespace varnel::cli {

namespace {

struct Avx2 {
  static constexpr size_t kWidth = 32;
  using Vec = __m256i;
  static Vec Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static Vec Splat(uint8_t c) { return _mm256_set1_epi8(static_cast<char>(c)); }
  static Vec Equal(Vec a, Vec b) { return _mm256_cmpeq_epi8(a, b); }
  static Vec AtMost(Vec a, Vec b) { return _mm256_cmpeq_epi8(_mm256_min_epu8(a, b), a); }
  static Vec Or(Vec a, Vec b) { return _mm256_or_si256(a, b); }
  static uint32_t Bits(Vec v) { return static_cast<uint32_t>(_mm256_movemask_epi8(v)); }
};

constexpr GitTextScan kAvx2 = git_scan::MakeGitTextScan<Avx2>();

}  // namespace

}  // namespace varnel::cli

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

const varnel::cli::GitTextScan* varnel::cli::Avx2GitTextScan() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? &kAvx2 : nullptr;
}

#else

const varnel::cli::GitTextScan* varnel::cli::Avx2GitTextScan() { return nullptr; }

#endif
