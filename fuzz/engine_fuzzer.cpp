// Detection and the three conversions, through the real stream layer, held
// against the plain byte-at-a-time reading of the rules. Built twice: as
// engine_fuzzer, and as engine_block_fuzzer (VARNEL_FUZZ_BLOCK_EDGE), where
// the text starts 16 bytes before the end of the streams' first block.
//
// Input layout:
//   byte 0  bit 0 MaintainLayout, bit 1 CutMultipleBlanks, bit 2 KeepTabs,
//           bits 3-5 DetectedEnding (0 CRLF, 1 LF, 2 CR, 3 none, 4-7 the
//           kind detection finds), bit 6 DosMac instead of DosUnix, bit 7
//           a UTF-16 LE mark in front of the text (a text may bring its own
//           mark, LE or BE, too): then the text is converted in code units
//   byte 1  bits 0-1 fault (0 none, 1 read error, 2 full disk, 3 a failing
//           close), bits 2-7 how many chunk sizes follow
//   byte 2  where the fault strikes, as a share of the bytes to move
//   then    the chunk sizes (byte b moves at most b + 1 bytes a call, 0xFF
//           as many as asked), then the text itself.

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/conversion_settings.h"
#include "engine/detection.h"
#include "engine/format_conversion.h"
#include "engine/layout_conversion.h"
#include "engine/line_end_target.h"
#include "engine/text_units.h"
#include "engine/scan_kernel.h"
#include "fuzz/quick_reference.h"
#include "testing/fault_file.h"

