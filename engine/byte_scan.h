#ifndef VARNEL_ENGINE_BYTE_SCAN_H_
#define VARNEL_ENGINE_BYTE_SCAN_H_

// The conversions' byte loops, each run by the version for this processor
// (engine/scan_kernel.h). The copying ones turn a piece of the source into
// its output in one call; a loop that must know the byte before the piece
// takes and leaves that in *after_cr.

#include <cstddef>
#include <cstdint>

#include "engine/scan_kernel.h"
#include "engine/text_units.h"

namespace varnel {

// The loops for a text stored in units, at the same speed as those for
// bytes: 16-bit compares for UTF-16 (offsets and counts in bytes there too).
inline const UnitLoops& LoopsFor(TextUnits units) {
  const ScanKernels& k = ActiveScanKernels();
  switch (units) {
    case TextUnits::kUtf16Le: return k.utf16le;
    case TextUnits::kUtf16Be: return k.utf16be;
    case TextUnits::kBytes: break;
  }
  return k.bytes;
}

// Index of the first byte in p[0, n) equal to a or b; n if there is none.
inline size_t FindEither(const uint8_t* p, size_t n, uint8_t a, uint8_t b) {
  return ActiveScanKernels().bytes.find_either(p, n, a, b);
}

// Room the copying loops below need past their output's end: they store
// whole vectors and keep only the bytes they mean.
inline constexpr size_t kScanSlack = 32;

// Copies p[0, n) to out without the blanks and TABs right before each CR
// or LF (those before the first one included, whatever came before p),
// but for those of a line between a CR and an LF, which would come to
// stand together as one CR LF: they stay. The byte before p is no CR.
// Returns the count written. out has room for n + kScanSlack bytes.
inline size_t CopyWithoutTrailingBlanks(const uint8_t* p, size_t n, uint8_t* out) {
  return ActiveScanKernels().bytes.copy_without_trailing_blanks(p, n, out);
}

// Copies p[0, n) to out up to the first byte the layout conversion cannot
// copy as it stands: CR, LF, a TAB when tabs become blanks, and a blank
// right after a blank (within p) when runs of blanks are cut. Returns that
// byte's index, n if there is none; out holds the bytes before it. out has
// room for n + kScanSlack bytes.
inline size_t CopyToLayoutStop(const uint8_t* p, size_t n, bool stop_at_tab, bool stop_at_double_blank, uint8_t* out) {
  return ActiveScanKernels().bytes.copy_to_layout_stop(p, n, stop_at_tab, stop_at_double_blank, out);
}

// Copies p[0, n) to out without the bytes equal to drop; returns the count
// written. out has room for n + kScanSlack bytes.
inline size_t CopyWithout(const uint8_t* p, size_t n, uint8_t drop, uint8_t* out) {
  return ActiveScanKernels().bytes.copy_without(p, n, drop, out);
}

// Copies p[0, n) to out with CR LF in place of every byte equal to mark;
// returns the count written. out has room for 2n + kScanSlack bytes.
inline size_t CopyWithCrLfFor(const uint8_t* p, size_t n, uint8_t mark, uint8_t* out) {
  return ActiveScanKernels().bytes.copy_with_crlf_for(p, n, mark, out);
}

// Copies p[0, n) to out without the LF of each CR LF pair, writing cr_as
// for every CR and lf_as for every other LF; all else is kept. *after_cr
// says that the byte before p[0] was a CR and on return says the same of
// the byte before the next piece. Returns the count written. out has room
// for n + kScanSlack bytes.
inline size_t CopyJoiningPairs(const uint8_t* p, size_t n, bool* after_cr, uint8_t cr_as, uint8_t lf_as, uint8_t* out) {
  return ActiveScanKernels().bytes.copy_joining_pairs(p, n, after_cr, cr_as, lf_as, out);
}

// Copies p[0, n) to out with CR LF for every line end: a CR LF pair, a CR
// alone and an LF alone. *after_cr says that the byte before p[0] was a CR
// (already written as CR LF) and on return says the same of the byte
// before the next piece. Returns the count written. out has room for
// 2n + kScanSlack bytes.
inline size_t CopyToCrLf(const uint8_t* p, size_t n, bool* after_cr, uint8_t* out) {
  return ActiveScanKernels().bytes.copy_to_crlf(p, n, after_cr, out);
}

}  // namespace varnel

#endif  // VARNEL_ENGINE_BYTE_SCAN_H_
