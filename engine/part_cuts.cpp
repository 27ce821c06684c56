#include "engine/part_cuts.h"

#include <algorithm>
#include <cstring>

#include "engine/line_ending.h"

namespace varnel {

// Why the cuts are sound.
//
// Format conversions. Each of them is a function of the byte and, at most,
// of whether the byte before was a CR (a CR LF pair, or a CR that takes the
// byte after it): after any other byte nothing is pending, and a run starts
// with nothing pending. A cut right after a byte that is not a CR therefore
// finds the engine as it starts, and the part before it ends with nothing
// left to write at its end of input.
//
// Layout. A run starts with DropBlanks and ParagraphBreak clear and no blank
// as the byte before. Take two bytes x y, neither CR, LF, blank nor TAB
// ("ordinary"), and the cut right after y. y is never the second byte of a
// CR's line end, as x is no CR. So y is read either at the head of a cycle
// or as the first byte of the line after a line end; x likewise, or as the
// second byte of a CR's line end, in which case y is the first byte of the
// following line. Every one of these ways writes an ordinary byte and ends
// its cycle with both flags clear (byte handling clears ParagraphBreak and
// sets DropBlanks only for a blank; a continuing line clears both), and the
// byte before the next cycle is y, no blank: the state a run starts in.
// Before y the cycle cannot stand in the middle of a line end either. The
// part before the cut ends on y, with nothing to write at its end of input.
//
// Line properties. Right after an ordinary byte no blank waits to learn
// whether it trails, and no line end whether it is the text's last: each
// part's stage starts as after such a byte, the first part settles the
// mark and the last one the end of the text.
//
// Code units. All of this holds of 16-bit units, each taken for the byte
// it stands for; a cut stands between whole units, so an odd last byte is
// the last part's.
//
// Where a run of text holds no such place for a whole part (a file of line
// ends and blanks only), the part before simply grows: the conversion falls
// back to one thread for that stretch, and stays correct.

namespace {

// Bytes read at once while looking for a cut.
constexpr size_t kCutWindow = 4096;

bool Ordinary(uint8_t c) { return c != kCR && c != kLF && c != kBlank && c != kTab; }

// Bytes before a cut that decide whether it may stand there.
size_t LookBack(CutRule rule) { return rule == CutRule::kAfterTwoOrdinary ? 2 : 1; }

bool MayCutAfter(CutRule rule, const uint8_t* end) {
  switch (rule) {
    case CutRule::kAfterNonCr: return end[-1] != kCR;
    case CutRule::kAfterOrdinary: return Ordinary(end[-1]);
    case CutRule::kAfterTwoOrdinary: break;
  }
  return Ordinary(end[-1]) && Ordinary(end[-2]);
}

// The same for code units: end follows a whole unit.
bool MayCutAfter(CutRule rule, TextUnits units, const uint8_t* end) {
  if (units == TextUnits::kBytes) return MayCutAfter(rule, end);
  const uint8_t last = UnitClass(UnitAt(units, end - 2));
  switch (rule) {
    case CutRule::kAfterNonCr: return last != kCR;
    case CutRule::kAfterOrdinary: return Ordinary(last);
    case CutRule::kAfterTwoOrdinary: break;
  }
  return Ordinary(last) && Ordinary(UnitClass(UnitAt(units, end - 4)));
}

constexpr uint8_t kUtf8Mark[] = {0xEF, 0xBB, 0xBF};

}  // namespace

std::optional<uint64_t> FirstCut(PositionedSource& source, uint64_t from, uint64_t limit, CutRule rule,
                                 TextUnits units) {
  // Cuts stand on unit boundaries: every unit_th byte from the start.
  const size_t unit = UnitWidth(units);
  const size_t back = LookBack(rule) * unit;
  uint8_t window[kCutWindow + 4];
  uint64_t at = std::max<uint64_t>(from, back);
  at += (unit - at % unit) % unit;
  while (at < limit) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kCutWindow, limit - at)) + back;
    long got = source.ReadAt(window, want, at - back);
    if (got <= static_cast<long>(back)) return std::nullopt;
    for (size_t i = back; i < static_cast<size_t>(got); i += unit) {
      if (MayCutAfter(rule, units, window + i)) return at + (i - back);
    }
    const uint64_t ahead = (static_cast<uint64_t>(got) - back) / unit * unit;
    if (ahead == 0) return std::nullopt;
    at += ahead;
  }
  return std::nullopt;
}

uint64_t MarksDecidedAt(PositionedSource& source, const LineProperties& properties, TextUnits units) {
  if (properties.utf8_mark == Utf8Mark::kLeave || units != TextUnits::kBytes) return 0;
  uint64_t at = 0;
  uint8_t three[3];
  while (source.ReadAt(three, 3, at) == 3 && std::memcmp(three, kUtf8Mark, 3) == 0) at += 3;
  return at + 3;
}

}  // namespace varnel
