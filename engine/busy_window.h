#ifndef VARNEL_ENGINE_BUSY_WINDOW_H_
#define VARNEL_ENGINE_BUSY_WINDOW_H_

#include "engine/byte_stream.h"
#include "engine/conversion_result.h"
#include "engine/conversion_ui.h"

namespace varnel {

// Runs a conversion's byte loop while the main window shows it is busy: the
// wait cursor and caption first; after the loop both streams closed (source
// first), then the arrow cursor and the application's name as caption,
// whatever the caption was before.
template <typename ByteLoop>
ConversionResult RunWithBusyWindow(ConversionUi& ui, const char* caption, InputStream& source, OutputStream& dest,
                                   ByteLoop&& loop) {
  ui.SetCursor(IDC_WAIT);
  ui.SetWindowText(caption);
  loop(source, dest);
  ConversionResult result = CloseStreams(source, dest);
  ui.SetCursor(IDC_ARROW);
  ui.SetWindowText(kAppName);
  return result;
}

}  // namespace varnel

#endif  // VARNEL_ENGINE_BUSY_WINDOW_H_
