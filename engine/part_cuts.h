#ifndef VARNEL_ENGINE_PART_CUTS_H_
#define VARNEL_ENGINE_PART_CUTS_H_

// Where a parallel conversion may cut its source, and the first such place
// in a stretch of it: the rules that make the parts' outputs put together
// the output of one run.

#include <cstdint>
#include <optional>

#include "engine/line_properties.h"
#include "engine/positioned_file.h"
#include "engine/text_units.h"

namespace varnel {

// Where a source may be cut so that its parts convert each on its own: at
// such a place the sequential engine is in the state it starts a run in, so
// the parts' outputs put together are exactly the output of one run.
enum class CutRule {
  // Not right after a CR: every format conversion then has no line end
  // half read.
  kAfterNonCr,
  // Right after two bytes that are neither CR, LF, blank nor TAB: the
  // layout conversion is then between cycles with both flags clear.
  kAfterTwoOrdinary,
  // Right after one such byte: the format conversions are as after a
  // non-CR, and the line properties have nothing waiting (no blank that
  // may trail, no line end that may be the last).
  kAfterOrdinary,
};

// The first place in [from, limit) of source, from a whole unit on, where
// rule lets a cut stand, looking at the units before it; nothing when
// there is none, or the source cannot be read there (the part that reads
// it finds out why).
std::optional<uint64_t> FirstCut(PositionedSource& source, uint64_t from, uint64_t limit, CutRule rule,
                                 TextUnits units);

// Where the source's leading UTF-8 marks end, and the three bytes past
// them that decide about the next: no cut may stand before that, as the
// first part settles the mark. 0 when no mark is asked about (never for
// UTF-16, whose mark is its own).
uint64_t MarksDecidedAt(PositionedSource& source, const LineProperties& properties, TextUnits units);

}  // namespace varnel

#endif  // VARNEL_ENGINE_PART_CUTS_H_
