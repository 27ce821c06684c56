// The conversion in parts on several threads, with the parts meant to start
// wherever the input says, held against one sequential run of the engine
// over the whole text; with a failing write, a read error or a source cut
// short, it must end and say so.
//
// Input layout:
//   byte 0  bits 0-2 the layout options (MaintainLayout, CutMultipleBlanks,
//           KeepTabs), bits 3-4 the kind (CRLF, LF, CR, none), bits 5-7 the
//           conversion (0 DOS/Unix, 1 DOS/Macintosh, 2-4 to LF, CR LF, CR,
//           5-7 layout)
//   byte 1  bits 0-1 threads less one, bits 2-3 fault (0 none, 1 a failing
//           write, 2 a read error, 3 the source cut short while read),
//           bits 4-7 how many meant starts follow
//   byte 2  where the fault strikes, as a share of the bytes; its bits 0-2
//           also pick the alignment of the writes (1 to the real one)
//   then    the meant starts, one byte each as a share of the text, then
//           the text itself. A text that starts with a UTF-16 byte order
//           mark is converted in its code units, cut between them.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "engine/format_conversion.h"
#include "engine/layout_conversion.h"
#include "engine/line_end_target.h"
#include "engine/line_properties.h"
#include "engine/parallel_conversion.h"
#include "engine/scan_kernel.h"
#include "engine/text_units.h"
#include "testing/memory_run.h"
#include "testing/parallel_test_support.h"

namespace varnel::fuzz {
namespace {

using testing::MemoryDestination;
using testing::MemorySource;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "parallel_fuzzer: %s\n", what);
  __builtin_trap();
}

struct Case {
  CutRule rule = CutRule::kAfterNonCr;
  PartConversion convert;  // what the parts run
  PartConversion whole;    // the one pass they are held against
  PartConversion bytes;    // the conversion in bytes, which UTF-16's stand-ins take
  std::optional<LineProperties> properties;  // behind both
  int jobs = 1;
  int fault = 0;
  uint8_t share = 0;
  ParallelSettings settings;
  std::string text;
};

Case Parse(const uint8_t* data, size_t size) {
  uint8_t head[3] = {0, 0, 0};
  const size_t used = std::min<size_t>(size, 3);
  for (size_t i = 0; i < used; ++i) head[i] = data[i];
  Case c;
  static constexpr LineEnding kKinds[] = {LE_CRLF, LE_LF, LE_CR, LE_NONE};
  const LineEnding kind = kKinds[(head[0] >> 3) & 3];
  const int conversion = head[0] >> 5;
  ConversionOptions options;
  options.MaintainLayout = head[0] & 1;
  options.CutMultipleBlanks = (head[0] >> 1) & 1;
  options.KeepTabs = (head[0] >> 2) & 1;
  // The conversion in the given units.
  auto conversion_in = [&](TextUnits units) -> PartConversion {
    if (conversion < 2) {
      const FormatPair pair = conversion == 0 ? FormatPair::kDosUnix : FormatPair::kDosMac;
      return [kind, pair, units](InputStream& in, OutputStream& out) {
        return ConvertFormat(kind, pair, in, out, units);
      };
    }
    if (conversion < 5) {
      static constexpr TargetEnding kTargets[] = {TargetEnding::kLf, TargetEnding::kCrLf, TargetEnding::kCr};
      const TargetEnding target = kTargets[conversion - 2];
      return [target, units](InputStream& in, OutputStream& out) {
        return ConvertToEnding(target, in, out, nullptr, units);
      };
    }
    return [kind, options, units](InputStream& in, OutputStream& out) {
      return ConvertLayout(kind, options, in, out, units);
    };
  };
  if (conversion >= 5) c.rule = CutRule::kAfterTwoOrdinary;
  c.settings.jobs = 1 + (head[1] & 3);
  c.fault = (head[1] >> 2) & 3;
  c.share = head[2];
  static constexpr uint64_t kAlignments[] = {1, 2, 5, 16, 64, 512, 4096, kWriteAlignment};
  c.settings.write_alignment = kAlignments[c.share & 7];
  const size_t starts = std::min<size_t>(head[1] >> 4, size - used);
  c.text.assign(reinterpret_cast<const char*>(data) + used + starts, size - used - starts);
  c.settings.starts = {0};
  for (size_t i = 0; i < starts; ++i) c.settings.starts.push_back(data[used + i] * c.text.size() / 256);
  std::sort(c.settings.starts.begin(), c.settings.starts.end());
  c.settings.units = UnitsOf({reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size()});
  // The parts convert UTF-16 in its code units; the one pass they are
  // held against goes through the stand-in stream of the byte engines.
  c.convert = conversion_in(c.settings.units);
  c.bytes = conversion_in(TextUnits::kBytes);
  c.whole = c.convert;
  if (c.settings.units != TextUnits::kBytes) {
    c.whole = [units = c.settings.units, bytes = c.bytes](InputStream& in, OutputStream& out) {
      return ConvertInUnits(units, in, out, bytes);
    };
  }
  // The line properties from the share's high bits; UTF-16 keeps its mark.
  const int props = head[2] >> 3;
  LineProperties line;
  line.final_line_end = static_cast<FinalLineEnd>(props % 3);
  line.trim_trailing = (props / 3) % 2 != 0;
  line.utf8_mark = static_cast<Utf8Mark>((props / 6) % 3);
  if (c.settings.units != TextUnits::kBytes) line.utf8_mark = Utf8Mark::kLeave;
  if (line.any()) {
    c.properties = line;
    if (c.rule == CutRule::kAfterNonCr) c.rule = CutRule::kAfterOrdinary;
  }
  return c;
}

