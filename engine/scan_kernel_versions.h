#ifndef VARNEL_ENGINE_SCAN_KERNEL_VERSIONS_H_
#define VARNEL_ENGINE_SCAN_KERNEL_VERSIONS_H_

// Each instruction set's byte loops, for scan_kernel.cpp alone to pick
// among.

#include "engine/scan_kernel.h"

namespace varnel {

// Each instruction set's loops, one file each; null where this build or
// this processor cannot run them. Only scan_kernel.cpp picks among them.
const ScanKernels* PlainScanKernels();
const ScanKernels* Sse2ScanKernels();
const ScanKernels* Avx2ScanKernels();
const ScanKernels* Avx512ScanKernels();

}  // namespace varnel

#endif  // VARNEL_ENGINE_SCAN_KERNEL_VERSIONS_H_