namespace varnel::fuzz {
namespace {

enum class Fault { kNone, kRead, kDiskFull, kClose };

// A UTF-16 text read plainly: one byte a unit, CR, LF, blank and TAB for
// their units and 'u' for every other unit (or an odd last byte), whose own
// bytes are kept aside in order.
struct Narrowed {
  std::string bytes;
  std::vector<std::string> others;
};

Narrowed Narrow(std::string_view text, TextUnits units) {
  Narrowed n;
  for (size_t i = 0; i < text.size(); i += 2) {
    if (i + 1 == text.size()) {
      n.bytes += 'u';
      n.others.emplace_back(text.substr(i, 1));
      break;
    }
    const uint8_t c = UnitClass(UnitAt(units, reinterpret_cast<const uint8_t*>(text.data()) + i));
    if (c == 'x') {
      n.bytes += 'u';
      n.others.emplace_back(text.substr(i, 2));
    } else {
      n.bytes += static_cast<char>(c);
    }
  }
  return n;
}

// The narrow bytes back in units: each 'u' the next kept unit.
std::string Widen(std::string_view bytes, const std::vector<std::string>& others, TextUnits units) {
  std::string text;
  size_t next = 0;
  for (char b : bytes) {
    if (b == 'u') {
      text += others[next++];
    } else {
      text += units == TextUnits::kUtf16Be ? std::string{'\0', b} : std::string{b, '\0'};
    }
  }
  return text;
}

struct Case {
  ConversionOptions options;
  bool detected_kind = false;
  LineEnding kind = LE_CRLF;
  Fault fault = Fault::kNone;
  uint8_t fault_share = 0;
  std::vector<size_t> chunks;
  size_t filler = 0;  // leading 'x' bytes put before the fuzzer's text
  std::string text;
  std::string_view readable;  // what the source delivers before a read error
  TextUnits units = TextUnits::kBytes;
  Narrowed narrow;  // for UTF-16: the text as one byte a unit
};

Case Parse(const uint8_t* data, size_t size) {
  Case c;
  uint8_t head[3] = {0, 0, 0};
  size_t used = std::min<size_t>(size, 3);
  for (size_t i = 0; i < used; ++i) head[i] = data[i];
  c.options.MaintainLayout = head[0] & 1;
  c.options.CutMultipleBlanks = (head[0] >> 1) & 1;
  c.options.KeepTabs = (head[0] >> 2) & 1;
  c.options.DosMac = (head[0] >> 6) & 1;
  c.options.DosUnix = !c.options.DosMac;
  const int kind = (head[0] >> 3) & 7;
  static constexpr LineEnding kKinds[] = {LE_CRLF, LE_LF, LE_CR, LE_NONE};
  c.detected_kind = kind >= 4;
  if (!c.detected_kind) c.kind = kKinds[kind];
  c.fault = static_cast<Fault>(head[1] & 3);
  c.fault_share = head[2];
  size_t chunk_count = std::min<size_t>(head[1] >> 2, size - used);
  for (size_t i = 0; i < chunk_count; ++i) {
    uint8_t b = data[used + i];
    c.chunks.push_back(b == 0xFF ? SIZE_MAX : size_t{b} + 1);
  }
  used += chunk_count;
#ifdef VARNEL_FUZZ_BLOCK_EDGE
  c.filler = kStreamBlockSize - 16;
  c.text.assign(c.filler, kFiller);
#endif
  if (c.filler == 0 && (head[0] & 0x80)) c.text = "\xFF\xFE";
  c.text.append(reinterpret_cast<const char*>(data) + used, size - used);
  c.units = c.filler == 0 ? UnitsOf({reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size()})
                          : TextUnits::kBytes;
  if (c.units != TextUnits::kBytes) c.narrow = Narrow(c.text, c.units);
  if (c.detected_kind) c.kind = c.units == TextUnits::kBytes ? QuickDetect(c.text, c.filler) : QuickDetect(c.narrow.bytes, 0);
  c.readable = c.text;
  if (c.fault == Fault::kRead) c.readable = c.readable.substr(0, c.fault_share * (c.text.size() + 1) / 256);
  return c;
}

// Hex, and only the tail of a long text.
std::string Show(std::string_view bytes) {
  std::string out;
  size_t from = 0;
  if (bytes.size() > 512) {
    from = bytes.size() - 512;
    out = "(" + std::to_string(from) + " bytes) ";
  }
  for (unsigned char b : bytes.substr(from)) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", b);
    out += hex;
  }
  return out;
}

[[noreturn]] void Fail(const char* what, std::string_view expected, std::string_view got) {
  std::fprintf(stderr, "engine_fuzzer: %s\n  expected %s\n  got      %s\n", what, Show(expected).c_str(),
               Show(got).c_str());
  __builtin_trap();
}

void Require(bool ok, const char* what) {
  if (!ok) Fail(what, "", "");
}

using testing::Faults;
using testing::MemoryFile;

// One run of the engine over a source and a destination in memory, with the
// case's chunk sizes and fault.
class Run {
 public:
  Run(const Case& c, size_t expected_output_size) : case_(c) {
    // Runs follow one another: the buffers are reused.
    source_data_->data.swap(SpareBuffer(0));
    source_data_->data.assign(c.text);
    std::string& spare = SpareBuffer(1);
    spare.clear();
    spare.reserve(expected_output_size);
    dest_data_->data.swap(spare);
    Faults read_faults, write_faults;
    // The share picks any position from the first byte to just past the last.
    switch (c.fault) {
      case Fault::kNone: break;
      case Fault::kRead: read_faults = {.limit = Share(c.text.size()), .error = EIO}; break;
      case Fault::kDiskFull: write_faults = {.limit = Share(expected_output_size), .error = ENOSPC}; break;
      case Fault::kClose:
        (c.fault_share & 1 ? write_faults : read_faults).close_error = c.fault_share & 1 ? ENOSPC : EIO;
        break;
    }
    // The first block moves whole, so its end falls 16 bytes into the text;
    // short reads and writes matter there, not through the filler.
    read_faults.whole_prefix = write_faults.whole_prefix = c.filler > 4096 ? c.filler - 4096 : 0;
    read_faults_ = read_faults;
    write_faults_ = write_faults;
    // The destination takes the chunk sizes from the other end, so reads and
    // writes are cut differently.
    read_faults.chunks = c.chunks;
    write_faults.chunks.assign(c.chunks.rbegin(), c.chunks.rend());
    source_ = std::make_unique<InputStream>(std::make_unique<MemoryFile>(source_data_, SIZE_MAX, read_faults));
    dest_ = std::make_unique<OutputStream>(std::make_unique<MemoryFile>(dest_data_, SIZE_MAX, write_faults));
  }

  ~Run() {
    source_.reset();
    dest_.reset();
    source_data_->data.swap(SpareBuffer(0));
    dest_data_->data.swap(SpareBuffer(1));
  }

  InputStream& source() { return *source_; }
  OutputStream& dest() { return *dest_; }

  // Checks a finished conversion that should have written `expected`.
  void Check(const char* what, ConversionResult result, const std::string& expected) {
    const std::string& got = dest_data_->data;
    Require(source_data_->closes == 1 && dest_data_->closes == 1, "a stream was not closed exactly once");
    IoFault fault = IoFault::kNone;
    int error = 0;
    std::string_view written = expected;
    switch (case_.fault) {
      case Fault::kNone: break;
      case Fault::kRead: fault = IoFault::kRead, error = EIO; break;
      case Fault::kDiskFull:
        if (write_faults_.limit < expected.size()) {
          fault = IoFault::kWrite, error = ENOSPC;
          written = written.substr(0, write_faults_.limit);
        }
        break;
      case Fault::kClose:
        fault = read_faults_.close_error ? IoFault::kRead : IoFault::kWrite;
        error = read_faults_.close_error ? read_faults_.close_error : write_faults_.close_error;
        break;
    }
    if (got != written) Fail(what, written, got);
    if (result.fault != fault || result.error != error) {
      std::fprintf(stderr, "engine_fuzzer: %s reported fault %d errno %d, expected %d errno %d\n", what,
                   static_cast<int>(result.fault), result.error, static_cast<int>(fault), error);
      __builtin_trap();
    }
  }

