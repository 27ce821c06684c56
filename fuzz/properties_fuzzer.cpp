// The line properties (final line end, trailing blanks, the UTF-8 mark)
// behind a conversion, through the real stream layer, held against the
// plain reading of the rules: the conversion's own plain reading, then the
// properties on its whole output. A text with a UTF-16 mark runs in its
// units, held against the stand-in stream through the byte stage, its odd
// last byte after the text. With a full disk it must stop and say so.
//
// Input layout:
//   byte 0  bits 0-1 the final line end (0 leave, 1 add, 2 remove, 3 add),
//           bit 2 trim, bits 3-4 the mark (0 leave, 1 add, 2 remove, 3
//           leave), bits 5-7 the conversion (0-1 a copy, 2 DOS/Unix by the
//           first line end, 3-5 to LF, CR LF, CR, 6-7 a copy with the added
//           line end CR LF)
//   byte 1  bits 0-6 the most bytes a read or write moves (0: all asked),
//           bit 7 a full disk, at the share in byte 2
//   byte 2  where the disk fills, as a share of the output
//   then    the text.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/format_conversion.h"
#include "engine/line_end_target.h"
#include "engine/line_properties.h"
#include "engine/text_units.h"
#include "testing/fault_file.h"
#include "testing/reference_conversions.h"

namespace varnel::fuzz {
namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "properties_fuzzer: %s\n", what);
  __builtin_trap();
}

}  // namespace
}  // namespace varnel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace varnel;
  using namespace varnel::fuzz;
  uint8_t head[3] = {0, 0, 0};
  const size_t used = size < 3 ? size : 3;
  for (size_t i = 0; i < used; ++i) head[i] = data[i];
  const std::string text(reinterpret_cast<const char*>(data) + used, size - used);

  static constexpr FinalLineEnd kFinal[] = {FinalLineEnd::kLeave, FinalLineEnd::kAdd, FinalLineEnd::kRemove,
                                            FinalLineEnd::kAdd};
  static constexpr Utf8Mark kMark[] = {Utf8Mark::kLeave, Utf8Mark::kAdd, Utf8Mark::kRemove, Utf8Mark::kLeave};
  LineProperties p;
  p.final_line_end = kFinal[head[0] & 3];
  p.trim_trailing = (head[0] >> 2) & 1;
  p.utf8_mark = kMark[(head[0] >> 3) & 3];
  const int conversion = head[0] >> 5;

  const TextUnits units = UnitsOf({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  if (units != TextUnits::kBytes) p.utf8_mark = Utf8Mark::kLeave;  // UTF-16 keeps its mark
  // The conversion in the given units.
  auto conversion_in = [&](TextUnits in_units) -> StreamConversion {
    if (conversion == 2) {
      const LineEnding kind = reference::Detect(text);
      return [kind, in_units](InputStream& in, OutputStream& out) {
        return ConvertFormat(kind, FormatPair::kDosUnix, in, out, in_units);
      };
    }
    if (conversion >= 3 && conversion <= 5) {
      static constexpr TargetEnding kTargets[] = {TargetEnding::kLf, TargetEnding::kCrLf, TargetEnding::kCr};
      return [target = kTargets[conversion - 3], in_units](InputStream& in, OutputStream& out) {
        return ConvertToEnding(target, in, out, nullptr, in_units);
      };
    }
    return CopyText;
  };
  const StreamConversion convert = conversion_in(units);
  std::string converted = text;
  if (conversion == 2) {
    converted = reference::ConvertUnix(text, reference::Detect(text));
  } else if (conversion >= 3 && conversion <= 5) {
    static constexpr LineEnding kKinds[] = {LE_LF, LE_CRLF, LE_CR};
    static const char* const kEnds[] = {"\n", "\r\n", "\r"};
    const int t = conversion - 3;
    converted = reference::AllLineEndsAs(text, kEnds[t]);
    p.added_kind = kKinds[t];
  } else if (conversion >= 6) {
    p.added_kind = LE_CRLF;
  }
  std::string expected;
  if (units == TextUnits::kBytes) {
    expected = reference::ApplyLineProperties(converted, p);
  } else {
    const StreamConversion bytes = conversion_in(TextUnits::kBytes);
    auto plain_source = std::make_shared<testing::MemoryFile::Shared>();
    plain_source->data = text;
    auto plain_dest = std::make_shared<testing::MemoryFile::Shared>();
    InputStream plain_in(std::make_unique<testing::MemoryFile>(plain_source, SIZE_MAX));
    OutputStream plain_out(std::make_unique<testing::MemoryFile>(plain_dest, SIZE_MAX));
    ConvertInUnits(
        units, plain_in, plain_out,
        [&](InputStream& i, OutputStream& o) { return ConvertWithProperties(p, i, o, bytes); },
        OddLastByte::kAfterText);
    expected = plain_dest->data;
  }

  const size_t chunk = (head[1] & 0x7F) == 0 ? SIZE_MAX : (head[1] & 0x7F);
  const bool full = head[1] & 0x80;
  const size_t limit = full ? head[2] * (expected.size() + 1) / 256 : SIZE_MAX;
  auto source_data = std::make_shared<testing::MemoryFile::Shared>();
  source_data->data = text;
  auto dest_data = std::make_shared<testing::MemoryFile::Shared>();
  InputStream in(std::make_unique<testing::MemoryFile>(source_data, chunk));
  OutputStream out(
      std::make_unique<testing::MemoryFile>(dest_data, chunk, testing::Faults{.limit = limit, .error = ENOSPC}));
  const ConversionResult result = ConvertWithProperties(p, in, out, convert, units);
  if (source_data->closes != 1 || dest_data->closes != 1) Fail("a stream was not closed exactly once");
  if (limit < expected.size()) {
    if (result.fault != IoFault::kWrite || result.error != ENOSPC) Fail("a full disk was not reported");
    if (dest_data->data != expected.substr(0, limit)) Fail("the bytes before the full disk differ");
    return 0;
  }
  if (!result.ok()) Fail("a run without faults failed");
  if (dest_data->data != expected) Fail("the output differs from the plain reading");
  return 0;
}
