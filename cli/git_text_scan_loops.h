#ifndef VARNEL_CLI_GIT_TEXT_SCAN_LOOPS_H_
#define VARNEL_CLI_GIT_TEXT_SCAN_LOOPS_H_

// The loops of cli/git_text_scan.h written once for a vector of any width:
// V gives kWidth bytes at once (0 for none: a byte at a time only), Load
// of unaligned memory, Splat, Equal (all ones where bytes are equal),
// AtMost (all ones where a byte is at most the other, unsigned), Or, and
// Bits (bit i is byte i's top bit). Each file that includes this gives its
// V internal linkage, so each instruction set's loops stay apart.

#include <cstddef>
#include <cstdint>

#include "cli/git_text_scan.h"

namespace varnel::cli::git_scan {

inline constexpr uint8_t kCr = 0x0D;
inline constexpr uint8_t kLf = 0x0A;

// Below 0x20 or 0x7F, and not one of those git counts otherwise.
inline bool Unprintable(uint8_t c) {
  if (c == 0x7F) return true;
  return c < 0x20 && c != '\b' && c != '\t' && c != 033 && c != 014 && c != kCr && c != kLf;
}

// Counts the byte at p[i], with what follows it inside p[0, n).
inline void CountOne(const uint8_t* p, size_t i, size_t n, GitByteCounts* c) {
  const uint8_t b = p[i];
  c->nul += b == 0;
  c->lf += b == kLf;
  c->unprintable += Unprintable(b);
  if (b != kCr) return;
  ++c->cr;
  if (i + 1 < n && p[i + 1] == kLf) ++c->crlf;
  if (i + 2 < n && p[i + 1] == kCr && p[i + 2] == kLf) ++c->cr_crlf;
}

// Whether an event asked starts at p[i].
inline bool EventAt(const uint8_t* p, size_t i, size_t n, unsigned events) {
  const uint8_t b = p[i];
  if (b == kLf) return (events & kGitLoneLf) != 0 && (i == 0 || p[i - 1] != kCr);
  if (b != kCr || i + 1 >= n) return false;
  if ((events & kGitCrLf) != 0 && p[i + 1] == kLf) return true;
  return (events & kGitCrCrLf) != 0 && i + 2 < n && p[i + 1] == kCr && p[i + 2] == kLf;
}

// The masks of one vector at p, with the two bytes after it: the
// vector's CRs, LFs, the CRs before an LF and those before a CR LF.
template <class V>
struct Masks {
  uint32_t cr, lf, crlf, cr_crlf;
  explicit Masks(const uint8_t* p) {
    const auto v = V::Load(p);
    cr = V::Bits(V::Equal(v, V::Splat(kCr)));
    lf = V::Bits(V::Equal(v, V::Splat(kLf)));
    // Each byte's next one, and the one after: the vector's own, moved
    // down, and the bytes past it on top.
    constexpr unsigned kTop = V::kWidth - 1;
    const uint8_t next = p[V::kWidth], after = p[V::kWidth + 1];
    const uint32_t cr1 = (cr >> 1) | (uint32_t{next == kCr} << kTop);
    const uint32_t lf1 = (lf >> 1) | (uint32_t{next == kLf} << kTop);
    const uint32_t lf2 = (lf >> 2) | (uint32_t{next == kLf} << (kTop - 1)) | (uint32_t{after == kLf} << kTop);
    crlf = cr & lf1;
    cr_crlf = cr & cr1 & lf2;
  }
};

template <class V>
void Count(const uint8_t* p, size_t n, GitByteCounts* c) {
  size_t i = 0;
  if constexpr (V::kWidth != 0) {
    const auto nul = V::Splat(0), del = V::Splat(0x7F), below = V::Splat(0x1F);
    // Below 0x20 but printable besides CR and LF: BS and TAB (8 and 9, one
    // compare with the low bit set), ESC and FF.
    const auto one = V::Splat(1), tab = V::Splat('\t'), esc = V::Splat(033), ff = V::Splat(014);
    for (; i + V::kWidth + 2 <= n; i += V::kWidth) {
      const Masks<V> m(p + i);
      const auto v = V::Load(p + i);
      const uint32_t low = V::Bits(V::Or(V::AtMost(v, below), V::Equal(v, del)));
      const uint32_t kept = V::Bits(V::Or(V::Equal(V::Or(v, one), tab), V::Or(V::Equal(v, esc), V::Equal(v, ff))));
      const unsigned crs = __builtin_popcount(m.cr), lfs = __builtin_popcount(m.lf);
      c->nul += __builtin_popcount(V::Bits(V::Equal(v, nul)));
      c->cr += crs;
      c->lf += lfs;
      c->crlf += __builtin_popcount(m.crlf);
      c->cr_crlf += __builtin_popcount(m.cr_crlf);
      // CR, LF and the kept ones are all among the low ones.
      c->unprintable += __builtin_popcount(low) - crs - lfs - __builtin_popcount(kept);
    }
  }
  for (; i < n; ++i) CountOne(p, i, n, c);
}

template <class V>
size_t Find(const uint8_t* p, size_t n, unsigned events) {
  size_t i = 0;
  if constexpr (V::kWidth != 0) {
    bool after_cr = false;  // the byte before the vector is a CR
    for (; i + V::kWidth + 2 <= n; i += V::kWidth) {
      const Masks<V> m(p + i);
      uint32_t hits = 0;
      if (events & kGitLoneLf) hits |= m.lf & ~((m.cr << 1) | uint32_t{after_cr});
      if (events & kGitCrLf) hits |= m.crlf;
      if (events & kGitCrCrLf) hits |= m.cr_crlf;
      if (hits != 0) return i + static_cast<size_t>(__builtin_ctz(hits));
      after_cr = (m.cr >> (V::kWidth - 1)) != 0;
    }
  }
  for (; i < n; ++i)
    if (EventAt(p, i, n, events)) return i;
  return n;
}

// The loops for V.
template <class V>
constexpr GitTextScan MakeGitTextScan() {
  return {&Count<V>, &Find<V>};
}

}  // namespace varnel::cli::git_scan

#endif  // VARNEL_CLI_GIT_TEXT_SCAN_LOOPS_H_