 private:
  // Buffers kept from one run to the next: 0 for the source, 1 for the destination.
  static std::string& SpareBuffer(int which) {
    static std::string spare[2];
    return spare[which];
  }
  size_t Share(size_t n) const { return case_.fault_share * (n + 1) / 256; }

  const Case& case_;
  std::shared_ptr<MemoryFile::Shared> source_data_ = std::make_shared<MemoryFile::Shared>();
  std::shared_ptr<MemoryFile::Shared> dest_data_ = std::make_shared<MemoryFile::Shared>();
  Faults read_faults_, write_faults_;
  std::unique_ptr<InputStream> source_;
  std::unique_ptr<OutputStream> dest_;
};

std::string ReadRest(InputStream& in) {
  std::string rest;
  for (int c; (c = in.Read()) != InputStream::kEnd;) rest += static_cast<char>(c);
  return rest;
}

// Where detection of a UTF-16 text stops, in bytes, read plainly.
size_t UnitDetectionEnd(const Case& c, std::string_view text) {
  const Narrowed n = Narrow(text, c.units);
  const size_t end = DetectionEnd(n.bytes, 0);
  return std::min(text.size(), 2 * end);
}

void CheckScan(const Case& c) {
  const std::string_view readable = c.readable;
  if (c.units != TextUnits::kBytes) {
    Run run(c, 0);
    if (ScanFirstLineEnd(run.source()) != QuickDetect(Narrow(readable, c.units).bytes, 0))
      Fail("ScanFirstLineEnd in units", readable, "");
    const std::string rest = ReadRest(run.source());
    if (rest != readable.substr(UnitDetectionEnd(c, readable))) Fail("bytes after ScanFirstLineEnd in units", readable, rest);
    return;
  }
  Run run(c, 0);
  if (ScanFirstLineEnd(run.source()) != QuickDetect(readable, c.filler)) Fail("ScanFirstLineEnd", readable, "");
  const std::string rest = ReadRest(run.source());
  if (rest != readable.substr(DetectionEnd(readable, c.filler))) Fail("bytes after ScanFirstLineEnd", readable, rest);
}

// DetectLineEnding opens a real file: a memory file named through /proc.
void CheckDetectLineEnding(const Case& c) {
  static const int fd = memfd_create("engine_fuzzer", MFD_CLOEXEC);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || pwrite(fd, c.text.data(), c.text.size(), 0) != static_cast<ssize_t>(c.text.size()) ||
      ftruncate(fd, static_cast<off_t>(c.text.size())) != 0) {
    std::perror("engine_fuzzer: memory file");
    std::abort();
  }
  std::unique_ptr<InputStream> opened;
  const LineEnding kind = DetectLineEnding(path, opened);
  // UTF-32 text is refused as a source: nothing stays open.
  if (Utf32MarkOf({reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size()}) != Utf32Mark::kNone) {
    if (kind != LE_NONE || opened) Fail("DetectLineEnding of UTF-32", c.text, "");
    return;
  }
  const bool units = c.units != TextUnits::kBytes;
  const LineEnding expected = units ? QuickDetect(c.narrow.bytes, 0) : QuickDetect(c.text, c.filler);
  if (kind != expected || !opened) Fail("DetectLineEnding", c.text, "");
  if (opened->position() != (units ? UnitDetectionEnd(c, c.text) : DetectionEnd(c.text, c.filler)))
    Fail("DetectLineEnding stopped elsewhere", c.text, "");
  opened->Close();
}

FormatPair PairOf(const Case& c) { return c.options.DosMac ? FormatPair::kDosMac : FormatPair::kDosUnix; }

void CheckFormat(const Case& c) {
  const bool mac = c.options.DosMac;
  const std::string expected = mac ? QuickMac(c.readable, c.filler, c.kind) : QuickUnix(c.readable, c.filler, c.kind);
  Run run(c, expected.size());
  run.Check(mac ? "ConvertFormat DOS and Mac" : "ConvertFormat DOS and Unix",
            ConvertFormat(c.kind, PairOf(c), run.source(), run.dest()), expected);
}

void CheckLayout(const Case& c) {
  const std::string expected = QuickLayout(c.readable, c.filler, c.options, c.kind);
  Run run(c, expected.size());
  run.Check("ConvertLayout", ConvertLayout(c.kind, c.options, run.source(), run.dest()), expected);
}

