#ifndef VARNEL_ENGINE_CONVERSION_FRAME_H_
#define VARNEL_ENGINE_CONVERSION_FRAME_H_

#include "engine/byte_stream.h"
#include "engine/conversion_result.h"
#include "engine/conversion_ui.h"

namespace varnel {

// The next block a conversion works on: empty at the end of input, and also
// once a write has failed, as nothing more can reach the destination (an
// endless source would otherwise keep the conversion running).
inline std::span<const uint8_t> NextBlock(InputStream& source, const OutputStream& dest) {
  if (dest.failed()) return {};
  return source.Buffered();
}

// The frame every conversion runs in: wait cursor and its caption, the byte
// loop, both streams closed (source first), then the arrow cursor and the
// application's name as caption, whatever the caption was before.
template <typename ByteLoop>
ConversionResult RunInFrame(ConversionUi& ui, const char* caption, InputStream& source,
                            OutputStream& dest, ByteLoop&& loop) {
  ui.SetCursor(IDC_WAIT);
  ui.SetWindowText(caption);
  loop(source, dest);
  ConversionResult result = CloseStreams(source, dest);
  ui.SetCursor(IDC_ARROW);
  ui.SetWindowText(kAppName);
  return result;
}

}  // namespace varnel

#endif  // VARNEL_ENGINE_CONVERSION_FRAME_H_
