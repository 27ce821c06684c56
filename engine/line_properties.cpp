#include "engine/line_properties.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <span>
#include <utility>

#include "engine/byte_scan.h"
#include "engine/line_ending.h"
#include "engine/pending_run.h"

namespace varnel {

namespace {

constexpr uint8_t kUtf8Mark[] = {0xEF, 0xBB, 0xBF};

bool IsBlank(uint8_t c) { return c == kBlank || c == kTab; }
bool IsLineEnd(uint8_t c) { return c == kCR || c == kLF; }

// Units the stage takes at once: the trimming loop writes them straight
// into the output's block.
constexpr size_t kPiece = kStreamBlockSize / 2;

// The stage: takes what the conversion writes and writes the text with its
// properties into out. It steps through the text's code units; a unit
// counts as the CR, LF, blank or TAB it stands for, every other as an
// ordinary one ('x').
class PropertyStage : public BlockFile {
 public:
  PropertyStage(OutputStream& out, const LineProperties& properties, bool after_text, TextUnits units)
      : out_(out),
        p_(WithoutForeignMark(properties, units)),
        units_(units),
        unit_(UnitWidth(units)),
        loops_(LoopsFor(units)),
        head_done_(p_.utf8_mark == Utf8Mark::kLeave),
        written_any_(after_text),
        last_(after_text ? 'x' : 0),
        taken_(last_) {}

  long WriteBlock(const uint8_t* data, size_t n) override {
    size_t i = 0;
    if (half_ >= 0 && n > 0) {  // a unit begun in the block before
      const uint8_t unit[2] = {static_cast<uint8_t>(half_), data[i++]};
      half_ = -1;
      Units(unit, 2);
    }
    const size_t whole = (n - i) / unit_ * unit_;
    Units(data + i, whole);
    if (i + whole < n) half_ = data[i + whole];
    if (Failed()) return -1;
    return static_cast<long>(n);
  }

  long ReadBlock(uint8_t*, size_t) override {
    errno = EBADF;
    return -1;
  }

  // The end of the text: what waits is settled.
  int Close() override {
    if (!head_done_) Head();
    FlushCr();
    blanks_.Clear();  // only held when they are trimmed
    if (p_.final_line_end == FinalLineEnd::kRemove) line_ends_.Clear();
    if (first_ == LE_NONE && cr_first_) first_ = LE_CR;  // a CR last of all
    if (p_.final_line_end == FinalLineEnd::kAdd && written_any_ && !IsLineEnd(last_)) {
      const LineEnding kind = p_.added_kind != LE_NONE ? p_.added_kind : first_;
      if (kind == LE_CRLF || kind == LE_CR) EmitCode(kCR);
      if (kind != LE_CR) EmitCode(kLF);
    }
    // Half a unit at the end is no part of the text: it stays after it.
    if (half_ >= 0) {
      const uint8_t b = static_cast<uint8_t>(half_);
      out_.Write(&b, 1);
    }
    return Failed() ? -1 : 0;
  }

 private:
  // UTF-16 text has no UTF-8 mark to add or remove (that would transcode
  // it): its mark is left as it stands.
  static LineProperties WithoutForeignMark(LineProperties p, TextUnits units) {
    if (units != TextUnits::kBytes) p.utf8_mark = Utf8Mark::kLeave;
    return p;
  }

  // What the unit at p counts as.
  uint8_t Class(const uint8_t* p) const { return units_ == TextUnits::kBytes ? *p : UnitClass(UnitAt(units_, p)); }

  // Whole units the conversion wrote.
  void Units(const uint8_t* data, size_t n) {
    if (first_ == LE_NONE) NoteFirstLineEnd(data, n);
    size_t i = 0;
    // The first three bytes decide about the mark.
    while (!head_done_ && i < n) {
      head_[head_size_++] = data[i++];
      if (head_size_ == sizeof head_) Head();
    }
    for (; i < n; i += kPiece) Take(data + i, std::min(kPiece, n - i));
  }