void CheckLayoutDetecting(const Case& c) {
  const std::string_view readable = c.readable;
  const LineEnding kind = QuickDetect(readable, c.filler);
  const std::string expected = QuickLayout(readable, c.filler, c.options, kind);
  Run run(c, expected.size());
  LineEnding found = LE_CRLF;
  run.Check("ConvertLayoutDetecting", ConvertLayoutDetecting(c.options, run.source(), run.dest(), &found),
            expected);
  // A failed write ends the reading, maybe before the first line end.
  Require(found == kind || run.dest().failed(), "ConvertLayoutDetecting left another kind");
}

// A source read once: the head copied, the line end classified on the spot,
// then the format conversion from the first line end on.
void CheckOnePassFormat(const Case& c) {
  const std::string_view readable = c.readable;
  const bool mac = c.options.DosMac;
  const LineEnding kind = QuickDetect(readable, c.filler);
  const std::string expected = mac ? QuickMac(readable, c.filler, kind) : QuickUnix(readable, c.filler, kind);
  Run run(c, expected.size());
  const LineEnding found = CopyToFirstLineEnd(run.source(), run.dest());
  // After a failed write the copy stops early; the kind no longer matters.
  Require(found == kind || run.dest().failed(), "CopyToFirstLineEnd classified another kind");
  run.Check(mac ? "one-pass DOS and Mac" : "one-pass DOS and Unix",
            ConvertFormat(found, PairOf(c), run.source(), run.dest()), expected);
}

// Every line end, a CR LF pair, a lone CR or a lone LF, as end.
std::string AllLineEndsAs(std::string_view text, const char* end) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      out += end;
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A UTF-16 text: the format and layout conversions in code units, through
// the stand-in stream and directly, and the conversions to one kind, held
// against the plain reading of the rules on its narrow bytes, widened back.
void CheckUnits(const Case& c) {
  if (c.units == TextUnits::kBytes) return;
  const Narrowed readable = Narrow(c.readable, c.units);
  const bool mac = c.options.DosMac;
  {
    const std::string narrow_out = mac ? QuickMac(readable.bytes, 0, c.kind) : QuickUnix(readable.bytes, 0, c.kind);
    const std::string expected = Widen(narrow_out, readable.others, c.units);
    Run run(c, expected.size());
    run.Check("ConvertFormat in units",
              ConvertInUnits(c.units, run.source(), run.dest(),
                             [&](InputStream& in, OutputStream& out) {
                               return ConvertFormat(c.kind, PairOf(c), in, out);
                             }),
              expected);
  }
  {
    const std::string narrow_out = mac ? QuickMac(readable.bytes, 0, c.kind) : QuickUnix(readable.bytes, 0, c.kind);
    const std::string expected = Widen(narrow_out, readable.others, c.units);
    Run direct(c, expected.size());
    direct.Check("ConvertFormat in code units",
                 ConvertFormat(c.kind, PairOf(c), direct.source(), direct.dest(), c.units), expected);
  }
  for (TargetEnding target : {TargetEnding::kLf, TargetEnding::kCrLf, TargetEnding::kCr}) {
    static const char* const kEnds[] = {"\n", "\r\n", "\r"};
    const std::string expected =
        Widen(AllLineEndsAs(readable.bytes, kEnds[static_cast<int>(target)]), readable.others, c.units);
    Run run(c, expected.size());
    run.Check("ConvertToEnding in code units",
              ConvertToEnding(target, run.source(), run.dest(), nullptr, c.units), expected);
  }
  {
    const std::string expected = Widen(QuickLayout(readable.bytes, 0, c.options, c.kind), readable.others, c.units);
    Run run(c, expected.size());
    run.Check("ConvertLayout in units",
              ConvertInUnits(c.units, run.source(), run.dest(),
                             [&](InputStream& in, OutputStream& out) {
                               return ConvertLayout(c.kind, c.options, in, out);
                             }),
              expected);
  }
  {
    const std::string expected = Widen(QuickLayout(readable.bytes, 0, c.options, c.kind), readable.others, c.units);
    Run direct(c, expected.size());
    direct.Check("ConvertLayout in code units",
                 ConvertLayout(c.kind, c.options, direct.source(), direct.dest(), c.units), expected);
  }
}

}  // namespace
}  // namespace varnel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace varnel;
  using namespace varnel::fuzz;
  // Each input under one version of the byte loops, the same on every replay.
  static const std::vector<ScanKernel> kernels = RunnableScanKernels();
  UseScanKernel(kernels[size % kernels.size()]);
  const Case c = Parse(data, size);
  CheckScan(c);
  CheckDetectLineEnding(c);
  CheckFormat(c);
  CheckLayout(c);
  CheckLayoutDetecting(c);
  CheckOnePassFormat(c);
  CheckUnits(c);
  return 0;
}
