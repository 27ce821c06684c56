#include "engine/layout_conversion.h"

#include <algorithm>

#include "engine/byte_scan.h"
#include "engine/code_units.h"
#include "engine/transcribe.h"

namespace varnel {

namespace {

// Longest run the scan copies at once.
constexpr size_t kPiece = kStreamBlockSize / 4;
static_assert(kPiece + kScanSlack <= kStreamBlockSize && kPiece % 2 == 0);

// An odd last byte read by ReadUnit: b stands as kOddByte | b, an ordinary
// unit written back as the one byte.
constexpr uint32_t kOddByte = 0x10000;

// One run of the layout conversion over a text of units U
// (engine/code_units.h). A cycle reads one unit; a line end reads one or
// two more. Units between line ends that come out as they went in are
// found by a scan and moved in bulk.
template <class U>
class LayoutRun {
 public:
  static constexpr size_t kU = U::kWidth;

  // With detect set, kind is found at the first line end instead.
  LayoutRun(InputStream& source, OutputStream& dest, const ConversionOptions& options, LineEnding kind, bool detect,
            const UnitLoops& loops)
      : in_(source),
        out_(dest),
        loops_(loops),
        maintain_(options.MaintainLayout != 0),
        cut_(options.CutMultipleBlanks != 0),
        keep_tabs_(options.KeepTabs != 0),
        kind_(detect ? LE_NONE : kind),
        cr_pairs_(kind != LE_CR),
        detect_(detect) {}

  // Converts the whole source; returns the kind it worked with.
  LineEnding Run() {
    for (std::span<const uint8_t> block; !(block = NextUnits(in_, out_, kU)).empty();) {
      if (!RunBlock(block)) break;
    }
    return kind_;
  }

 private:
  // Handles a block up to its end or its first line end; false once the
  // cycles are over.
  bool RunBlock(std::span<const uint8_t> block) {
    const uint8_t* p = block.data();
    const size_t n = block.size();
    if (n < kU) {  // an odd last byte: an ordinary unit
      out_.Write(p, n);
      drop_blanks_ = false;
      paragraph_break_ = false;
      current_ = kOddByte | p[0];
      in_.Skip(n);
      return true;
    }
    size_t i = 0;
    while (i < n) {
      const uint32_t c = U::Get(p + i);
      if (c == kCR || c == kLF) {
        const uint32_t before = i > 0 ? U::Get(p + i - kU) : current_;  // the last unit read
        if (const size_t next = QuickLineEnd(p, i, n, before)) {
          i = next;
          continue;
        }
        previous_ = before;
        current_ = c;
        in_.Skip(i + kU);
        return LineEnd();
      }
      if (c == kTab && !keep_tabs_) {  // a blank that leaves both flags alone
        Put(kBlank);
        i += kU;
        continue;
      }
      if (c == kBlank && drop_blanks_) {
        drop_blanks_ = cut_;
        paragraph_break_ = false;
        i += kU;
        continue;
      }
      // From here to the next stop unit everything is written as it stands,
      // copied straight into the destination's block.
      const size_t len = std::min(n - i, kPiece);
      const size_t stop =
          i + loops_.copy_to_layout_stop(p + i, len, !keep_tabs_, cut_, out_.Reserve(len + kScanSlack));
      out_.Commit(stop - i);
      drop_blanks_ = cut_ && U::Get(p + stop - kU) == kBlank;
      paragraph_break_ = false;
      i = stop;
    }
    current_ = U::Get(p + n - kU);
    in_.Skip(n);
    return true;
  }

  // The usual line end at p[i], when the units of this block decide it:
  // does what LineEnd() would and returns the offset after the line end,
  // or 0 to leave it to LineEnd(). before is the unit read before p[i].
  size_t QuickLineEnd(const uint8_t* p, size_t i, size_t n, uint32_t before) {
    if (detect_ || paragraph_break_ || i + kU == n) return 0;  // past the block, LineEnd() reads on
    const size_t after = i + (U::Get(p + i) == kCR && cr_pairs_ && U::Get(p + i + kU) == kLF ? 2 * kU : kU);
    if (!maintain_) {
      // Maintain Layout clear: the line end is one blank; after a blank it
      // also sets DropBlanks.
      if (before == kBlank) drop_blanks_ = true;
      Put(kBlank);
      return after;
    }
    if (after < n && GoesOn(U::Get(p + after))) {
      // Maintain Layout set, and the next line goes on with the paragraph:
      // one joining blank unless the line ended in a blank. The next line's
      // first unit opens a run, whose copy clears ParagraphBreak and sets
      // DropBlanks as that unit's own handling would.
      if (before != kBlank) Put(kBlank);
      return after;
    }
    return 0;
  }

  // Whether a line that starts with c continues the paragraph.
  static bool GoesOn(uint32_t c) { return c != kCR && c != kLF && c != kBlank && c != kTab; }

  // Writes the unit of value code (CR, LF, blank or TAB).
  void Put(uint8_t code) {
    if constexpr (kU == 1) {
      out_.Write(code);
    } else {
      U::Put(out_.Reserve(kU), code);
      out_.Commit(kU);
    }
  }