  // Settles the mark once the head (up to three bytes) is known.
  // Removed, a mark goes with every mark that follows it (a doubled one).
  void Head() {
    const bool marked = head_size_ == sizeof head_ && std::memcmp(head_, kUtf8Mark, sizeof head_) == 0;
    if (p_.utf8_mark == Utf8Mark::kRemove && marked) {
      head_size_ = 0;  // and the next three bytes decide again
      return;
    }
    head_done_ = true;
    if (p_.utf8_mark == Utf8Mark::kAdd && !marked && head_size_ > 0) Emit(kUtf8Mark, 3);
    Take(head_, head_size_);
  }

  // Whether a unit of this class at the end of what the stage has been
  // given may yet go, as what follows it decides.
  bool Waits(uint8_t c) const {
    return (p_.trim_trailing && IsBlank(c)) || (p_.final_line_end == FinalLineEnd::kRemove && IsLineEnd(c));
  }
  bool Holding() const { return pending_cr_ || !blanks_.empty() || !line_ends_.empty(); }

  // Only the units at the ends of a piece wait on their neighbours: the
  // blanks and line ends after what is held or after a CR go one by one
  // until an ordinary unit lets it out, and so do those at the end, which
  // may wait for the next piece. Everything between them goes at once,
  // without its trailing blanks where they are trimmed.
  void Take(const uint8_t* p, size_t n) {
    size_t at = 0;
    for (uint8_t c;
         at < n && (Holding() || (p_.trim_trailing && taken_ == kCR)) && (IsBlank(c = Class(p + at)) || IsLineEnd(c));
         at += unit_)
      One(c);
    size_t tail = n;
    while (tail > at && Waits(Class(p + tail - unit_))) tail -= unit_;
    if (tail > at) {
      Release();
      if (p_.trim_trailing) {
        uint8_t* const out = out_.Reserve(tail - at + kScanSlack);
        const size_t k = loops_.copy_without_trailing_blanks(p + at, tail - at, out);
        out_.Commit(k);
        written_any_ = true;
        last_ = Class(out + k - unit_);  // the last unit is no blank and stays
      } else {
        Emit(p + at, tail - at);
      }
      taken_ = Class(p + tail - unit_);
    }
    for (size_t i = tail; i < n; i += unit_) One(Class(p + i));
  }

  // A blank or a line end on its own.
  void One(uint8_t c) {
    if (IsBlank(c)) {
      Blank(c);
    } else {
      LineEnd(c);
    }
    taken_ = c;
  }

  void Blank(uint8_t c) {
    if (p_.trim_trailing) {
      // Whether it stays depends on what follows it on its line.
      FlushCr();
      if (blanks_.empty()) blanks_after_cr_ = taken_ == kCR;
      blanks_.Add(c);
      return;
    }
    Release();
    EmitCode(c);
  }

  void LineEnd(uint8_t c) {
    // Held only to be trimmed: before a line end they go, but for those of
    // a line between a CR and an LF, which would join them into one CR LF.
    if (c == kLF && blanks_after_cr_ && !blanks_.empty()) {
      KeepBlanks();
    } else {
      blanks_.Clear();
    }
    if (p_.final_line_end != FinalLineEnd::kRemove) {
      EmitCode(c);
      return;
    }
    // Every line end may be the text's last: held, a CR until its LF is known.
    if (c == kLF) {
      if (pending_cr_) line_ends_.Add(kCR);
      line_ends_.Add(kLF);
      pending_cr_ = false;
    } else {
      FlushCr();
      pending_cr_ = true;
    }
  }

  void FlushCr() {
    if (pending_cr_) line_ends_.Add(kCR);
    pending_cr_ = false;
  }

  // The blanks held stay after all: out they go, or, while the line ends
  // before them wait, they wait among them.
  void KeepBlanks() {
    if (p_.final_line_end != FinalLineEnd::kRemove) return Release();
    if (!blanks_.Release([this](std::span<const uint8_t> codes) {
          for (uint8_t c : codes) line_ends_.Add(c);
        }))
      held_error_ = errno;
  }

