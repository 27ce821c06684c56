// The fast engine against the plain byte-at-a-time reading of the rules,
// over generated inputs, every option combination and every kind.

#include <random>

#include <gtest/gtest.h>

#include "engine/detection.h"
#include "engine/format_conversion.h"
#include "engine/layout_conversion.h"
#include "engine/line_end_target.h"
#include "testing/every_scan_kernel.h"
#include "testing/memory_run.h"
#include "testing/reference_conversions.h"

namespace varnel {
namespace {

using testing::Tokens;

constexpr LineEnding kKinds[] = {LE_CRLF, LE_LF, LE_CR, LE_NONE};

// Texts made mostly of the bytes that matter, with runs long enough to
// cross the scanner's chunks and the streams' blocks.
std::string Generate(std::mt19937& rng) {
  static const char kAlphabet[] = {'a', 'b', ' ', ' ', '\t', '\r', '\n', '\r', '\n', '\xFF', '\0', 'Z'};
  std::uniform_int_distribution<int> length(0, rng() % 8 == 0 ? 400 : 40);
  std::uniform_int_distribution<int> pick(0, sizeof kAlphabet - 1);
  std::string s;
  for (int n = length(rng); n > 0; --n) {
    char c = kAlphabet[pick(rng)];
    int repeat = rng() % 6 == 0 ? static_cast<int>(rng() % 20) + 1 : 1;
    s.append(repeat, c);
  }
  return s;
}

size_t Chunk(std::mt19937& rng) {
  const size_t sizes[] = {1, 2, 3, 7, 16, 17, 1 << 20};
  return sizes[rng() % 7];
}

// Runs one conversion over source in memory, the streams moving chunk bytes
// a call, and returns what it wrote.
template <typename Convert>
std::string Converted(const std::string& source, size_t chunk, Convert convert) {
  return testing::RunOver(convert, source, chunk).bytes;
}

TEST(EngineDifferentialTest, MatchesTheReadingOfTheRules) {
  testing::UnderEveryScanKernel([&] {
    std::mt19937 rng(20261222);
    for (int round = 0; round < 4000; ++round) {
      const std::string source = Generate(rng);
      const LineEnding detected = reference::Detect(source);
      {
        auto in = testing::MemoryInput(source, Chunk(rng));
        ASSERT_EQ(ScanFirstLineEnd(*in), detected) << Tokens(source);
      }
      for (LineEnding kind : kKinds) {
        for (FormatPair pair : {FormatPair::kDosUnix, FormatPair::kDosMac}) {
          const bool unix = pair == FormatPair::kDosUnix;
          ASSERT_EQ(Tokens(Converted(source, Chunk(rng),
                                     [kind, pair](InputStream& in, OutputStream& out) {
                                       return ConvertFormat(kind, pair, in, out);
                                     })),
                    Tokens(unix ? reference::ConvertUnix(source, kind) : reference::ConvertMac(source, kind)))
              << (unix ? "unix " : "mac ") << LineEndingName(kind) << ": " << Tokens(source);
        }
        for (int bits = 0; bits < 8; ++bits) {
          ConversionOptions options;
          options.MaintainLayout = bits & 1;
          options.CutMultipleBlanks = (bits >> 1) & 1;
          options.KeepTabs = (bits >> 2) & 1;
          const std::string expected = reference::ConvertLayout(source, options, kind);
          ASSERT_EQ(Tokens(Converted(source, Chunk(rng),
                                     [kind, &options](InputStream& in, OutputStream& out) {
                                       return ConvertLayout(kind, options, in, out);
                                     })),
                    Tokens(expected))
              << "layout options " << bits << " " << LineEndingName(kind) << ": " << Tokens(source);
          if (kind == detected) {
            LineEnding found = LE_CRLF;
            ASSERT_EQ(Tokens(Converted(source, Chunk(rng),
                                       [&options, &found](InputStream& in, OutputStream& out) {
                                         return ConvertLayoutDetecting(options, in, out, &found);
                                       })),
                      Tokens(expected))
                << "detecting layout options " << bits << ": " << Tokens(source);
            ASSERT_EQ(found, detected) << Tokens(source);
          }
        }
      }
    }
  });
}

// The streams hand out blocks, and the format conversions cut each block
// into pieces: a CR as the last byte of either, followed by an LF, another
// CR or an ordinary byte, must convert as it does anywhere else. A CR
// stands before every 4 KiB edge of a text three blocks long, and each kind
// of byte after it meets each kind of edge.
TEST(EngineDifferentialTest, LineEndsAcrossBlockAndPieceEdges) {
  testing::UnderEveryScanKernel([&] {
    std::string source(3 * kStreamBlockSize + 100, 'x');
    const char kAfter[] = {'\n', 'y', '\r'};
    for (size_t edge = 4096; edge < source.size(); edge += 4096) {
      source[edge - 1] = '\r';
      source[edge] = kAfter[edge / 4096 % 3];
    }
    source[3] = '\r';
    source[4] = '\n';  // a DOS text
    for (LineEnding kind : {LE_CRLF, LE_LF, LE_CR}) {
      for (FormatPair pair : {FormatPair::kDosUnix, FormatPair::kDosMac}) {
        const bool unix = pair == FormatPair::kDosUnix;
        const std::string got =
            Converted(source, 1 << 20, [kind, pair](InputStream& in, OutputStream& out) {
              return ConvertFormat(kind, pair, in, out);
            });
        EXPECT_TRUE(got == (unix ? reference::ConvertUnix(source, kind) : reference::ConvertMac(source, kind)))
            << (unix ? "unix " : "mac ") << LineEndingName(kind);
      }
      for (const char* mck : {"MCk", "mCk", "mcK"}) {
        ConversionOptions options;
        options.MaintainLayout = mck[0] == 'M';
        options.CutMultipleBlanks = mck[1] == 'C';
        options.KeepTabs = mck[2] == 'K';
        const std::string got =
            Converted(source, 1 << 20, [kind, &options](InputStream& in, OutputStream& out) {
              return ConvertLayout(kind, options, in, out);
            });
        EXPECT_TRUE(got == reference::ConvertLayout(source, options, kind))
            << "layout " << mck << " " << LineEndingName(kind);
      }
    }
  });
}

// A source read only once: the head copied as it stands, then the engine
// from the first line end on, gives what detection and a second read give.
TEST(EngineDifferentialTest, OnePassFormatConversionMatchesTwoPasses) {
  testing::UnderEveryScanKernel([&] {
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; ++round) {
      const std::string source = Generate(rng);
      const LineEnding detected = reference::Detect(source);
      for (FormatPair pair : {FormatPair::kDosUnix, FormatPair::kDosMac}) {
        const bool mac = pair == FormatPair::kDosMac;
        auto in = testing::MemoryInput(source, Chunk(rng));
        auto sink = std::make_shared<testing::MemoryFile::Shared>();
        auto out = testing::MemoryOutput(sink, Chunk(rng));
        const LineEnding kind = CopyToFirstLineEnd(*in, *out);
        ASSERT_EQ(kind, detected);
        ConvertFormat(kind, pair, *in, *out);
        const std::string expected =
            mac ? reference::ConvertMac(source, detected) : reference::ConvertUnix(source, detected);
        ASSERT_EQ(Tokens(sink->data), Tokens(expected)) << (mac ? "mac: " : "unix: ") << Tokens(source);
      }
    }
  });
}

// The same text in 16-bit code units: each byte widened, the mark M first,
// and each Z the next of some units no rule looks at, whose bytes hold
// those of CR, LF, blank and TAB. With odd, one byte more, alone, last.
std::string Widened(const std::string& narrow, TextUnits order, bool odd = false) {
  static const uint16_t kForeign[] = {0x0D0A, 0x0A0D, 0x200D, 0x0920, 0xD800, 0xFFFE, 0x0D00, 0x0A00, 0x2009, 0x4E00};
  std::string text;
  size_t next = 0;
  for (char c : narrow) {
    const uint16_t u = c == 'M' ? 0xFEFF : c == 'Z' ? kForeign[next++ % std::size(kForeign)] : static_cast<uint8_t>(c);
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    text += order == TextUnits::kUtf16Be ? std::string{hi, lo} : std::string{lo, hi};
  }
  if (odd) text += '\x0D';  // a CR's byte, but no unit
  return text;
}

// Every conversion, run in code units, gives the reading of the rules on
// the narrow text, widened: in both byte orders, with each version of the
// loops, across every block edge the streams can put between a unit's two
// bytes, and with an odd last byte, which is copied as an ordinary unit.
TEST(EngineDifferentialTest, CodeUnitsConvertAsTheirBytesWould) {
  testing::UnderEveryScanKernel([&] {
    std::mt19937 rng(20270103);
    static const char kAlphabet[] = {'a', 'Z', ' ', ' ', '\t', '\r', '\n', '\r', '\n', 'Z', 'b'};
    for (int round = 0; round < 1200; ++round) {
      std::string narrow = "M";
      std::uniform_int_distribution<int> length(0, round % 8 == 0 ? 400 : 60);
      for (int n = length(rng); n > 0; --n) {
        const char c = kAlphabet[rng() % sizeof kAlphabet];
        narrow.append(rng() % 6 == 0 ? rng() % 40 + 1 : 1, c);
      }
      const TextUnits order = round % 2 == 0 ? TextUnits::kUtf16Le : TextUnits::kUtf16Be;
      const bool odd = round % 5 == 0;
      // The odd byte comes out last, as an ordinary unit would: the rules
      // run with a q there, and the q's unit is its byte.
      const std::string ruled = odd ? narrow + "q" : narrow;
      auto widened = [&](std::string expected) {
        if (!odd) return Widened(expected, order);
        EXPECT_EQ(expected.back(), 'q');
        expected.pop_back();
        return Widened(expected, order, true);
      };
      const std::string source = Widened(narrow, order, odd);
      const size_t chunks[] = {1, 3, 17, 1 << 20};
      const size_t chunk = chunks[rng() % 4];
      const LineEnding detected = reference::Detect(ruled);
      for (LineEnding kind : kKinds) {
        for (FormatPair pair : {FormatPair::kDosUnix, FormatPair::kDosMac}) {
          const bool unix = pair == FormatPair::kDosUnix;
          ASSERT_EQ(Tokens(Converted(source, chunk,
                                     [&](InputStream& in, OutputStream& out) {
                                       return ConvertFormat(kind, pair, in, out, order);
                                     })),
                    Tokens(widened(unix ? reference::ConvertUnix(ruled, kind) : reference::ConvertMac(ruled, kind))))
              << (unix ? "unix " : "mac ") << LineEndingName(kind) << ": " << Tokens(ruled);
        }
        for (int bits = 0; bits < 8; ++bits) {
          ConversionOptions options;
          options.MaintainLayout = bits & 1;
          options.CutMultipleBlanks = (bits >> 1) & 1;
          options.KeepTabs = (bits >> 2) & 1;
          const std::string expected = widened(reference::ConvertLayout(ruled, options, kind));
          ASSERT_EQ(Tokens(Converted(source, chunk,
                                     [&](InputStream& in, OutputStream& out) {
                                       return ConvertLayout(kind, options, in, out, order);
                                     })),
                    Tokens(expected))
              << "layout options " << bits << " " << LineEndingName(kind) << ": " << Tokens(ruled);
          if (kind == detected) {
            LineEnding found = LE_CRLF;
            ASSERT_EQ(Tokens(Converted(source, chunk,
                                       [&](InputStream& in, OutputStream& out) {
                                         return ConvertLayoutDetecting(options, in, out, &found, order);
                                       })),
                      Tokens(expected))
                << "detecting layout options " << bits << ": " << Tokens(ruled);
            ASSERT_EQ(found, detected) << Tokens(ruled);
          }
        }
      }
      const std::pair<TargetEnding, const char*> targets[] = {
          {TargetEnding::kLf, "\n"}, {TargetEnding::kCrLf, "\r\n"}, {TargetEnding::kCr, "\r"}};
      for (const auto& [target, end] : targets) {
        const std::string expected = widened(reference::AllLineEndsAs(ruled, end));
        bool changed = false;
        ASSERT_EQ(Tokens(Converted(source, chunk,
                                   [&](InputStream& in, OutputStream& out) {
                                     return ConvertToEnding(target, in, out, &changed, order);
                                   })),
                  Tokens(expected))
            << "to " << end << ": " << Tokens(ruled);
        ASSERT_EQ(changed, expected != source) << "to " << end << ": " << Tokens(ruled);
      }
      // Read once: the head copied, then the toggle from the first line end.
      for (FormatPair pair : {FormatPair::kDosUnix, FormatPair::kDosMac}) {
        const bool mac = pair == FormatPair::kDosMac;
        auto in = testing::MemoryInput(source, chunk);
        auto sink = std::make_shared<testing::MemoryFile::Shared>();
        auto out = testing::MemoryOutput(sink, chunk);
        const LineEnding kind = CopyToFirstLineEnd(*in, *out, order);
        ASSERT_EQ(kind, detected) << Tokens(ruled);
        ConvertFormat(kind, pair, *in, *out, order);
        ASSERT_EQ(Tokens(sink->data),
                  Tokens(widened(mac ? reference::ConvertMac(ruled, detected) : reference::ConvertUnix(ruled, detected))))
            << (mac ? "mac: " : "unix: ") << Tokens(ruled);
      }
    }
  });
}

}  // namespace
}  // namespace varnel
