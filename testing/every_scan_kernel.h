#ifndef VARNEL_TESTING_EVERY_SCAN_KERNEL_H_
#define VARNEL_TESTING_EVERY_SCAN_KERNEL_H_

// A test body run once under each version of the byte loops this processor
// runs, so that every version is held to the same results.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/scan_kernel.h"

namespace varnel::testing {

// Runs body() once under each version of the byte loops this processor
// runs, each failure naming the version; the default is in use again
// afterwards, whatever body did.
template <typename Body>
void UnderEveryScanKernel(Body body) {
  const std::vector<ScanKernel> kernels = RunnableScanKernels();
  struct Restore {
    ScanKernel kind;
    ~Restore() { UseScanKernel(kind); }
  } restore{kernels.back()};
  for (ScanKernel kernel : kernels) {
    SCOPED_TRACE(std::string("byte loops: ") + ScanKernelName(kernel));
    ASSERT_TRUE(UseScanKernel(kernel));
    body();
  }
}

}  // namespace varnel::testing

#endif  // VARNEL_TESTING_EVERY_SCAN_KERNEL_H_
