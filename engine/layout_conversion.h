#ifndef VARNEL_ENGINE_LAYOUT_CONVERSION_H_
#define VARNEL_ENGINE_LAYOUT_CONVERSION_H_

// Convert Layout: hard-wrapped text reflowed so that each paragraph becomes
// one line, every line end written CR LF.

#include "engine/byte_stream.h"
#include "engine/conversion_result.h"
#include "engine/conversion_settings.h"
#include "engine/line_ending.h"
#include "engine/text_units.h"

namespace varnel {

// Reflows hard-wrapped text so that each paragraph becomes one line, under
// the three layout options; every line end it writes is CR LF. Of detected,
// the kind of the source's first line end, only whether it is LE_CR
// matters: there every CR and every LF is a line end; otherwise a CR LF
// pair is one line end, and so are a lone CR and a lone LF. A UTF-16 text
// (units) is converted in its code units from where source stands. Closes
// both streams.
ConversionResult ConvertLayout(LineEnding detected, const ConversionOptions& options, InputStream& source,
                               OutputStream& dest, TextUnits units = TextUnits::kBytes);

// ConvertLayout for a source that can be read only once (a pipe): the kind
// of the first line end is found on the way, at that line end, and left in
// *detected (LE_NONE when the run ended before one; detected may be null).
// The output is what detection and ConvertLayout give.
ConversionResult ConvertLayoutDetecting(const ConversionOptions& options, InputStream& source, OutputStream& dest,
                                        LineEnding* detected, TextUnits units = TextUnits::kBytes);

// Writes one CR LF line end.
void PutNewline(OutputStream& dest);

}  // namespace varnel

#endif  // VARNEL_ENGINE_LAYOUT_CONVERSION_H_