  // Writes a unit ReadUnit gave.
  void PutRead(uint32_t unit) {
    if (unit & kOddByte) {
      out_.Write(static_cast<uint8_t>(unit));
    } else {
      U::PutValue(out_.Reserve(kU), unit);
      out_.Commit(kU);
    }
  }

  // Writes one CR LF line end.
  void PutCrLf() {
    if constexpr (kU == 1) {
      PutNewline(out_);
    } else {
      Put(kCR);
      Put(kLF);
    }
  }

  // The next unit, kEnd at the end.
  int64_t ReadUnit() {
    if constexpr (kU == 1) {
      return in_.Read();
    } else {
      const std::span<const uint8_t> ahead = in_.Fill(kU);
      if (ahead.empty()) return InputStream::kEnd;
      if (ahead.size() < kU) {
        in_.Skip(1);
        return kOddByte | ahead[0];
      }
      in_.Skip(kU);
      return U::Get(ahead.data());
    }
  }

  // Whether the unit after the one in hand is an LF, reading nothing away.
  bool LfAhead() {
    const std::span<const uint8_t> ahead = in_.Fill(kU);
    return ahead.size() >= kU && U::Get(ahead.data()) == kLF;
  }

  // The line end in current_ has just been read and previous_ is the unit before it.
  bool LineEnd() {
    if (previous_ == kBlank) drop_blanks_ = true;
    if (detect_) Resolve();
    if (current_ == kCR && cr_pairs_) {
      // The LF of a pair goes with its CR; any other unit after a CR is the
      // next line's first, and the CR a line end of its own.
      if (LfAhead()) {
        in_.Skip(kU);
        current_ = kLF;
      }
    }
    if (!maintain_) {  // Maintain Layout clear: one blank for the line end
      Put(kBlank);
      return true;
    }
    const int64_t next = ReadUnit();
    if (next == InputStream::kEnd) {
      if (!paragraph_break_ && previous_ != kBlank) Put(kBlank);
      return false;
    }
    current_ = static_cast<uint32_t>(next);
    if (current_ == kCR || current_ == kLF) {  // an empty line: a paragraph break
      PutCrLf();
      if (!paragraph_break_) PutCrLf();
      paragraph_break_ = true;
    } else if (current_ == kBlank || current_ == kTab) {  // an indented line
      paragraph_break_ = false;
      PutCrLf();
      Put(current_ == kTab && keep_tabs_ ? kTab : kBlank);
    } else {  // the paragraph goes on
      if (!paragraph_break_ && previous_ != kBlank) Put(kBlank);
      PutRead(current_);
      paragraph_break_ = false;
      drop_blanks_ = false;
    }
    return true;
  }

  // Decides the kind at the first line end, as detection would have.
  void Resolve() {
    const LineEnding kind = current_ != kCR ? LE_LF : LfAhead() ? LE_CRLF : LE_CR;
    kind_ = kind;
    cr_pairs_ = kind != LE_CR;
    detect_ = false;
  }

  InputStream& in_;
  OutputStream& out_;
  const UnitLoops& loops_;
  const bool maintain_;
  const bool cut_;
  const bool keep_tabs_;
  LineEnding kind_;
  bool cr_pairs_;  // a CR takes an LF after it with it
  bool detect_;    // the kind is still to be found
  bool drop_blanks_ = false;
  bool paragraph_break_ = false;
  uint32_t previous_ = 0;  // the unit before the line end in hand
  uint32_t current_ = 0;   // the last unit read
};

// Runs the layout conversion over source in its units; returns the kind it
// worked with.
LineEnding RunLayout(InputStream& source, OutputStream& dest, const ConversionOptions& options, LineEnding kind,
                     bool detect, TextUnits units) {
  const UnitLoops& loops = LoopsFor(units);
  switch (units) {
    case TextUnits::kUtf16Le: return LayoutRun<Utf16LeUnits>(source, dest, options, kind, detect, loops).Run();
    case TextUnits::kUtf16Be: return LayoutRun<Utf16BeUnits>(source, dest, options, kind, detect, loops).Run();
    case TextUnits::kBytes: break;
  }
  return LayoutRun<ByteUnits>(source, dest, options, kind, detect, loops).Run();
}

}  // namespace

void PutNewline(OutputStream& dest) {
  static constexpr uint8_t kCrLf[2] = {kCR, kLF};
  dest.Write(kCrLf, 2);
}

ConversionResult ConvertLayout(LineEnding detected, const ConversionOptions& options, InputStream& source,
                               OutputStream& dest, TextUnits units) {
  RunLayout(source, dest, options, detected, /*detect=*/false, units);
  return CloseStreams(source, dest);
}

ConversionResult ConvertLayoutDetecting(const ConversionOptions& options, InputStream& source, OutputStream& dest,
                                        LineEnding* detected, TextUnits units) {
  const LineEnding found = RunLayout(source, dest, options, LE_NONE, /*detect=*/true, units);
  ConversionResult result = CloseStreams(source, dest);
  if (detected) *detected = found;
  return result;
}

}  // namespace varnel