  // What waits is not at the end after all: out it goes.
  void Release() {
    FlushCr();
    auto emit = [this](std::span<const uint8_t> codes) {
      for (uint8_t c : codes) EmitCode(c);
    };
    if ((!line_ends_.empty() && !line_ends_.Release(emit)) || (!blanks_.empty() && !blanks_.Release(emit)))
      held_error_ = errno;
  }

  // A failed write, or held bytes that could not be read back: errno set.
  bool Failed() const {
    if (held_error_ == 0 && !out_.failed()) return false;
    errno = held_error_ != 0 ? held_error_ : out_.error();
    return true;
  }

  // The kind of the first line end the conversion writes, before a blank
  // between a CR and an LF is trimmed away and they come to stand together:
  // the kind the source's first line end gives wherever line ends are
  // kept, as the parts are told it.
  void NoteFirstLineEnd(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n && first_ == LE_NONE; i += unit_) {
      const uint8_t c = Class(p + i);
      if (cr_first_) {
        first_ = c == kLF ? LE_CRLF : LE_CR;
      } else if (c == kLF) {
        first_ = LE_LF;
      } else if (c == kCR) {
        cr_first_ = true;
      }
    }
  }

  // Writes whole units out, noting the last.
  void Emit(const uint8_t* p, size_t n) {
    if (n == 0) return;
    out_.Write(p, n);
    written_any_ = true;
    last_ = Class(p + n - unit_);
  }

  // Writes the unit of a CR, LF, blank or TAB.
  void EmitCode(uint8_t c) {
    uint8_t unit[2] = {c, 0};
    if (units_ == TextUnits::kUtf16Be) std::swap(unit[0], unit[1]);
    out_.Write(unit, unit_);
    written_any_ = true;
    last_ = c;
  }

  OutputStream& out_;
  const LineProperties p_;
  const TextUnits units_;
  const size_t unit_;  // bytes a unit
  const UnitLoops& loops_;
  uint8_t head_[3] = {};
  size_t head_size_ = 0;
  bool head_done_;
  int half_ = -1;                    // the first byte of a unit the next block ends
  PendingRun blanks_{kBlank, kTab};  // trailing blanks, while trimmed
  bool blanks_after_cr_ = false;     // they follow a CR
  // Line ends at the end so far, while removed, with the blanks kept
  // between them.
  PendingRun line_ends_{{kCR, kLF, kBlank, kTab}};
  int held_error_ = 0;
  bool pending_cr_ = false;
  LineEnding first_ = LE_NONE;  // of the text the conversion writes
  bool cr_first_ = false;       // its first line end starts with a CR
  bool written_any_;
  uint8_t last_;   // what the last unit written counts as
  uint8_t taken_;  // what the last unit taken counts as
};

}  // namespace

std::unique_ptr<BlockFile> MakePropertyStage(OutputStream& out, const LineProperties& properties, bool after_text,
                                             TextUnits units) {
  return std::make_unique<PropertyStage>(out, properties, after_text, units);
}

ConversionResult CopyText(InputStream& source, OutputStream& dest) {
  for (std::span<const uint8_t> block; !(block = NextBlock(source, dest)).empty();) {
    dest.Write(block);
    source.Skip(block.size());
  }
  return CloseStreams(source, dest);
}

ConversionResult ConvertWithProperties(const LineProperties& properties, InputStream& source, OutputStream& dest,
                                       const StreamConversion& convert, TextUnits units) {
  if (!properties.any()) return convert(source, dest);
  ConversionResult inner;
  {
    OutputStream staged(MakePropertyStage(dest, properties, false, units));
    inner = convert(source, staged);
  }
  // The destination's own stream knows the true reason of a failure.
  ConversionResult outer = CloseStreams(source, dest);
  return outer.ok() ? inner : outer;
}

}  // namespace varnel