// The kind of the first line end in text's units, which a final line end
// added takes; LF without any.
LineEnding FirstLineEndWritten(const std::string& text, TextUnits units) {
  const size_t unit = UnitWidth(units);
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  auto at = [&](size_t i) { return units == TextUnits::kBytes ? p[i] : UnitClass(UnitAt(units, p + i)); };
  for (size_t i = 0; i + unit <= text.size(); i += unit) {
    if (at(i) == '\n') return LE_LF;
    if (at(i) != '\r') continue;
    return i + 2 * unit <= text.size() && at(i + unit) == '\n' ? LE_CRLF : LE_CR;
  }
  return LE_LF;
}

}  // namespace
}  // namespace varnel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace varnel;
  using namespace varnel::fuzz;
  const Case c = Parse(data, size);
  // The one run with the plain byte loops, the parts with the version this
  // input picks: each version against the plain one, on every conversion.
  static const std::vector<ScanKernel> kernels = RunnableScanKernels();
  UseScanKernel(ScanKernel::kPlain);
  std::string expected =
      testing::RunOver([&](InputStream& in, OutputStream& out) { return c.whole(in, out); }, c.text).bytes;
  ParallelSettings settings = c.settings;
  if (c.properties) {
    // The parts are told the kind of the first line end the conversion
    // writes, as the commands tell them; the one pass finds it itself.
    LineProperties told = *c.properties;
    told.added_kind = FirstLineEndWritten(expected, c.settings.units);
    settings.properties = told;
    // UTF-16's one pass takes the stand-in stream through the byte stage,
    // an odd last byte after the text.
    expected = testing::RunOver(
                   [&](InputStream& in, OutputStream& out) {
                     if (c.settings.units == TextUnits::kBytes)
                       return ConvertWithProperties(*c.properties, in, out, c.whole);
                     return ConvertInUnits(
                         c.settings.units, in, out,
                         [&](InputStream& i, OutputStream& o) {
                           return ConvertWithProperties(*c.properties, i, o, c.bytes);
                         },
                         OddLastByte::kAfterText);
                   },
                   c.text)
                   .bytes;
  }

  UseScanKernel(kernels[size % kernels.size()]);
  MemorySource source(c.text);
  MemoryDestination dest;
  const uint64_t at = c.share * (c.text.size() + 1) / 256;
  if (c.fault == 1) dest.fail_from = c.share * (expected.size() + 1) / 256;
  if (c.fault == 2) source.fail_from = at;
  if (c.fault == 3) {
    source.shrink_to = at;
    source.shrink_after = c.share % 8;
  }
  const ParallelOutcome outcome = ConvertInParallel(source, c.text.size(), dest, c.rule, c.convert, settings);

  switch (c.fault) {
    case 0:
      if (!outcome.result.ok() || outcome.read != c.text.size()) Fail("a clean run failed");
      if (dest.data() != expected) Fail("the parts differ from one sequential run");
      break;
    case 1:
      if (dest.fail_from < expected.size()) {
        if (outcome.result.fault != IoFault::kWrite || outcome.result.error != ENOSPC)
          Fail("a failed write was not reported");
        if (dest.finished()) Fail("a failed run was finished");
      } else if (!outcome.result.ok() || dest.data() != expected) {
        Fail("a write past the end failed the run");
      }
      break;
    case 2:
      if (at < c.text.size() && (outcome.result.fault != IoFault::kRead || dest.finished()))
        Fail("a read error was not reported");
      break;
    case 3:
      if (at < c.text.size() && source.shrink_after == 0 && outcome.read >= c.text.size())
        Fail("a source cut before the run was read whole");
      if (at < c.text.size() && outcome.result.ok() && outcome.read >= c.text.size() && dest.data() != expected)
        Fail("a source cut short gave a finished run of other bytes");
      break;
  }
  return 0;
}
