#include "engine/line_end_target.h"

#include <cstring>

#include "engine/byte_scan.h"
#include "engine/line_ending.h"
#include "engine/transcribe.h"

namespace varnel {

namespace {

// Whether the units at p[0, n) hold one of value c.
bool Holds(const uint8_t* p, size_t n, uint8_t c, const UnitLoops& loops, size_t width) {
  if (width == 1) return std::memchr(p, c, n) != nullptr;
  return loops.find_either(p, n, c, c) != n;
}

// To LF or to CR: the LF of a CR LF pair goes, and every other CR and LF
// becomes the target. A CR, which goes or becomes an LF, always changes a
// text to LF; an LF always changes a text to CR.
void JoinPairs(InputStream& source, OutputStream& dest, uint8_t end, TextUnits units, bool* changed) {
  bool after_cr = false;  // the previous piece ended in a CR
  const uint8_t rewritten = end == kLF ? kCR : kLF;
  const UnitLoops& loops = LoopsFor(units);
  const size_t width = UnitWidth(units);
  Transcribe(source, dest, width, [&](const uint8_t* p, size_t n, uint8_t* out) {
    const size_t written = loops.copy_joining_pairs(p, n, &after_cr, end, end, out);
    if (!*changed) *changed = Holds(p, n, rewritten, loops, width);
    return written;
  });
}

// To CR LF: pairs stay; a lone CR or LF grows into a pair, so the text
// changed exactly when it grew. (A piece that ends in a CR has grown by
// its LF before the next piece shows whether that CR stood alone.)
void ToCrLf(InputStream& source, OutputStream& dest, TextUnits units, bool* changed) {
  bool after_cr = false;  // the previous piece ended in a CR, written as CR LF
  uint64_t read = 0, written = 0;
  const UnitLoops& loops = LoopsFor(units);
  Transcribe(source, dest, UnitWidth(units), [&](const uint8_t* p, size_t n, uint8_t* out) {
    const size_t k = loops.copy_to_crlf(p, n, &after_cr, out);
    read += n;
    written += k;
    return k;
  });
  *changed = written != read;
}

}  // namespace

ConversionResult ConvertToEnding(TargetEnding target, InputStream& source, OutputStream& dest, bool* changed,
                                 TextUnits units) {
  bool any = false;
  switch (target) {
    case TargetEnding::kLf: JoinPairs(source, dest, kLF, units, &any); break;
    case TargetEnding::kCrLf: ToCrLf(source, dest, units, &any); break;
    case TargetEnding::kCr: JoinPairs(source, dest, kCR, units, &any); break;
  }
  ConversionResult result = CloseStreams(source, dest);
  if (changed) *changed = any;
  return result;
}

ConversionResult ConvertToEnding(TargetEnding target, InputStream& source, OutputStream& dest) {
  return ConvertToEnding(target, source, dest, nullptr);
}

}  // namespace varnel
