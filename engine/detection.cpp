#include "engine/detection.h"

#include "engine/byte_scan.h"
#include "engine/conversion_settings.h"

namespace varnel {

namespace {

// ScanFirstLineEnd that also tells the last byte it read (left alone when
// it read none).
LineEnding Scan(InputStream& source, uint8_t* last) {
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

LineEnding DetectLineEnding(ConversionUi& ui, const std::string& path) {
  State.SourceStream = std::make_unique<InputStream>();
  if (!State.SourceStream->Open(path)) {
    State.SourceStream.reset();
    ui.ShowMessage(kCannotOpenSourceText, kCannotOpenSourceCaption, MB_ICONHAND);
    return LE_NONE;
  }
  return Scan(*State.SourceStream, &State.CurrentByte);
}

LineEnding CopyToFirstLineEnd(InputStream& source, OutputStream& dest) {
  for (;;) {
    // After a failed write nothing more can be kept: stop reading.
    std::span<const uint8_t> block = NextBlock(source, dest);
    if (block.empty()) return LE_NONE;
    size_t at = FindEither(block.data(), block.size(), kCR, kLF);
    dest.Write(block.data(), at);
    source.Skip(at);
    if (at == block.size()) continue;
    std::span<const uint8_t> head = source.Fill(2);
    return ClassifyLineEnd(head.data(), head.size());
  }
}

}  // namespace varnel
