#ifndef VARNEL_CLI_GIT_TEXT_SCAN_H_
#define VARNEL_CLI_GIT_TEXT_SCAN_H_

// The bytes git's text=auto rule looks at (NUL, CR, LF, CR LF and the
// unprintable ones) counted a vector at a time, so that a check against
// git's attributes reads a text about as fast as a plain check does. One
// version per instruction set, taken as the engine's byte loops are; every
// version gives the plain loop's counts.

#include <cstddef>
#include <cstdint>

#include "engine/scan_kernel.h"

namespace varnel::cli {

// What a stretch of bytes holds. A pair or three that go past its end are
// not counted: a stretch is taken to start after a byte that is no CR.
struct GitByteCounts {
  uint64_t nul = 0;
  uint64_t cr = 0;
  uint64_t lf = 0;
  uint64_t crlf = 0;     // CR directly before LF
  uint64_t cr_crlf = 0;  // CR directly before CR LF
  // Below 0x20 or 0x7F, but for BS, TAB, ESC and FF (which git counts as
  // printable) and CR and LF (which it counts as neither); NUL included.
  uint64_t unprintable = 0;
};

// The places a check reports, found with the first of each; asked for
// as a mask of these.
inline constexpr unsigned kGitLoneLf = 1;  // an LF not after a CR
inline constexpr unsigned kGitCrLf = 2;    // the CR of a CR LF
inline constexpr unsigned kGitCrCrLf = 4;  // the CR before a CR LF

struct GitTextScan {
  // Adds what p[0, n) holds to *counts.
  void (*count)(const uint8_t* p, size_t n, GitByteCounts* counts);
  // The offset in p[0, n) where the first of the events asked (a mask of
  // the above) starts, one that ends past n not counted; n for none.
  size_t (*find)(const uint8_t* p, size_t n, unsigned events);
};

// The version in use, that of the engine's byte loops in use
// (engine/scan_kernel.h); the same for every thread.
const GitTextScan& ActiveGitTextScan();

// The version for an instruction set, for the tests that hold them against
// the plain loop; null where this build or this processor cannot run it
// (AVX-512 runs AVX2's).
const GitTextScan* GitTextScanFor(ScanKernel kind);

}  // namespace varnel::cli

#endif  // VARNEL_CLI_GIT_TEXT_SCAN_H_
