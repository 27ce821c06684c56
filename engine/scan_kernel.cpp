/*
 * Chooses which table of byte loops is in use and keeps it in one atomic pointer shared by every
 * thread. The first request tries the versions from widest to plain and stores the first that is
 * not null; a forced choice replaces the pointer.
 */
#include "engine/scan_kernel.h"

#include <atomic>
#include <iterator>

#include "engine/scan_kernel_versions.h"

namespace varnel {

namespace {

const ScanKernels* Versions(ScanKernel kind) {
  switch (kind) {
    case ScanKernel::kPlain: return PlainScanKernels();
    case ScanKernel::kSse2: return Sse2ScanKernels();
    case ScanKernel::kAvx2: return Avx2ScanKernels();
    case ScanKernel::kAvx512: return Avx512ScanKernels();
  }
  return nullptr;
}

// The order decides the default: with AVX2 but no AVX-512, the first entry gives null and the
// second is taken.
constexpr ScanKernel kWidestFirst[] = {ScanKernel::kAvx512, ScanKernel::kAvx2, ScanKernel::kSse2, ScanKernel::kPlain};

const ScanKernels* Widest() {
  for (ScanKernel kind : kWidestFirst) {
    if (const ScanKernels* k = Versions(kind)) return k;
  }
  return PlainScanKernels();
}

// Set once at the first use, or by UseScanKernel; every thread reads it.
std::atomic<const ScanKernels*> active{nullptr};

}  // namespace

const ScanKernels& ActiveScanKernels() {
  const ScanKernels* k = active.load(std::memory_order_acquire);
  // Threads meeting here at first use may each search, but they find the same table, so storing it
  // twice is harmless.
  if (k == nullptr) {
    k = Widest();
    active.store(k, std::memory_order_release);
  }
  return *k;
}

bool UseScanKernel(ScanKernel kind) {
  const ScanKernels* k = Versions(kind);
  if (k == nullptr) return false;
  active.store(k, std::memory_order_release);
  return true;
}

std::vector<ScanKernel> RunnableScanKernels() {
  std::vector<ScanKernel> kinds;
  // Backwards, so the kind Widest would take comes last.
  for (auto it = std::rbegin(kWidestFirst); it != std::rend(kWidestFirst); ++it) {
    if (Versions(*it) != nullptr) kinds.push_back(*it);
  }
  return kinds;
}

const char* ScanKernelName(ScanKernel kind) {
  switch (kind) {
    case ScanKernel::kPlain: return "plain";
    case ScanKernel::kSse2: return "sse2";
    case ScanKernel::kAvx2: return "avx2";
    case ScanKernel::kAvx512: return "avx512";
  }
  return "";
}

}  // namespace varnel
