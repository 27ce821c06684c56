// The loops a byte at a time, for any processor.

#include "engine/scan_kernel_versions.h"
#include "engine/scan_loops.h"

namespace varnel {

namespace {

struct Plain {
  static constexpr size_t kWidth = 0;
};

constexpr ScanKernels kPlain = scan::MakeScanKernels<Plain>(ScanKernel::kPlain);

}  // namespace

const ScanKernels* PlainScanKernels() { return &kPlain; }

}  // namespace varnel
