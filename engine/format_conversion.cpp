#include "engine/format_conversion.h"

#include "engine/byte_scan.h"
#include "engine/transcribe.h"

namespace varnel {

namespace {

void CopyAll(InputStream& source, OutputStream& dest) {
  for (std::span<const uint8_t> block; !(block = NextBlock(source, dest)).empty();) {
    dest.Write(block);
    source.Skip(block.size());
  }
}

// The loops for one text's units, and their width.
struct Loops {
  const UnitLoops& loops;
  size_t width;
};

void DropEveryCr(InputStream& source, OutputStream& dest, const Loops& u) {
  Transcribe(source, dest, u.width,
             [&u](const uint8_t* p, size_t n, uint8_t* out) { return u.loops.copy_without(p, n, kCR, out); });
}

// Writes CR LF in place of every `mark` unit (an LF of a Unix source, a CR
// of a Macintosh one); all else is copied.
void CrLfForEvery(InputStream& source, OutputStream& dest, uint8_t mark, const Loops& u) {
  Transcribe(source, dest, u.width, [&u, mark](const uint8_t* p, size_t n, uint8_t* out) {
    return u.loops.copy_with_crlf_for(p, n, mark, out);
  });
}

// DOS to Macintosh: a CR LF pair loses its LF; a lone CR, already a
// Macintosh line end, and every other unit are kept.
void DropPairedLf(InputStream& source, OutputStream& dest, const Loops& u) {
  bool after_cr = false;  // the previous piece ended in a CR
  Transcribe(source, dest, u.width, [&u, &after_cr](const uint8_t* p, size_t n, uint8_t* out) {
    return u.loops.copy_joining_pairs(p, n, &after_cr, kCR, kLF, out);
  });
}

// The loop for a source of kind detected, within pair.
void Rewrite(LineEnding detected, FormatPair pair, const Loops& u, InputStream& in, OutputStream& out) {
  if (pair == FormatPair::kDosUnix) {
    switch (detected) {
      case LE_CRLF: DropEveryCr(in, out, u); return;
      case LE_LF: CrLfForEvery(in, out, kLF, u); return;
      default: CopyAll(in, out); return;  // nothing to convert; never lose the text
    }
  }
  switch (detected) {
    case LE_CRLF: DropPairedLf(in, out, u); return;
    case LE_CR: CrLfForEvery(in, out, kCR, u); return;
    default: DropEveryCr(in, out, u); return;
  }
}

}  // namespace

ConversionResult ConvertFormat(LineEnding detected, FormatPair pair, InputStream& source, OutputStream& dest,
                               TextUnits units) {
  Rewrite(detected, pair, Loops{LoopsFor(units), UnitWidth(units)}, source, dest);
  return CloseStreams(source, dest);
}

}  // namespace varnel
