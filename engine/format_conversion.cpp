#include "engine/format_conversion.h"

#include <cstring>

#include "engine/byte_scan.h"
#include "engine/conversion_frame.h"
#include "engine/conversion_settings.h"

namespace varnel {

namespace {

// Each loop moves the runs between the bytes that matter in bulk.

void CopyAll(InputStream& source, OutputStream& dest) {
  for (std::span<const uint8_t> block; !(block = source.Buffered()).empty();) {
    dest.Write(block);
    source.Skip(block.size());
  }
}

void DropEveryCr(InputStream& source, OutputStream& dest) {
  for (std::span<const uint8_t> block; !(block = source.Buffered()).empty();) {
    const uint8_t* p = block.data();
    size_t n = block.size();
    while (n > 0) {
      auto* cr = static_cast<const uint8_t*>(std::memchr(p, kCR, n));
      size_t run = cr ? cr - p : n;
      dest.Write(p, run);
      size_t used = cr ? run + 1 : run;
      p += used;
      n -= used;
    }
    source.Skip(block.size());
  }
}

// Writes CR LF in place of every `mark` byte (an LF of a Unix source, a CR
// of a Macintosh one); all else is copied.
void CrLfForEvery(InputStream& source, OutputStream& dest, uint8_t mark) {
  static constexpr uint8_t kCrLf[2] = {kCR, kLF};
  for (std::span<const uint8_t> block; !(block = source.Buffered()).empty();) {
    const uint8_t* p = block.data();
    size_t n = block.size();
    while (n > 0) {
      auto* hit = static_cast<const uint8_t*>(std::memchr(p, mark, n));
      if (!hit) {
        dest.Write(p, n);
        break;
      }
      size_t run = hit - p;
      dest.Write(p, run);
      dest.Write(kCrLf, 2);
      p += run + 1;
      n -= run + 1;
    }
    source.Skip(block.size());
  }
}

// DOS to Macintosh: every CR is taken as the first half of a pair and the
// byte after it, whatever it is, is dropped unseen.
void KeepCrDropNext(InputStream& source, OutputStream& dest) {
  bool drop_next = false;  // a CR ended the previous block
  for (std::span<const uint8_t> block; !(block = source.Buffered()).empty();) {
    const uint8_t* p = block.data();
    size_t n = block.size();
    if (drop_next) {
      ++p;
      --n;
      drop_next = false;
    }
    while (n > 0) {
      auto* cr = static_cast<const uint8_t*>(std::memchr(p, kCR, n));
      if (!cr) {
        dest.Write(p, n);
        break;
      }
      size_t run = cr - p + 1;  // up to and with the CR
      dest.Write(p, run);
      if (run == n) {
        drop_next = true;
        break;
      }
      p += run + 1;
      n -= run + 1;
    }
    source.Skip(block.size());
  }
}

}  // namespace

ConversionResult ConvertUnix(ConversionUi& ui, InputStream& source, OutputStream& dest) {
  const LineEnding kind = State.DetectedEnding;
  const char* caption = kind == LE_CRLF ? "Converting To UNIX ..." : "Converting To DOS ...";
  return RunInFrame(ui, caption, source, dest, [kind](InputStream& in, OutputStream& out) {
    switch (kind) {
      case LE_CRLF: DropEveryCr(in, out); break;
      case LE_LF: CrLfForEvery(in, out, kLF); break;
      default: CopyAll(in, out); break;  // nothing to convert; never lose the text
    }
  });
}

ConversionResult ConvertMac(ConversionUi& ui, InputStream& source, OutputStream& dest) {
  const LineEnding kind = State.DetectedEnding;
  const char* caption = kind == LE_CRLF ? "Converting To MAC ..." : "Converting To DOS ...";
  return RunInFrame(ui, caption, source, dest, [kind](InputStream& in, OutputStream& out) {
    switch (kind) {
      case LE_CRLF: KeepCrDropNext(in, out); break;
      case LE_CR: CrLfForEvery(in, out, kCR); break;
      default: DropEveryCr(in, out); break;
    }
  });
}

}  // namespace varnel
