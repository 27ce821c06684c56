#ifndef VARNEL_COMMANDS_DESKTOP_CONVERSIONS_H_
#define VARNEL_COMMANDS_DESKTOP_CONVERSIONS_H_

// The engine's detection and conversions as the desktop program runs them:
// over the main window, on its State and Options.

#include <string>

#include "commands/command_files.h"
#include "commands/conversion_ui.h"
#include "engine/byte_stream.h"
#include "engine/conversion_result.h"
#include "engine/line_ending.h"
#include "engine/text_units.h"

namespace varnel {

// Opens path into State.SourceStream through files and reads it up to its
// first line end, whose kind it returns, the stream left open after it.
// When the file cannot be opened (or holds UTF-32 text) it says so through
// ui, leaves the slot empty and returns LE_NONE.
LineEnding DetectLineEnding(ConversionUi& ui, CommandFiles& files, const std::string& path);

// The engine's conversion between DOS and Unix (ConvertUnix), DOS and
// Macintosh (ConvertMac) for State.DetectedEnding, or of the layout under
// Options (ConvertLayout), while the main window shows it is busy: the wait
// cursor and the conversion's caption first; after the conversion, which
// closes both streams (source first), the arrow cursor and the
// application's name as caption, whatever the caption was before. units:
// as the engine's.
ConversionResult ConvertUnix(ConversionUi& ui, InputStream& source, OutputStream& dest,
                             TextUnits units = TextUnits::kBytes);
ConversionResult ConvertMac(ConversionUi& ui, InputStream& source, OutputStream& dest,
                            TextUnits units = TextUnits::kBytes);
ConversionResult ConvertLayout(ConversionUi& ui, InputStream& source, OutputStream& dest,
                               TextUnits units = TextUnits::kBytes);

}  // namespace varnel

#endif  // VARNEL_COMMANDS_DESKTOP_CONVERSIONS_H_
