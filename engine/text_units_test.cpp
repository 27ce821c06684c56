// UTF-16 text through the byte engines: small cases by table in both byte
// orders, and every conversion on code units against the same conversion on
// the bytes of an all-ASCII text, whose code units are those bytes widened.

#include "engine/text_units.h"

#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "engine/detection.h"
#include "engine/format_conversion.h"
#include "engine/layout_conversion.h"
#include "engine/line_end_target.h"
#include "testing/memory_run.h"

namespace varnel {
namespace {

using testing::Tokens;

// Checks that UTF-16 text is recognised, scanned and converted by code units as plain text is by
// bytes. Cases are written as tokens or narrow text, which Utf16 and Widened turn into units of
// either byte order. A Bound carries a conversion with its settings, and InUnits runs it through
// ConvertInUnits over in-memory streams. The tables spell out the expected text, the random test
// derives it from the byte conversion, and the last test makes the file streams fail.
constexpr TextUnits kOrders[] = {TextUnits::kUtf16Le, TextUnits::kUtf16Be};

// For the mark FEFF this gives FF FE in little-endian order and FE FF in big-endian, the two heads
// UnitsOf looks for.
std::string Unit(TextUnits order, uint16_t u) {
  const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
  return order == TextUnits::kUtf16Be ? std::string{hi, lo} : std::string{lo, hi};
}

// A UTF-16 text with its mark from unit tokens: CR, LF, SP, TAB, uXXXX (a
// unit in hex), ODD (one byte 0x41 with no partner, last) and any other
// token for its letters, one unit each.
std::string Utf16(TextUnits order, const std::string& tokens) {
  std::string text = Unit(order, 0xFEFF);
  std::istringstream in(tokens);
  for (std::string t; in >> t;) {
    if (t == "CR") text += Unit(order, 0x0D);
    else if (t == "LF") text += Unit(order, 0x0A);
    else if (t == "SP") text += Unit(order, 0x20);
    else if (t == "TAB") text += Unit(order, 0x09);
    else if (t == "ODD") text += 'A';
    else if (t.size() == 5 && t[0] == 'u') text += Unit(order, static_cast<uint16_t>(std::stoul(t.substr(1), nullptr, 16)));
    else
      for (char c : t) text += Unit(order, static_cast<uint8_t>(c));
  }
  return text;
}

// A byte conversion, bound to everything but its streams.
using Bound = std::function<ConversionResult(InputStream&, OutputStream&)>;

std::string InUnits(TextUnits order, const Bound& convert, const std::string& text, size_t chunk) {
  auto run = testing::RunOver(
      [&](InputStream& in, OutputStream& out) {
        return ConvertInUnits(order, in, out, [&](InputStream& i, OutputStream& o) { return convert(i, o); });
      },
      text, chunk);
  EXPECT_TRUE(run.result.ok());
  return run.bytes;
}

// Scans a stream of its own, so the conversion that follows still starts at the mark.
LineEnding KindOf(const std::string& text) {
  auto in = testing::MemoryInput(text);
  return ScanFirstLineEnd(*in);
}

Bound Format(LineEnding kind, FormatPair pair) {
  return [=](InputStream& in, OutputStream& out) { return ConvertFormat(kind, pair, in, out); };
}
Bound To(TargetEnding target) {
  return [=](InputStream& in, OutputStream& out) { return ConvertToEnding(target, in, out); };
}
Bound Layout(LineEnding kind, bool maintain, bool cut, bool keep_tabs) {
  ConversionOptions options;
  options.MaintainLayout = maintain;
  options.CutMultipleBlanks = cut;
  options.KeepTabs = keep_tabs;
  return [=](InputStream& in, OutputStream& out) {
    return ConvertLayout(kind, options, in, out);
  };
}

TextUnits UnitsOfTokens(const std::string& tokens) {
  const std::string bytes = testing::Bytes(tokens);
  // The span only borrows bytes, which is enough because UnitsOf returns a plain value before the
  // string goes.
  return UnitsOf({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

TEST(TextUnitsTest, TheMarkDecidesTheUnits) {
  EXPECT_EQ(UnitsOfTokens(("FF \xFE a")), TextUnits::kUtf16Le);
  EXPECT_EQ(UnitsOfTokens(("\xFE FF")), TextUnits::kUtf16Be);
  EXPECT_EQ(UnitsOfTokens(("FF")), TextUnits::kBytes);
  EXPECT_EQ(UnitsOfTokens(("a NUL LF NUL")), TextUnits::kBytes);  // no mark: bytes
  EXPECT_EQ(UnitsOfTokens(("\xEF\xBB\xBF")), TextUnits::kBytes);
  // A UTF-32 mark is none of UTF-16's; a UTF-16 text of one NUL unit or a
  // lone byte after the mark still is UTF-16.
  EXPECT_EQ(UnitsOfTokens(("FF \xFE NUL NUL a NUL NUL NUL")), TextUnits::kBytes);
  EXPECT_EQ(UnitsOfTokens(("FF \xFE NUL")), TextUnits::kUtf16Le);
  EXPECT_EQ(UnitsOfTokens(("FF \xFE a NUL NUL NUL")), TextUnits::kUtf16Le);
  // Peeking reads nothing away, even when the mark comes a byte at a time.
  auto in = testing::MemoryInput(Utf16(TextUnits::kUtf16Be, "a"), 1);
  EXPECT_EQ(PeekUnits(*in), TextUnits::kUtf16Be);
  EXPECT_EQ(in->position(), 0u);
}

TEST(TextUnitsTest, DetectionReadsCodeUnits) {
  struct Case {
    const char* units;
    LineEnding kind;
    // An LF settles the kind at once, but a CR needs the next unit to tell it from a pair: A LF B
    // takes 2 units, A CR B takes 3.
    size_t units_read;  // after the mark
  };
  const Case cases[] = {
      {"A LF B", LE_LF, 2},     {"A CR LF B", LE_CRLF, 3}, {"A CR B", LE_CR, 3},     {"A CR", LE_CR, 2},
      {"u0D0A u0A0D B", LE_NONE, 3}, {"u0D00 LF", LE_LF, 2}, {"A ODD", LE_NONE, 2}, {"A CR ODD", LE_CR, 3}, {"", LE_NONE, 0},
  };
  for (TextUnits order : kOrders) {
    for (const Case& c : cases) {
      const std::string text = Utf16(order, c.units);
      for (size_t chunk : {size_t{1}, size_t{3}, size_t{4096}}) {
        auto in = testing::MemoryInput(text, chunk);
        EXPECT_EQ(ScanFirstLineEnd(*in), c.kind) << c.units;
        // The minimum covers a text that ends in an odd byte: A ODD is 2 + 2 + 1 = 5 bytes with
        // its mark, while two whole units after the mark would end at 6.
        EXPECT_EQ(in->position(), std::min(text.size(), 2 + 2 * c.units_read)) << c.units << " chunk " << chunk;
      }
    }
  }
}

TEST(TextUnitsTest, ConversionsWorkOnCodeUnits) {
  struct Case {
    const char* name;
    Bound convert;  // null: the toggle of the pair below, by the first line end
    FormatPair pair;
    const char* source;
    const char* dest;
  };
  const FormatPair kUnix = FormatPair::kDosUnix, kMac = FormatPair::kDosMac;
  // In the layout rows that maintain the layout, a single line end between letters becomes a
  // blank, two in a row stay, one before a TAB stays, and one after a blank just goes. Without
  // maintaining, each line end becomes a blank, so A CR CR B gives two even with cutting on.
  const Case cases[] = {
      {"unix", nullptr, kUnix, "A CR LF B CR LF", "A LF B LF"},
      {"unix", nullptr, kUnix, "A LF B", "A CR LF B"},
      {"mac", nullptr, kMac, "A CR LF B CR LF", "A CR B CR"},
      {"mac", nullptr, kMac, "A CR B", "A CR LF B"},
      // U+0D0A (stored 0A 0D little-endian) and U+0A0D are no line ends.
      {"unix", nullptr, kUnix, "u0D0A u0A0D LF", "u0D0A u0A0D CR LF"},
      {"to lf", To(TargetEnding::kLf), kUnix, "A CR LF B CR C LF", "A LF B LF C LF"},
      {"to crlf", To(TargetEnding::kCrLf), kUnix, "A LF u0D0A B CR", "A CR LF u0D0A B CR LF"},
      // Lone surrogates, a mark inside and the units next to line ends stay.
      {"to cr", To(TargetEnding::kCr), kUnix, "uD800 LF uDC00 CR LF uFEFF u0D0D", "uD800 CR uDC00 CR uFEFF u0D0D"},
      {"to crlf", To(TargetEnding::kCrLf), kUnix, "A LF ODD", "A CR LF ODD"},  // an odd last byte is copied
      {"layout", Layout(LE_CRLF, true, true, false), kUnix, "A CR LF B CR LF CR LF C", "A SP B CR LF CR LF C"},
      {"layout", Layout(LE_CRLF, true, true, false), kUnix, "A CR LF TAB B SP SP SP C", "A CR LF SP B SP C"},
      {"layout keep tabs", Layout(LE_CRLF, true, true, true), kUnix, "A CR LF TAB B", "A CR LF TAB B"},
      {"layout no cut", Layout(LE_LF, true, false, false), kUnix, "A SP SP LF u3042", "A SP SP u3042"},
      {"layout flat", Layout(LE_CR, false, true, false), kUnix, "A CR CR B ODD", "A SP SP B ODD"},
  };
  for (TextUnits order : kOrders) {
    for (const Case& c : cases) {
      const std::string source = Utf16(order, c.source);
      // The toggle's direction comes from the source in its own byte order: with the kUnix pair, a
      // first line end of CR LF leads to LF, and LF leads to CR LF.
      const Bound convert = c.convert ? c.convert : Format(KindOf(source), c.pair);
      // Pieces of 1 and 3 bytes split units between reads, pieces of 2 keep them whole, and the
      // last size exceeds every text here.
      for (size_t chunk : {size_t{1}, size_t{2}, size_t{3}, size_t{1 << 20}}) {
        EXPECT_EQ(Tokens(InUnits(order, convert, source, chunk)), Tokens(Utf16(order, c.dest)))
            << c.name << ": " << c.source << " in chunks of " << chunk;
      }
    }
  }
}

// An ASCII text widened to code units: M is the mark, and each Z the next
// of some units no rule looks at.
std::string Widened(TextUnits order, const std::string& narrow, const std::vector<uint16_t>& foreign) {
  std::string text;
  // Counting starts anew in each call, so source and expected text draw the same foreign units in
  // the same order. This holds only while a conversion keeps every Z and its place among the
  // others.
  size_t next = 0;
  for (char c : narrow) {
    const uint16_t u = c == 'M' ? 0xFEFF : c == 'Z' ? foreign[next++ % foreign.size()] : static_cast<uint8_t>(c);
    text += Unit(order, u);
  }
  return text;
}

TEST(TextUnitsTest, EveryConversionOnUnitsIsItsByteConversionWidened) {
  std::vector<std::pair<std::string, Bound>> conversions;
  for (LineEnding kind : {LE_CRLF, LE_LF, LE_CR, LE_NONE}) {
    const std::string named = LineEndingName(kind);
    conversions.push_back({"unix " + named, Format(kind, FormatPair::kDosUnix)});
    conversions.push_back({"mac " + named, Format(kind, FormatPair::kDosMac)});
    for (int bits = 0; bits < 8; ++bits) {
      conversions.push_back({"layout " + std::to_string(bits) + " " + named,
                             Layout(kind, bits & 1, bits & 2, bits & 4)});
    }
  }
  for (TargetEnding target : {TargetEnding::kLf, TargetEnding::kCrLf, TargetEnding::kCr}) {
    conversions.push_back({"to " + std::to_string(static_cast<int>(target)), To(target)});
  }
  const std::vector<uint16_t> foreign = {0x0D0A, 0x0A0D, 0x200D, 0x0920, 0xD800, 0xFFFE, 0x0D20, 0x4E00};
  static const char kAlphabet[] = {'a', 'b', 'Z', ' ', '\t', '\r', '\n', '\r', '\n'};
  std::mt19937 rng(1616);
  for (int round = 0; round < 200; ++round) {
    std::string narrow;
    for (int n = static_cast<int>(rng() % 40); n > 0; --n) narrow += kAlphabet[rng() % sizeof kAlphabet];
    const TextUnits order = kOrders[round % 2];
    const size_t chunk = std::vector<size_t>{1, 3, 7, 1 << 20}[rng() % 4];
    for (const auto& [name, convert] : conversions) {
      const std::string bytes = testing::RunOver(convert, "M" + narrow).bytes;
      const std::string got = InUnits(order, convert, Widened(order, "M" + narrow, foreign), chunk);
      const std::string expected = Widened(order, bytes, foreign);
      ASSERT_EQ(Tokens(got), Tokens(expected)) << name << ": " << Tokens(narrow) << " chunks of " << chunk;
    }
  }
}

TEST(TextUnitsTest, FailuresOfTheFileStreamsAreReported) {
  const std::string text = Utf16(TextUnits::kUtf16Le, "A CR LF B CR LF C D E F");
  for (size_t limit : {size_t{0}, size_t{3}, size_t{9}}) {
    {  // reading fails
      auto shared = std::make_shared<testing::MemoryFile::Shared>();
      shared->data = text;
      InputStream in(std::make_unique<testing::MemoryFile>(shared, 2, testing::Faults{.limit = limit}));
      auto sink = std::make_shared<testing::MemoryFile::Shared>();
      auto out = testing::MemoryOutput(sink);
      const ConversionResult result =
          ConvertInUnits(TextUnits::kUtf16Le, in, *out, [](InputStream& i, OutputStream& o) {
            return ConvertToEnding(TargetEnding::kLf, i, o);
          });
      EXPECT_EQ(result.fault, IoFault::kRead) << limit;
      EXPECT_EQ(result.error, EIO);
    }
    {  // writing fails: a full disk
      auto in = testing::MemoryInput(text, 2);
      auto sink = std::make_shared<testing::MemoryFile::Shared>();
      OutputStream out(std::make_unique<testing::MemoryFile>(sink, 2, testing::Faults{.limit = limit, .error = ENOSPC}));
      const ConversionResult result =
          ConvertInUnits(TextUnits::kUtf16Le, *in, out, [](InputStream& i, OutputStream& o) {
            return ConvertToEnding(TargetEnding::kLf, i, o);
          });
      EXPECT_EQ(result.fault, IoFault::kWrite) << limit;
      EXPECT_EQ(result.error, ENOSPC);
    }
  }
}

}  // namespace
}  // namespace varnel
