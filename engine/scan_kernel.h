#ifndef VARNEL_ENGINE_SCAN_KERNEL_H_
#define VARNEL_ENGINE_SCAN_KERNEL_H_

// The byte loops of the conversions in one version per instruction set, the
// widest the processor runs taken at the first use.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace varnel {

// The byte loops of the conversions come in one version per instruction
// set: the widest the processor runs is taken at the first use. Every
// version gives the same bytes; engine/byte_scan.h says what each loop does.
enum class ScanKernel {
  kPlain,  // a byte at a time, on any processor
  kSse2,   // 16 bytes at once, on every x86-64
  kAvx2,   // 32 bytes at once, where the processor has AVX2
  // 64 bytes at once for the loops that drop bytes (AVX2's for the
  // others), where the processor has AVX-512 with VBMI2
  kAvx512,
};

// One version of every loop in engine/byte_scan.h for one kind of code
// unit, same arguments: offsets and counts in bytes, the values looked for
// and written given as the units' values (CR, LF, blank, TAB).
struct UnitLoops {
  size_t (*find_either)(const uint8_t* p, size_t n, uint8_t a, uint8_t b);
  size_t (*copy_to_layout_stop)(const uint8_t* p, size_t n, bool stop_at_tab, bool stop_at_double_blank, uint8_t* out);
  size_t (*copy_without)(const uint8_t* p, size_t n, uint8_t drop, uint8_t* out);
  size_t (*copy_with_crlf_for)(const uint8_t* p, size_t n, uint8_t mark, uint8_t* out);
  size_t (*copy_joining_pairs)(const uint8_t* p, size_t n, bool* after_cr, uint8_t cr_as, uint8_t lf_as, uint8_t* out);
  size_t (*copy_to_crlf)(const uint8_t* p, size_t n, bool* after_cr, uint8_t* out);
  size_t (*copy_without_trailing_blanks)(const uint8_t* p, size_t n, uint8_t* out);
};

// One instruction set's loops: for bytes, and for 16-bit units in either
// byte order.
struct ScanKernels {
  ScanKernel kind;
  UnitLoops bytes;
  UnitLoops utf16le;
  UnitLoops utf16be;
};

// The loops in use; the same for every thread.
const ScanKernels& ActiveScanKernels();

// Makes kind the loops in use from now on, for the tests and the benchmark
// that hold the versions against each other; false (and nothing changed)
// when this build or this processor cannot run it. Not while a conversion
// runs.
bool UseScanKernel(ScanKernel kind);

// The versions this build runs on this processor, the plain loop first
// and the one taken by default last.
std::vector<ScanKernel> RunnableScanKernels();

// "plain", "sse2", "avx2" or "avx512".
const char* ScanKernelName(ScanKernel kind);

}  // namespace varnel

#endif  // VARNEL_ENGINE_SCAN_KERNEL_H_
