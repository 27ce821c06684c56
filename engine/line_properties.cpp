#include "engine/line_properties.h"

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

// The stage: takes what the conversion writes and writes the text with its
// properties into out.
class PropertyStage : public BlockFile {
 public:
  PropertyStage(OutputStream& out, const LineProperties& properties, bool after_text)
      : out_(out), p_(properties), written_any_(after_text), last_(after_text ? 'x' : 0) {}

  long WriteBlock(const uint8_t* data, size_t n) override {
    if (first_ == LE_NONE) NoteFirstLineEnd(data, n);
    size_t i = 0;
    // The first three bytes decide about the mark.
    while (!head_done_ && i < n) {
      head_[head_size_++] = data[i++];
      if (head_size_ == sizeof head_) Head();
    }
    Take(data + i, n - i);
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
      switch (p_.added_kind != LE_NONE ? p_.added_kind : first_) {
        case LE_CRLF: Emit("\r\n"); break;
        case LE_CR: Emit("\r"); break;
        default: Emit("\n"); break;
      }
    }
    return Failed() ? -1 : 0;
  }

 private:
  // Settles the mark once the head (up to three bytes) is known.
  // Removed, a mark goes with every mark that follows it (a doubled one).
  void Head() {
    const bool marked = head_size_ == sizeof head_ && std::memcmp(head_, kUtf8Mark, sizeof head_) == 0;
    if (p_.utf8_mark == Utf8Mark::kRemove && marked) {
      head_size_ = 0;  // and the next three bytes decide again
      return;
    }
    head_done_ = true;
    if (p_.utf8_mark == Utf8Mark::kAdd && !marked && head_size_ > 0) Emit({reinterpret_cast<const char*>(kUtf8Mark), 3});
    Take(head_, head_size_);
  }

  // Between two line ends only the blanks that end the stretch can go (and
  // then only when trimmed): everything before them moves whole.
  void Take(const uint8_t* p, size_t n) {
    size_t at = 0;
    while (at < n) {
      // Lines whose ends keep everything before them go out whole, as
      // many at once as follow each other: all but the last line ends
      // while none is removed, and then up to one after a blank.
      if (p_.final_line_end != FinalLineEnd::kRemove) {
        // Untrimmed, nothing waits but before the end; trimmed, up to the
        // first line end after a blank, whose line then goes on its own.
        if (!p_.trim_trailing) {
          Ordinary(p + at, n - at);
          return;
        }
        // After the first piece at stands after a line end.
        const size_t blank_end = at + FindLineEndAfterBlank(p + at, n - at, at == 0 && !blanks_.empty());
        size_t run = blank_end;  // the start of that line, or of the last
        while (run > at && !IsLineEnd(p[run - 1])) --run;
        if (run > at) {
          Ordinary(p + at, run - at);
          at = run;
          continue;
        }
      }
      const size_t stop = at + FindEither(p + at, n - at, kCR, kLF);
      size_t solid = stop;  // where the blanks that end the stretch begin
      if (p_.trim_trailing) {
        while (solid > at && IsBlank(p[solid - 1])) --solid;
      }
      Ordinary(p + at, solid - at);
      for (size_t i = solid; i < stop; ++i) Blank(p[i]);
      if (stop == n) break;
      LineEnd(p[stop]);
      at = stop + 1;
    }
  }

  void Ordinary(const uint8_t* p, size_t n) {
    if (n == 0) return;
    Release();
    Emit({reinterpret_cast<const char*>(p), n});
  }

  void Blank(uint8_t c) {
    if (p_.trim_trailing) {
      // Whether it stays depends on what follows it on its line.
      FlushCr();
      blanks_.Add(c);
      return;
    }
    Release();
    Emit({reinterpret_cast<const char*>(&c), 1});
  }

  void LineEnd(uint8_t c) {
    blanks_.Clear();  // held only to be trimmed: before a line end they go
    if (p_.final_line_end != FinalLineEnd::kRemove) {
      Emit({reinterpret_cast<const char*>(&c), 1});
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

  // What waits is not at the end after all: out it goes.
  void Release() {
    FlushCr();
    auto emit = [this](std::span<const uint8_t> bytes) {
      Emit({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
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
    for (size_t i = 0; i < n && first_ == LE_NONE; ++i) {
      if (cr_first_) {
        first_ = p[i] == kLF ? LE_CRLF : LE_CR;
      } else if (p[i] == kLF) {
        first_ = LE_LF;
      } else if (p[i] == kCR) {
        cr_first_ = true;
      }
    }
  }

  // Writes bytes out, noting the last byte.
  void Emit(std::string_view bytes) {
    if (bytes.empty()) return;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
    out_.Write(p, bytes.size());
    written_any_ = true;
    last_ = p[bytes.size() - 1];
  }

  OutputStream& out_;
  const LineProperties p_;
  uint8_t head_[3] = {};
  size_t head_size_ = 0;
  bool head_done_ = false;
  PendingRun blanks_{kBlank, kTab};  // trailing blanks, while trimmed
  PendingRun line_ends_{kCR, kLF};   // line ends at the end so far, while removed
  int held_error_ = 0;
  bool pending_cr_ = false;
  LineEnding first_ = LE_NONE;  // of the text the conversion writes
  bool cr_first_ = false;       // its first line end starts with a CR
  bool written_any_;
  uint8_t last_;  // the last byte written
};

}  // namespace

std::unique_ptr<BlockFile> MakePropertyStage(OutputStream& out, const LineProperties& properties, bool after_text) {
  return std::make_unique<PropertyStage>(out, properties, after_text);
}

ConversionResult CopyText(InputStream& source, OutputStream& dest) {
  for (std::span<const uint8_t> block; !(block = NextBlock(source, dest)).empty();) {
    dest.Write(block);
    source.Skip(block.size());
  }
  return CloseStreams(source, dest);
}

ConversionResult ConvertWithProperties(const LineProperties& properties, InputStream& source, OutputStream& dest,
                                       const StreamConversion& convert) {
  if (!properties.any()) return convert(source, dest);
  ConversionResult inner;
  {
    OutputStream staged(MakePropertyStage(dest, properties));
    inner = convert(source, staged);
  }
  // The destination's own stream knows the true reason of a failure.
  ConversionResult outer = CloseStreams(source, dest);
  return outer.ok() ? inner : outer;
}

}  // namespace varnel
