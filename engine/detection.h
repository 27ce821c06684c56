#ifndef VARNEL_ENGINE_DETECTION_H_
#define VARNEL_ENGINE_DETECTION_H_

// The first line end of a source, which decides the direction of a
// conversion, read from a file or a stream read only once.

#include <memory>
#include <string>

#include "engine/byte_stream.h"
#include "engine/line_ending.h"
#include "engine/text_units.h"

namespace varnel {

// Opens path into opened and reads it up to its first line end, whose kind
// it returns; the stream stays open just after the bytes read. A file that
// cannot be opened, or starts with a UTF-32 byte order mark (text no
// conversion reads), leaves opened empty and gives LE_NONE: the caller
// tells the user. A read error counts as the end of input. A file that
// starts with a UTF-16 byte order mark is read in code units: its line ends
// are the units 000D and 000A.
LineEnding DetectLineEnding(const std::string& path, std::unique_ptr<InputStream>& opened);

// The same reading on a stream the caller holds, for sources that can be
// read only once: returns the kind of the first line end, consuming the
// bytes up to and including it; at the stream's start, in code units after
// a UTF-16 mark.
LineEnding ScanFirstLineEnd(InputStream& source);

// For sources that can be read only once (a pipe): copies the bytes before
// the first line end, which every format conversion copies unchanged, and
// returns that line end's kind with the stream still positioned on it. A
// UTF-16 text (units) is read in its code units from where source stands.
LineEnding CopyToFirstLineEnd(InputStream& source, OutputStream& dest, TextUnits units = TextUnits::kBytes);

}  // namespace varnel

#endif  // VARNEL_ENGINE_DETECTION_H_
