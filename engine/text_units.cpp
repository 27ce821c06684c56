#include "engine/text_units.h"

#include <algorithm>
#include <cerrno>
#include <memory>

namespace varnel {

namespace {

// The stand-ins: a unit u that is no CR, LF, blank or TAB becomes the three
// bytes kUnitLead | u >> 12, kTrail | (u >> 6 & 63), kTrail | (u & 63); an
// odd last byte b the two bytes kOddLead | b >> 6, kTrail | (b & 63). None
// of them is a CR, LF, blank or TAB, so every engine copies them as they
// stand, and none is FF or FE, so a stand-in stream never looks UTF-16.
constexpr uint8_t kUnitLead = 0xC0;  // to 0xCF
constexpr uint8_t kOddLead = 0xF0;   // to 0xF3
constexpr uint8_t kTrail = 0x80;     // to 0xBF

bool Special(uint16_t unit) { return UnitClass(unit) != 'x'; }

// Hands out the stand-in bytes of the code units raw holds.
class UnitReader : public BlockFile {
 public:
  // odd_after set: an odd last byte is left out of the stand-in bytes and
  // put there instead.
  UnitReader(InputStream& raw, TextUnits units, int* odd_after) : raw_(raw), units_(units), odd_after_(odd_after) {}

  long ReadBlock(uint8_t* buffer, size_t n) override {
    size_t o = 0;
    while (o + 3 <= n) {
      std::span<const uint8_t> block = raw_.Buffered();
      if (block.empty()) break;
      if (block.size() == 1) block = raw_.Fill(2);
      if (block.size() == 1 && odd_after_) {  // the odd last byte, kept out
        *odd_after_ = block[0];
        raw_.Skip(1);
        continue;
      }
      if (block.size() == 1) {  // the odd last byte
        buffer[o++] = kOddLead | block[0] >> 6;
        buffer[o++] = kTrail | (block[0] & 63);
        raw_.Skip(1);
        continue;
      }
      const size_t pairs = std::min(block.size() / 2, (n - o) / 3);
      const uint8_t* p = block.data();
      for (size_t i = 0; i < pairs; ++i, p += 2) {
        const uint16_t u = UnitAt(units_, p);
        if (Special(u)) {
          buffer[o++] = static_cast<uint8_t>(u);
        } else {
          buffer[o++] = kUnitLead | u >> 12;
          buffer[o++] = kTrail | (u >> 6 & 63);
          buffer[o++] = kTrail | (u & 63);
        }
      }
      raw_.Skip(2 * pairs);
    }
    if (o == 0 && raw_.failed()) {
      errno = raw_.error();
      return -1;
    }
    return static_cast<long>(o);
  }

  long WriteBlock(const uint8_t*, size_t) override {
    errno = EBADF;
    return -1;
  }
  int Close() override { return 0; }

 private:
  InputStream& raw_;
  const TextUnits units_;
  int* const odd_after_;
};

// Turns the stand-in bytes an engine writes back into code units.
class UnitWriter : public BlockFile {
 public:
  UnitWriter(OutputStream& raw, TextUnits units) : raw_(raw), units_(units) {}

  long WriteBlock(const uint8_t* data, size_t n) override {
    size_t i = 0;
    while (i < n) {
      // No stand-in byte gives more than two bytes of output.
      const size_t take = std::min(n - i, kStreamBlockSize / 2);
      uint8_t* const start = raw_.Reserve(2 * take);
      uint8_t* out = start;
      for (const size_t end = i + take; i < end; ++i) {
        const uint8_t b = data[i];
        if (need_ > 0) {
          value_ = value_ << 6 | (b & 63);
          if (--need_ > 0) continue;
          if (odd_) {
            *out++ = static_cast<uint8_t>(value_);
          } else {
            out = PutUnit(out, static_cast<uint16_t>(value_));
          }
        } else if ((b & 0xF0) == kUnitLead) {
          value_ = b & 0x0F;
          need_ = 2;
          odd_ = false;
        } else if ((b & 0xFC) == kOddLead) {
          value_ = b & 0x03;
          need_ = 1;
          odd_ = true;
        } else {
          out = PutUnit(out, b);  // CR, LF, blank, TAB: the engine's own
        }
      }
      raw_.Commit(static_cast<size_t>(out - start));
    }
    if (raw_.failed()) {
      errno = raw_.error();
      return -1;
    }
    return static_cast<long>(n);
  }

  long ReadBlock(uint8_t*, size_t) override {
    errno = EBADF;
    return -1;
  }
  int Close() override { return 0; }

 private:
  uint8_t* PutUnit(uint8_t* out, uint16_t u) const {
    const uint8_t hi = static_cast<uint8_t>(u >> 8), lo = static_cast<uint8_t>(u);
    out[0] = units_ == TextUnits::kUtf16Be ? hi : lo;
    out[1] = units_ == TextUnits::kUtf16Be ? lo : hi;
    return out + 2;
  }

  OutputStream& raw_;
  const TextUnits units_;
  uint32_t value_ = 0;
  int need_ = 0;  // stand-in bytes still to come
  bool odd_ = false;
};

}  // namespace

TextUnits UnitsOf(std::span<const uint8_t> head) {
  if (head.size() < 2 || Utf32MarkOf(head) != Utf32Mark::kNone) return TextUnits::kBytes;
  if (head[0] == 0xFF && head[1] == 0xFE) return TextUnits::kUtf16Le;
  if (head[0] == 0xFE && head[1] == 0xFF) return TextUnits::kUtf16Be;
  return TextUnits::kBytes;
}

TextUnits PeekUnits(InputStream& source) {
  return UnitsOf(source.Fill(4));
}

Utf32Mark Utf32MarkOf(std::span<const uint8_t> head) {
  if (head.size() < 4) return Utf32Mark::kNone;
  if (head[0] == 0xFF && head[1] == 0xFE && head[2] == 0 && head[3] == 0) return Utf32Mark::kLe;
  if (head[0] == 0 && head[1] == 0 && head[2] == 0xFE && head[3] == 0xFF) return Utf32Mark::kBe;
  return Utf32Mark::kNone;
}

Utf32Mark PeekUtf32Mark(InputStream& source) {
  return Utf32MarkOf(source.Fill(4));
}

const char* Utf32MarkName(Utf32Mark mark) {
  switch (mark) {
    case Utf32Mark::kLe: return "UTF-32 LE";
    case Utf32Mark::kBe: return "UTF-32 BE";
    case Utf32Mark::kNone: break;
  }
  return nullptr;
}

ConversionResult ConvertInUnits(TextUnits units, InputStream& source, OutputStream& dest,
                                const StreamConversion& convert, OddLastByte odd) {
  if (units == TextUnits::kBytes) return convert(source, dest);
  ConversionResult inner;
  int odd_byte = -1;
  {
    InputStream in(std::make_unique<UnitReader>(source, units, odd == OddLastByte::kAfterText ? &odd_byte : nullptr));
    OutputStream out(std::make_unique<UnitWriter>(dest, units));
    inner = convert(in, out);
  }
  if (inner.ok() && odd_byte >= 0) {
    const uint8_t b = static_cast<uint8_t>(odd_byte);
    dest.Write(&b, 1);
  }
  // The file's own streams know the true reason of a failure.
  ConversionResult outer = CloseStreams(source, dest);
  return outer.ok() ? inner : outer;
}

}  // namespace varnel
