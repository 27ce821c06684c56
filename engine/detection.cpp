#include "engine/detection.h"

#include "engine/byte_scan.h"
#include "engine/text_units.h"
#include "engine/transcribe.h"

namespace varnel {

namespace {

// The scan of a text in 16-bit code units, from where source stands.
LineEnding ScanUnits(InputStream& source, TextUnits units, uint8_t* last) {
  for (;;) {
    std::span<const uint8_t> unit = source.Fill(2);
    if (unit.size() < 2) {  // the end, or an odd last byte, which is no line end
      if (!unit.empty()) {
        *last = unit[0];
        source.Skip(1);
      }
      return LE_NONE;
    }
    const uint8_t kind = UnitClass(UnitAt(units, unit.data()));
    *last = unit[1];
    source.Skip(2);
    if (kind == kLF) return LE_LF;
    if (kind != kCR) continue;
    // The unit after a CR is read too, whatever it is, as a byte would be.
    std::span<const uint8_t> next = source.Fill(2);
    if (next.empty()) return LE_CR;
    const bool whole = next.size() >= 2;
    *last = next[whole ? 1 : 0];
    source.Skip(whole ? 2 : 1);
    return whole && UnitClass(UnitAt(units, next.data())) == kLF ? LE_CRLF : LE_CR;
  }
}

// ScanFirstLineEnd that also tells the last byte it read (left alone when
// it read none). A text that starts with a UTF-16 mark is scanned in code
// units.
LineEnding Scan(InputStream& source, uint8_t* last) {
  if (source.position() == 0) {
    const TextUnits units = PeekUnits(source);
    if (units != TextUnits::kBytes) return ScanUnits(source, units, last);
  }
  for (;;) {
    std::span<const uint8_t> block = source.Buffered();
    if (block.empty()) return LE_NONE;
    size_t at = FindEither(block.data(), block.size(), kCR, kLF);
    if (at == block.size()) {
      *last = block.back();
      source.Skip(at);
      continue;
    }
    *last = block[at];
    source.Skip(at + 1);
    if (block[at] == kLF) return LE_LF;
    int next = source.Read();
    if (next == InputStream::kEnd) return LE_CR;
    *last = static_cast<uint8_t>(next);
    return next == kLF ? LE_CRLF : LE_CR;
  }
}

}  // namespace

LineEnding ScanFirstLineEnd(InputStream& source) {
  uint8_t last = 0;
  return Scan(source, &last);
}

LineEnding DetectLineEnding(const std::string& path, std::unique_ptr<InputStream>& opened) {
  opened = std::make_unique<InputStream>();
  // UTF-32 text is no source any conversion can read.
  if (!opened->Open(path) || PeekUtf32Mark(*opened) != Utf32Mark::kNone) {
    opened.reset();
    return LE_NONE;
  }
  return ScanFirstLineEnd(*opened);
}

LineEnding CopyToFirstLineEnd(InputStream& source, OutputStream& dest, TextUnits units) {
  const size_t width = UnitWidth(units);
  const UnitLoops& loops = LoopsFor(units);
  for (;;) {
    // After a failed write nothing more can be kept: stop reading.
    std::span<const uint8_t> block = NextUnits(source, dest, width);
    if (block.empty()) return LE_NONE;
    size_t at = block.size() < width ? block.size() : loops.find_either(block.data(), block.size(), kCR, kLF);
    dest.Write(block.data(), at);
    source.Skip(at);
    if (at == block.size()) continue;
    std::span<const uint8_t> head = source.Fill(2 * width);
    if (width == 1) return ClassifyLineEnd(head.data(), head.size());
    if (UnitClass(UnitAt(units, head.data())) == kLF) return LE_LF;
    return head.size() >= 4 && UnitClass(UnitAt(units, head.data() + 2)) == kLF ? LE_CRLF : LE_CR;
  }
}

}  // namespace varnel
