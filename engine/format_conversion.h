#ifndef VARNEL_ENGINE_FORMAT_CONVERSION_H_
#define VARNEL_ENGINE_FORMAT_CONVERSION_H_

#include "engine/byte_stream.h"
#include "engine/conversion_result.h"
#include "engine/conversion_ui.h"

namespace varnel {

// Converts between DOS and Unix line ends, the direction taken from
// State.DetectedEnding: a DOS source loses every CR, a Unix source gets a
// CR before every LF, anything else is copied unchanged. Closes both
// streams.
ConversionResult ConvertUnix(ConversionUi& ui, InputStream& source, OutputStream& dest);

// Converts between DOS and Macintosh line ends: a DOS source keeps each CR
// and loses the byte after it, a Macintosh source gets an LF after every CR,
// and any other source loses its CRs. Closes both streams.
ConversionResult ConvertMac(ConversionUi& ui, InputStream& source, OutputStream& dest);

}  // namespace varnel

#endif  // VARNEL_ENGINE_FORMAT_CONVERSION_H_
