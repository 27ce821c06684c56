// The fast engine against the plain byte-at-a-time reading of the rules,
// over generated inputs, every option combination and every kind.

#include <random>

#include <gtest/gtest.h>

#include "engine/detection.h"
#include "engine/engine_test_util.h"
#include "engine/every_scan_kernel.h"
#include "engine/format_conversion.h"
#include "engine/layout_conversion.h"
#include "testing/reference_conversions.h"

namespace varnel {
namespace {

using testing::RecordingUi;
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
  RecordingUi ui;
  return testing::RunOver(convert, source, ui, chunk).bytes;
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
                                     [kind, pair](ConversionUi& ui, InputStream& in, OutputStream& out) {
                                       return ConvertFormat(kind, pair, ui, in, out);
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
                                     [kind, &options](ConversionUi& ui, InputStream& in, OutputStream& out) {
                                       return ConvertLayout(kind, options, ui, in, out);
                                     })),
                    Tokens(expected))
              << "layout options " << bits << " " << LineEndingName(kind) << ": " << Tokens(source);
          if (kind == detected) {
            LineEnding found = LE_CRLF;
            ASSERT_EQ(Tokens(Converted(source, Chunk(rng),
                                       [&options, &found](ConversionUi& ui, InputStream& in, OutputStream& out) {
                                         return ConvertLayoutDetecting(options, ui, in, out, &found);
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
            Converted(source, 1 << 20, [kind, pair](ConversionUi& ui, InputStream& in, OutputStream& out) {
              return ConvertFormat(kind, pair, ui, in, out);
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
            Converted(source, 1 << 20, [kind, &options](ConversionUi& ui, InputStream& in, OutputStream& out) {
              return ConvertLayout(kind, options, ui, in, out);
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
    RecordingUi ui;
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
        ConvertFormat(kind, pair, ui, *in, *out);
        const std::string expected =
            mac ? reference::ConvertMac(source, detected) : reference::ConvertUnix(source, detected);
        ASSERT_EQ(Tokens(sink->data), Tokens(expected)) << (mac ? "mac: " : "unix: ") << Tokens(source);
      }
    }
  });
}

}  // namespace
}  // namespace varnel
