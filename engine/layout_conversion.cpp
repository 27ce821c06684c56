#include "engine/layout_conversion.h"

#include <algorithm>

#include "engine/busy_window.h"
#include "engine/byte_scan.h"
#include "engine/conversion_settings.h"

namespace varnel {

namespace {

constexpr char kLayoutCaption[] = "Processing ... Please Wait !";

// Longest run the scan copies at once.
constexpr size_t kPiece = kStreamBlockSize / 4;
static_assert(kPiece + kScanSlack <= kStreamBlockSize);

// One run of the layout conversion. A cycle reads one byte; a line end reads
// one or two more. Bytes between line ends that come out as they went in are
// found by a scan and moved in bulk.
class LayoutRun {
 public:
  // With detect set, kind is found at the first line end instead.
  LayoutRun(InputStream& source, OutputStream& dest, const ConversionOptions& options, LineEnding kind, bool detect)
      : in_(source),
        out_(dest),
        maintain_(options.MaintainLayout != 0),
        cut_(options.CutMultipleBlanks != 0),
        keep_tabs_(options.KeepTabs != 0),
        kind_(detect ? LE_NONE : kind),
        cr_pairs_(kind != LE_CR),
        detect_(detect) {}

  // Converts the whole source; returns the kind it worked with.
  LineEnding Run() {
    for (std::span<const uint8_t> block; !(block = NextBlock(in_, out_)).empty();) {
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
    size_t i = 0;
    while (i < n) {
      const uint8_t c = p[i];
      if (c == kCR || c == kLF) {
        const uint8_t before = i > 0 ? p[i - 1] : current_;  // the last byte read
        if (const size_t next = QuickLineEnd(p, i, n, before)) {
          i = next;
          continue;
        }
        previous_ = before;
        current_ = c;
        in_.Skip(i + 1);
        return LineEnd();
      }
      if (c == kTab && !keep_tabs_) {  // a blank that leaves both flags alone
        out_.Write(kBlank);
        ++i;
        continue;
      }
      if (c == kBlank && drop_blanks_) {
        drop_blanks_ = cut_;
        paragraph_break_ = false;
        ++i;
        continue;
      }
      // From here to the next stop byte everything is written as it stands,
      // copied straight into the destination's block.
      const size_t len = std::min(n - i, kPiece);
      const size_t stop = i + CopyToLayoutStop(p + i, len, !keep_tabs_, cut_, out_.Reserve(len + kScanSlack));
      out_.Commit(stop - i);
      drop_blanks_ = cut_ && p[stop - 1] == kBlank;
      paragraph_break_ = false;
      i = stop;
    }
    current_ = p[n - 1];
    in_.Skip(n);
    return true;
  }

  // The usual line end at p[i], when the bytes of this block decide it: does
  // what LineEnd() would and returns the index after the line end, or 0 to
  // leave it to LineEnd(). before is the byte read before p[i].
  size_t QuickLineEnd(const uint8_t* p, size_t i, size_t n, uint8_t before) {
    if (detect_ || paragraph_break_ || i + 1 == n) return 0;  // past the block, LineEnd() reads on
    const size_t after = i + (p[i] == kCR && cr_pairs_ && p[i + 1] == kLF ? 2 : 1);
    if (!maintain_) {
      // Maintain Layout clear: the line end is one blank; after a blank it
      // also sets DropBlanks.
      if (before == kBlank) drop_blanks_ = true;
      out_.Write(kBlank);
      return after;
    }
    if (after < n && GoesOn(p[after])) {
      // Maintain Layout set, and the next line goes on with the paragraph:
      // one joining blank unless the line ended in a blank. The next line's
      // first byte opens a run, whose copy clears ParagraphBreak and sets
      // DropBlanks as that byte's own handling would.
      if (before != kBlank) out_.Write(kBlank);
      return after;
    }
    return 0;
  }

  // Whether a line that starts with c continues the paragraph.
  static bool GoesOn(uint8_t c) { return c != kCR && c != kLF && c != kBlank && c != kTab; }

  // The line end in current_ has just been read and previous_ is the byte before it.
  bool LineEnd() {
    if (previous_ == kBlank) drop_blanks_ = true;
    if (detect_) Resolve();
    if (current_ == kCR && cr_pairs_) {
      // The LF of a pair goes with its CR; any other byte after a CR is the
      // next line's first, and the CR a line end of its own.
      const std::span<const uint8_t> ahead = in_.Fill(1);
      if (!ahead.empty() && ahead[0] == kLF) {
        in_.Skip(1);
        current_ = kLF;
      }
    }
    if (!maintain_) {  // Maintain Layout clear: one blank for the line end
      out_.Write(kBlank);
      return true;
    }
    const int next = in_.Read();
    if (next == InputStream::kEnd) {
      if (!paragraph_break_ && previous_ != kBlank) out_.Write(kBlank);
      return false;
    }
    current_ = static_cast<uint8_t>(next);
    if (current_ == kCR || current_ == kLF) {  // an empty line: a paragraph break
      PutNewline(out_);
      if (!paragraph_break_) PutNewline(out_);
      paragraph_break_ = true;
    } else if (current_ == kBlank || current_ == kTab) {  // an indented line
      paragraph_break_ = false;
      PutNewline(out_);
      out_.Write(current_ == kTab && keep_tabs_ ? kTab : kBlank);
    } else {  // the paragraph goes on
      if (!paragraph_break_ && previous_ != kBlank) out_.Write(kBlank);
      out_.Write(current_);
      paragraph_break_ = false;
      drop_blanks_ = false;
    }
    return true;
  }

  // Decides the kind at the first line end, as detection would have.
  void Resolve() {
    LineEnding kind = LE_LF;
    if (current_ == kCR) {
      std::span<const uint8_t> after = in_.Buffered();
      kind = !after.empty() && after[0] == kLF ? LE_CRLF : LE_CR;
    }
    kind_ = kind;
    cr_pairs_ = kind != LE_CR;
    detect_ = false;
  }

  InputStream& in_;
  OutputStream& out_;
  const bool maintain_;
  const bool cut_;
  const bool keep_tabs_;
  LineEnding kind_;
  bool cr_pairs_;  // a CR takes an LF after it with it
  bool detect_;    // the kind is still to be found
  bool drop_blanks_ = false;
  bool paragraph_break_ = false;
  uint8_t previous_ = 0;  // the byte before the line end in hand
  uint8_t current_ = 0;   // the last byte read
};

}  // namespace

void PutNewline(OutputStream& dest) {
  static constexpr uint8_t kCrLf[2] = {kCR, kLF};
  dest.Write(kCrLf, 2);
}

ConversionResult ConvertLayout(LineEnding detected, const ConversionOptions& options, ConversionUi& ui,
                               InputStream& source, OutputStream& dest) {
  return RunWithBusyWindow(ui, kLayoutCaption, source, dest, [&](InputStream& in, OutputStream& out) {
    LayoutRun(in, out, options, detected, /*detect=*/false).Run();
  });
}

ConversionResult ConvertLayoutDetecting(const ConversionOptions& options, ConversionUi& ui, InputStream& source,
                                        OutputStream& dest, LineEnding* detected) {
  LineEnding found = LE_NONE;
  ConversionResult result = RunWithBusyWindow(
      ui, kLayoutCaption, source, dest,
      [&](InputStream& in, OutputStream& out) { found = LayoutRun(in, out, options, LE_NONE, /*detect=*/true).Run(); });
  if (detected) *detected = found;
  return result;
}

ConversionResult ConvertLayout(ConversionUi& ui, InputStream& source, OutputStream& dest) {
  return ConvertLayout(State.DetectedEnding, Options, ui, source, dest);
}

}  // namespace varnel
