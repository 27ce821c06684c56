#include "engine/line_end_target.h"

#include <cstring>

#include "engine/busy_window.h"
#include "engine/byte_scan.h"
#include "engine/line_ending.h"

namespace varnel {

namespace {

constexpr uint8_t kCrLfBytes[] = {kCR, kLF};

// Index of the first byte in p[0, n) equal to c; n if there is none.
size_t FindByte(const uint8_t* p, size_t n, uint8_t c) {
  const void* hit = std::memchr(p, c, n);
  return hit != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(hit) - p) : n;
}

// To LF: an LF stays as it is, wherever it stands; a CR goes, and a CR not
// followed by LF leaves an LF in its place. Runs between CRs move whole.
void ToLf(InputStream& source, OutputStream& dest) {
  bool after_cr = false;  // the previous block ended with a CR, now gone
  for (std::span<const uint8_t> block; !(block = NextBlock(source, dest)).empty();) {
    const uint8_t* p = block.data();
    const size_t n = block.size();
    if (after_cr && p[0] != kLF) dest.Write(kLF);
    after_cr = false;
    size_t run = 0;
    for (;;) {
      const size_t cr = run + FindByte(p + run, n - run, kCR);
      dest.Write(p + run, cr - run);
      if (cr == n) break;
      run = cr + 1;
      if (run == n) {
        after_cr = true;
        break;
      }
      if (p[run] != kLF) dest.Write(kLF);
    }
    source.Skip(n);
  }
  if (after_cr) dest.Write(kLF);
}

// To CR: a CR stays as it is; an LF after a CR goes, any other LF becomes a
// CR. Runs between LFs move whole.
void ToCr(InputStream& source, OutputStream& dest) {
  uint8_t last = 0;  // the byte before this block
  for (std::span<const uint8_t> block; !(block = NextBlock(source, dest)).empty();) {
    const uint8_t* p = block.data();
    const size_t n = block.size();
    size_t run = 0;
    for (;;) {
      const size_t lf = run + FindByte(p + run, n - run, kLF);
      dest.Write(p + run, lf - run);
      if (lf == n) break;
      const uint8_t before = lf > 0 ? p[lf - 1] : last;
      if (before != kCR) dest.Write(kCR);
      run = lf + 1;
    }
    last = p[n - 1];
    source.Skip(n);
  }
}

// To CR LF: pairs stay in the run; a lone CR gets an LF after it and a lone
// LF a CR before it.
void ToCrLf(InputStream& source, OutputStream& dest) {
  bool after_cr = false;  // the previous block ended with a CR, written
  for (std::span<const uint8_t> block; !(block = NextBlock(source, dest)).empty();) {
    const uint8_t* p = block.data();
    const size_t n = block.size();
    size_t at = 0;  // where the search goes on
    if (after_cr) {
      if (p[0] == kLF) {
        at = 1;  // the pair's LF, copied with the run
      } else {
        dest.Write(kLF);
      }
      after_cr = false;
    }
    size_t run = 0;  // the first byte not yet written
    for (;;) {
      const size_t stop = at + FindEither(p + at, n - at, kCR, kLF);
      if (stop == n) {
        dest.Write(p + run, n - run);
        break;
      }
      if (p[stop] == kLF) {
        dest.Write(p + run, stop - run);
        dest.Write(kCrLfBytes, 2);
        at = run = stop + 1;
      } else if (stop + 1 == n) {
        dest.Write(p + run, n - run);
        after_cr = true;
        break;
      } else if (p[stop + 1] == kLF) {
        at = stop + 2;  // already the target: the run goes on
      } else {
        dest.Write(p + run, stop + 1 - run);
        dest.Write(kLF);
        at = run = stop + 1;
      }
    }
    source.Skip(n);
  }
  if (after_cr) dest.Write(kLF);
}

const char* Caption(TargetEnding target) {
  switch (target) {
    case TargetEnding::kLf: return "Converting To UNIX ...";
    case TargetEnding::kCrLf: return "Converting To DOS ...";
    case TargetEnding::kCr: return "Converting To MAC ...";
  }
  return "";
}

}  // namespace

ConversionResult ConvertToEnding(TargetEnding target, ConversionUi& ui, InputStream& source, OutputStream& dest) {
  return RunWithBusyWindow(ui, Caption(target), source, dest, [target](InputStream& in, OutputStream& out) {
    switch (target) {
      case TargetEnding::kLf: ToLf(in, out); break;
      case TargetEnding::kCrLf: ToCrLf(in, out); break;
      case TargetEnding::kCr: ToCr(in, out); break;
    }
  });
}

}  // namespace varnel
