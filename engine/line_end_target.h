#ifndef VARNEL_ENGINE_LINE_END_TARGET_H_
#define VARNEL_ENGINE_LINE_END_TARGET_H_

// The conversion to one target kind (--to): every line end becomes it, so
// that a text already all target comes out as it went in.

#include "engine/byte_stream.h"
#include "engine/conversion_result.h"
#include "engine/text_units.h"

namespace varnel {

// The one kind of line end a conversion to a target writes.
enum class TargetEnding { kLf, kCrLf, kCr };

// Makes every line end of the source, whatever its kind, the target: a CR
// followed by LF is one line end, a CR followed by anything else is a line
// end of its own, and so is an LF alone. All other bytes are copied
// unchanged, so a source already all target comes out exactly as it went
// in. Closes both streams.
ConversionResult ConvertToEnding(TargetEnding target, InputStream& source, OutputStream& dest);

// ConvertToEnding that also leaves in *changed whether the text written
// differs from the text read (changed may be null): what decides that a
// file already all target needs no new copy. A UTF-16 text (units) is
// converted in its code units from where source stands.
ConversionResult ConvertToEnding(TargetEnding target, InputStream& source, OutputStream& dest, bool* changed,
                                 TextUnits units = TextUnits::kBytes);

}  // namespace varnel

#endif  // VARNEL_ENGINE_LINE_END_TARGET_H_
