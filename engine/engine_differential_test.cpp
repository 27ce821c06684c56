// The fast engine against the plain byte-at-a-time reading of the rules,
// over generated inputs, every option combination and every kind.

#include <random>

#include <gtest/gtest.h>

#include "engine/conversion_settings.h"
#include "engine/detection.h"
#include "engine/engine_test_util.h"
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

TEST(EngineDifferentialTest, MatchesTheReadingOfTheRules) {
  std::mt19937 rng(20261222);
  RecordingUi ui;
  for (int round = 0; round < 4000; ++round) {
    const std::string source = Generate(rng);
    const LineEnding detected = reference::Detect(source);
    {
      auto in = testing::MemoryInput(source, Chunk(rng));
      ASSERT_EQ(ScanFirstLineEnd(*in), detected) << Tokens(source);
    }
    for (LineEnding kind : kKinds) {
      State.DetectedEnding = kind;
      ASSERT_EQ(Tokens(testing::RunOver(ConvertUnix, source, ui, Chunk(rng)).bytes),
                Tokens(reference::ConvertUnix(source, kind)))
          << "unix " << LineEndingName(kind) << ": " << Tokens(source);
      ASSERT_EQ(Tokens(testing::RunOver(ConvertMac, source, ui, Chunk(rng)).bytes),
                Tokens(reference::ConvertMac(source, kind)))
          << "mac " << LineEndingName(kind) << ": " << Tokens(source);
      for (int bits = 0; bits < 8; ++bits) {
        Options.MaintainLayout = bits & 1;
        Options.CutMultipleBlanks = (bits >> 1) & 1;
        Options.KeepTabs = (bits >> 2) & 1;
        State.DetectedEnding = kind;
        ASSERT_EQ(Tokens(testing::RunOver(ConvertLayout, source, ui, Chunk(rng)).bytes),
                  Tokens(reference::ConvertLayout(source, Options, kind)))
            << "layout options " << bits << " " << LineEndingName(kind) << ": " << Tokens(source);
        if (kind == detected) {
          ASSERT_EQ(Tokens(testing::RunOver(ConvertLayoutDetecting, source, ui, Chunk(rng)).bytes),
                    Tokens(reference::ConvertLayout(source, Options, kind)))
              << "detecting layout options " << bits << ": " << Tokens(source);
        }
      }
    }
  }
  Options = ConversionOptions{};
}

// A source read only once: the head copied as it stands, then the engine
// from the first line end on, gives what detection and a second read give.
TEST(EngineDifferentialTest, OnePassFormatConversionMatchesTwoPasses) {
  std::mt19937 rng(7);
  RecordingUi ui;
  for (int round = 0; round < 2000; ++round) {
    const std::string source = Generate(rng);
    const LineEnding detected = reference::Detect(source);
    for (bool mac : {false, true}) {
      auto in = testing::MemoryInput(source, Chunk(rng));
      auto sink = std::make_shared<testing::MemoryFile::Shared>();
      auto out = testing::MemoryOutput(sink, Chunk(rng));
      State.DetectedEnding = CopyToFirstLineEnd(*in, *out);
      ASSERT_EQ(State.DetectedEnding, detected);
      (mac ? ConvertMac : ConvertUnix)(ui, *in, *out);
      const std::string expected =
          mac ? reference::ConvertMac(source, detected) : reference::ConvertUnix(source, detected);
      ASSERT_EQ(Tokens(sink->data), Tokens(expected)) << (mac ? "mac: " : "unix: ") << Tokens(source);
    }
  }
}

}  // namespace
}  // namespace varnel
