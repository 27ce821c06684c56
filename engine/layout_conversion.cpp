#include "engine/layout_conversion.h"

#include <algorithm>

#include "engine/byte_scan.h"
#include "engine/conversion_frame.h"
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
  LayoutRun(InputStream& source, OutputStream& dest, const ConversionOptions& options, LineEnding kind,
            bool detect)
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
        // The usual line end, with the bytes it decides on in this block,
        // is handled here; LineEnd() takes all the others.
        if (i > 0 && !detect_ && !para_) {
          const uint8_t before = p[i - 1];
          const size_t after = i + (c == kCR && cr_pairs_ ? 2 : 1);
          if (!maintain_ && after <= n) {
            if (before == kBlank) drop_ = true;
            out_.Write(kBlank);
            prev_ = before;
            i = after;
            continue;
          }
          if (maintain_ && after < n && GoesOn(p[after])) {  // the paragraph goes on
            if (before != kBlank) out_.Write(kBlank);
            drop_ = false;
            prev_ = before;
            i = after;  // its first byte is copied with the run it opens
            continue;
          }
        }
        prev_ = i > 0 ? p[i - 1] : cur_;
        cur_ = c;
        in_.Skip(i + 1);
        return LineEnd();
      }
      if (c == kTab && !keep_tabs_) {  // a blank that leaves both flags alone
        out_.Write(kBlank);
        ++i;
        continue;
      }
      if (c == kBlank && drop_) {
        drop_ = cut_;
        para_ = false;
        ++i;
        continue;
      }
      // From here to the next stop byte everything is written as it stands,
      // copied straight into the destination's block.
      const size_t len = std::min(n - i, kPiece);
      const size_t stop = i + CopyToLayoutStop(p + i, len, !keep_tabs_, cut_, out_.Reserve(len + kScanSlack));
      out_.Commit(stop - i);
      drop_ = cut_ && p[stop - 1] == kBlank;
      para_ = false;
      i = stop;
    }
    cur_ = p[n - 1];
    in_.Skip(n);
    return true;
  }

  // Whether a line that starts with c continues the paragraph.
  static bool GoesOn(uint8_t c) { return c != kCR && c != kLF && c != kBlank && c != kTab; }

  // The line end in cur_ has just been read and prev_ is the byte before it.
  bool LineEnd() {
    if (prev_ == kBlank) drop_ = true;
    bool ended = false;
    if (detect_) Resolve();
    if (cur_ == kCR && cr_pairs_) {
      const int second = in_.Read();  // the LF of the pair, whatever it is
      if (second == InputStream::kEnd) {
        ended = true;
      } else {
        cur_ = static_cast<uint8_t>(second);
      }
    }
    if (!maintain_) {
      out_.Write(kBlank);
      return !ended;
    }
    const int next = ended ? InputStream::kEnd : in_.Read();
    if (next == InputStream::kEnd) {
      if (!para_ && prev_ != kBlank) out_.Write(kBlank);
      return false;
    }
    cur_ = static_cast<uint8_t>(next);
    if (cur_ == kCR || cur_ == kLF) {  // an empty line: a paragraph break
      PutNewline(out_);
      if (!para_) PutNewline(out_);
      para_ = true;
    } else if (cur_ == kBlank || cur_ == kTab) {  // an indented line
      para_ = false;
      PutNewline(out_);
      out_.Write(cur_ == kTab && keep_tabs_ ? kTab : kBlank);
    } else {  // the paragraph goes on
      if (!para_ && prev_ != kBlank) out_.Write(kBlank);
      out_.Write(cur_);
      para_ = false;
      drop_ = false;
    }
    return true;
  }

  // Decides the kind at the first line end, as detection would have.
  void Resolve() {
    LineEnding kind = LE_LF;
    if (cur_ == kCR) {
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
  bool cr_pairs_;  // a CR takes the byte after it
  bool detect_;    // the kind is still to be found
  bool drop_ = false;  // DropBlanks
  bool para_ = false;  // ParagraphBreak
  uint8_t prev_ = 0;   // PreviousByte
  uint8_t cur_ = 0;    // CurrentByte
};

}  // namespace

void PutNewline(OutputStream& dest) {
  static constexpr uint8_t kCrLf[2] = {kCR, kLF};
  dest.Write(kCrLf, 2);
}

ConversionResult ConvertLayout(LineEnding detected, const ConversionOptions& options, ConversionUi& ui,
                               InputStream& source, OutputStream& dest) {
  return RunInFrame(ui, kLayoutCaption, source, dest, [&](InputStream& in, OutputStream& out) {
    LayoutRun(in, out, options, detected, /*detect=*/false).Run();
  });
}

ConversionResult ConvertLayoutDetecting(const ConversionOptions& options, ConversionUi& ui, InputStream& source,
                                        OutputStream& dest, LineEnding* detected) {
  LineEnding found = LE_NONE;
  ConversionResult result = RunInFrame(ui, kLayoutCaption, source, dest, [&](InputStream& in, OutputStream& out) {
    found = LayoutRun(in, out, options, LE_NONE, /*detect=*/true).Run();
  });
  if (detected) *detected = found;
  return result;
}

ConversionResult ConvertLayout(ConversionUi& ui, InputStream& source, OutputStream& dest) {
  return ConvertLayout(State.DetectedEnding, Options, ui, source, dest);
}

ConversionResult ConvertLayoutDetecting(ConversionUi& ui, InputStream& source, OutputStream& dest) {
  return ConvertLayoutDetecting(Options, ui, source, dest, &State.DetectedEnding);
}

}  // namespace varnel
