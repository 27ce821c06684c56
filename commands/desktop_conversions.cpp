/*
 * Runs the engine's detection and conversions over the main window. DetectLineEnding fills
 * State.SourceStream but only returns the kind, so State.DetectedEnding must be set before a
 * conversion, which reads it there. Each conversion hands WithBusyWindow a caption and a closure
 * that calls the engine.
 */
#include "commands/desktop_conversions.h"

#include "commands/conversion_state.h"
#include "commands/messages.h"
#include "engine/format_conversion.h"
#include "engine/layout_conversion.h"

namespace varnel {

namespace {

// Runs convert, which closes both streams, while the window shows it is
// busy under caption.
template <typename Convert>
ConversionResult WithBusyWindow(ConversionUi& ui, const char* caption, Convert&& convert) {
  ui.SetCursor(IDC_WAIT);
  ui.SetWindowText(caption);
  // A failed write comes back in result, so the arrow and the name are restored then too.
  ConversionResult result = convert();
  ui.SetCursor(IDC_ARROW);
  ui.SetWindowText(kAppName);
  return result;
}

ConversionResult ConvertFormatBusy(ConversionUi& ui, FormatPair pair, InputStream& source, OutputStream& dest,
                                   TextUnits units) {
  const LineEnding detected = State.DetectedEnding;
  // The pair matters only for CRLF: LE_CR under kDosUnix, or LE_NONE, still shows kToDosCaption.
  const char* caption = detected != LE_CRLF            ? kToDosCaption
                        : pair == FormatPair::kDosUnix ? kToUnixCaption
                                                       : kToMacCaption;
  return WithBusyWindow(ui, caption, [&] { return ConvertFormat(detected, pair, source, dest, units); });
}

}  // namespace

LineEnding DetectLineEnding(ConversionUi& ui, CommandFiles& files, const std::string& path) {
  const LineEnding kind = files.Detect(path, State.SourceStream);
  // The empty slot, not the returned kind, decides whether the user is told.
  if (!State.SourceStream) ui.ShowMessage(kCannotOpenSourceText, kFileErrorCaption, MB_ICONHAND);
  return kind;
}

ConversionResult ConvertUnix(ConversionUi& ui, InputStream& source, OutputStream& dest, TextUnits units) {
  return ConvertFormatBusy(ui, FormatPair::kDosUnix, source, dest, units);
}

ConversionResult ConvertMac(ConversionUi& ui, InputStream& source, OutputStream& dest, TextUnits units) {
  return ConvertFormatBusy(ui, FormatPair::kDosMac, source, dest, units);
}

ConversionResult ConvertLayout(ConversionUi& ui, InputStream& source, OutputStream& dest, TextUnits units) {
  const LineEnding detected = State.DetectedEnding;
  // Five arguments select the engine's ConvertLayout, not this four-parameter one, so nothing
  // recurses.
  return WithBusyWindow(ui, kLayoutCaption, [&] { return ConvertLayout(detected, Options, source, dest, units); });
}

}  // namespace varnel
