/*
 * Builds the git text scan from shared loops, once for single bytes and once for SSE2 vectors, and
 * chooses the version to run. ActiveGitTextScan asks for the engine's current kernel at each call,
 * so a switch takes effect at the next one.
 */
#include "cli/git_text_scan.h"

#include "cli/git_text_scan_versions.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#endif

#include "cli/git_text_scan_loops.h"

namespace varnel::cli {

namespace {

// A byte at a time, on any processor.
struct PlainBytes {
  static constexpr size_t kWidth = 0;
};

constexpr GitTextScan kPlain = git_scan::MakeGitTextScan<PlainBytes>();

#if defined(__x86_64__) || defined(__i386__)

// 16 bytes at once, on every x86-64.
struct Sse2 {
  static constexpr size_t kWidth = 16;
  using Vec = __m128i;
  // Needs no alignment, but all 16 bytes from p must be readable.
  static Vec Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static Vec Splat(uint8_t c) { return _mm_set1_epi8(static_cast<char>(c)); }
  static Vec Equal(Vec a, Vec b) { return _mm_cmpeq_epi8(a, b); }
  // Unsigned, through the minimum: 0x80 against 0x1F gives 0x1F, not a, so no match; a signed
  // compare would take 0x80 for -128.
  static Vec AtMost(Vec a, Vec b) { return _mm_cmpeq_epi8(_mm_min_epu8(a, b), a); }
  static Vec Or(Vec a, Vec b) { return _mm_or_si128(a, b); }
  static uint32_t Bits(Vec v) { return static_cast<uint32_t>(_mm_movemask_epi8(v)); }
};

constexpr GitTextScan kSse2 = git_scan::MakeGitTextScan<Sse2>();

#endif

}  // namespace

const GitTextScan* PlainGitTextScan() { return &kPlain; }

const GitTextScan* Sse2GitTextScan() {
#if defined(__x86_64__) || defined(__i386__)
  return &kSse2;
#else
  return nullptr;
#endif
}

const GitTextScan* GitTextScanFor(ScanKernel kind) {
  switch (kind) {
    case ScanKernel::kPlain: return PlainGitTextScan();
    case ScanKernel::kSse2: return Sse2GitTextScan();
    case ScanKernel::kAvx2:
    // AVX-512 shares the AVX2 version.
    case ScanKernel::kAvx512: return Avx2GitTextScan();
  }
  return nullptr;
}

const GitTextScan& ActiveGitTextScan() {
  // The engine's choice, which its tests and benchmark switch.
  const GitTextScan* active = GitTextScanFor(ActiveScanKernels().kind);
  // Null, as for SSE2 off x86, falls back to plain bytes.
  return active != nullptr ? *active : kPlain;
}

}  // namespace varnel::cli
