#ifndef VARNEL_ENGINE_LAYOUT_CONVERSION_H_
#define VARNEL_ENGINE_LAYOUT_CONVERSION_H_

#include "engine/byte_stream.h"
#include "engine/conversion_result.h"
#include "engine/conversion_ui.h"

namespace varnel {

// Reflows hard-wrapped text so that each paragraph becomes one line, under
// the three layout options; every line end it writes is CR LF. Only whether
// State.DetectedEnding is LE_CR matters: otherwise a CR takes the byte after
// it as the rest of its line end. Closes both streams.
ConversionResult ConvertLayout(ConversionUi& ui, InputStream& source, OutputStream& dest);

// ConvertLayout for a source that can be read only once (a pipe): the kind
// of the first line end is found on the way, at that line end, and left in
// State.DetectedEnding. The output is what detection and ConvertLayout give.
ConversionResult ConvertLayoutDetecting(ConversionUi& ui, InputStream& source, OutputStream& dest);

// Writes one CR LF line end.
void PutNewline(OutputStream& dest);

}  // namespace varnel

#endif  // VARNEL_ENGINE_LAYOUT_CONVERSION_H_
