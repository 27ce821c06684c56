#ifndef VARNEL_ENGINE_LINE_PROPERTIES_H_
#define VARNEL_ENGINE_LINE_PROPERTIES_H_

// The end of a text and the ends of its lines, as people fix them beside
// the line ends themselves: a final line end added or removed, blanks and
// tabs before line ends removed, the UTF-8 byte order mark added or
// removed. A stage that a conversion's output passes through on its way to
// the destination, so that it composes with every conversion. It steps
// through the text's code units (bytes, or UTF-16's 16-bit units), as the
// conversions do.

#include <memory>

#include "engine/byte_stream.h"
#include "engine/conversion_result.h"
#include "engine/line_ending.h"
#include "engine/text_units.h"

namespace varnel {

// What happens to the line ends at the very end of a text.
enum class FinalLineEnd {
  kLeave,
  // A text that does not end with a line end gets one, of the kind of the
  // text's first line end as written (LF when it has none). An empty text
  // stays empty.
  kAdd,
  // Every line end at the very end goes.
  kRemove,
};

// What happens to a UTF-8 byte order mark (EF BB BF) at the start; a
// mark removed takes every mark right after it along.
enum class Utf8Mark { kLeave, kAdd, kRemove };

// What the stage makes of a text's end, its lines' ends and its mark.
struct LineProperties {
  FinalLineEnd final_line_end = FinalLineEnd::kLeave;
  // Blanks and tabs right before each line end and at the very end go; a
  // text whose end then holds line ends only is treated by final_line_end
  // as it stands after that.
  bool trim_trailing = false;
  // An empty text gets no mark.
  Utf8Mark utf8_mark = Utf8Mark::kLeave;
  // The kind a final line end added takes (the conversion's target);
  // LE_NONE: that of the text's first line end as written.
  LineEnding added_kind = LE_NONE;

  // True when anything is asked.
  bool any() const {
    return final_line_end != FinalLineEnd::kLeave || trim_trailing || utf8_mark != Utf8Mark::kLeave;
  }
};

// Runs convert with its output passed through the properties into dest
// (convert itself when none is asked). Memory stays small whatever the
// size: only a text's trailing blanks and line ends wait, a run of one
// kind counted, a mixed one as a bit a unit, past a window of memory in a
// temporary file (pending_run.h). With UTF-16 units the UTF-8 mark is
// left, and an odd last byte, which every conversion writes last as it
// stands, is no unit of the text: it stays after its end, a final line end
// added included. Closes both streams.
ConversionResult ConvertWithProperties(const LineProperties& properties, InputStream& source, OutputStream& dest,
                                       const StreamConversion& convert, TextUnits units = TextUnits::kBytes);

// The stage itself: a file whose writes reach out with the properties
// applied; its Close() settles the end of the text (out stays open). With
// after_text its bytes come after a text that ends in a byte neither CR,
// LF, blank nor TAB (a part of a larger text after the first): a final
// line end is then added even when these bytes write nothing. The writes
// are code units of the given kind; half a unit left at the end stands
// after the text, and is written last.
std::unique_ptr<BlockFile> MakePropertyStage(OutputStream& out, const LineProperties& properties,
                                             bool after_text = false, TextUnits units = TextUnits::kBytes);

// The conversion that leaves every byte as it is: for the properties alone.
ConversionResult CopyText(InputStream& source, OutputStream& dest);

}  // namespace varnel

#endif  // VARNEL_ENGINE_LINE_PROPERTIES_H_
