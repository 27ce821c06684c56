#ifndef VARNEL_ENGINE_FORMAT_CONVERSION_H_
#define VARNEL_ENGINE_FORMAT_CONVERSION_H_

// Convert Format: line ends rewritten between DOS and Unix or DOS and
// Macintosh, the direction taken from the first line end.

#include "engine/byte_stream.h"
#include "engine/conversion_result.h"
#include "engine/line_ending.h"
#include "engine/text_units.h"

namespace varnel {

// The two conventions Convert Format moves between.
enum class FormatPair { kDosUnix, kDosMac };

// Rewrites line ends within pair, the direction taken from detected, the
// kind of the source's first line end. DOS and Unix: a DOS source loses
// every CR, a Unix source gets a CR before every LF, anything else is
// copied unchanged. DOS and Macintosh: a DOS source loses the LF of each
// CR LF pair (a lone CR stays as it is), a Macintosh source gets an LF after
// every CR, and any other source loses its CRs. A UTF-16 text (units) is
// converted in its code units from where source stands. Closes both
// streams.
ConversionResult ConvertFormat(LineEnding detected, FormatPair pair, InputStream& source, OutputStream& dest,
                               TextUnits units = TextUnits::kBytes);

}  // namespace varnel

#endif  // VARNEL_ENGINE_FORMAT_CONVERSION_H_
