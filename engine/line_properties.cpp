#include "engine/line_properties.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "engine/byte_scan.h"
#include "engine/line_ending.h"

namespace varnel {

namespace {

constexpr uint8_t kUtf8Mark[] = {0xEF, 0xBB, 0xBF};

bool IsBlank(uint8_t c) { return c == kBlank || c == kTab; }
bool IsLineEnd(uint8_t c) { return c == kCR || c == kLF; }

// Bytes that wait to learn what follows them, as runs: n times the same
// piece (a blank, a TAB, an LF, a CR, or CR LF).
class HeldRuns {
 public:
  void Add(std::string_view piece) {
    if (!runs_.empty() && runs_.back().first == piece) {
      ++runs_.back().second;
    } else {
      runs_.emplace_back(std::string(piece), 1);
    }
  }
  bool empty() const { return runs_.empty(); }
  void Clear() { runs_.clear(); }
  // Hands every held byte to put, in order, then forgets them.
  template <typename Put>
  void Release(Put put) {
    for (const auto& [piece, n] : runs_) {
      for (uint64_t i = 0; i < n; ++i) put(piece);
    }
    runs_.clear();
  }

 private:
  std::vector<std::pair<std::string, uint64_t>> runs_;
};

// The stage: takes what the conversion writes and writes the text with its
// properties into out.
class PropertyStage : public BlockFile {
 public:
  PropertyStage(OutputStream& out, const LineProperties& properties) : out_(out), p_(properties) {}

  long WriteBlock(const uint8_t* data, size_t n) override {
    size_t i = 0;
    // The first three bytes decide about the mark.
    while (!head_done_ && i < n) {
      head_[head_size_++] = data[i++];
      if (head_size_ == sizeof head_) Head();
    }
    Take(data + i, n - i);
    if (out_.failed()) {
      errno = out_.error();
      return -1;
    }
    return static_cast<long>(n);
  }

  long ReadBlock(uint8_t*, size_t) override {
    errno = EBADF;
    return -1;
  }

  // The end of the text: what waits is settled.
  int Close() override {
    if (!head_done_) Head();
    if (pending_cr_) {
      pending_cr_ = false;
      line_ends_.Add("\r");
    }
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
    if (out_.failed()) {
      errno = out_.error();
      return -1;
    }
    return 0;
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
      blanks_.Add({reinterpret_cast<const char*>(&c), 1});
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
      line_ends_.Add(pending_cr_ ? "\r\n" : "\n");
      pending_cr_ = false;
    } else {
      FlushCr();
      pending_cr_ = true;
    }
  }

  void FlushCr() {
    if (pending_cr_) line_ends_.Add("\r");
    pending_cr_ = false;
  }

  // What waits is not at the end after all: out it goes.
  void Release() {
    FlushCr();
    line_ends_.Release([this](std::string_view piece) { Emit(piece); });
    blanks_.Release([this](std::string_view piece) { Emit(piece); });
  }

  // Writes bytes out, noting the first line end's kind and the last byte.
  void Emit(std::string_view bytes) {
    if (bytes.empty()) return;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
    if (first_ == LE_NONE) {
      for (size_t i = 0; i < bytes.size() && first_ == LE_NONE; ++i) {
        if (cr_first_) {
          first_ = p[i] == kLF ? LE_CRLF : LE_CR;
        } else if (p[i] == kLF) {
          first_ = LE_LF;
        } else if (p[i] == kCR) {
          cr_first_ = true;
        }
      }
    }
    out_.Write(p, bytes.size());
    written_any_ = true;
    last_ = p[bytes.size() - 1];
  }

  OutputStream& out_;
  const LineProperties p_;
  uint8_t head_[3] = {};
  size_t head_size_ = 0;
  bool head_done_ = false;
  HeldRuns blanks_;      // trailing blanks, while trimmed
  HeldRuns line_ends_;   // line ends at the end so far, while removed
  bool pending_cr_ = false;
  LineEnding first_ = LE_NONE;  // of the text as written
  bool cr_first_ = false;       // the first line end written starts with a CR
  bool written_any_ = false;
  uint8_t last_ = 0;
};

}  // namespace

std::unique_ptr<BlockFile> MakePropertyStage(OutputStream& out, const LineProperties& properties) {
  return std::make_unique<PropertyStage>(out, properties);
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
