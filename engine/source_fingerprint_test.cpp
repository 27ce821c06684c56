// A fingerprint is the same however its file is cut into pieces, and any
// byte changed in between changes it; the parts of a parallel run add up to
// one reading of the file, unless the file was written meanwhile.

#include "engine/source_fingerprint.h"

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "engine/format_conversion.h"
#include "engine/parallel_conversion.h"
#include "testing/parallel_test_support.h"

namespace varnel {
namespace {

using testing::MemoryDestination;
using testing::MemorySource;

std::span<const uint8_t> Span(const std::string& s, size_t from = 0, size_t n = std::string::npos) {
  n = std::min(n, s.size() - from);
  return {reinterpret_cast<const uint8_t*>(s.data()) + from, n};
}

TEST(SourceFingerprintTest, PiecesAddUpAndEveryChangeShows) {
  std::mt19937 rng(39);
  std::string text(10000, '\0');
  for (char& c : text) c = static_cast<char>(rng());
  const uint64_t seed = FingerprintSeed();
  const uint64_t whole = FingerprintShare(Span(text), 0, seed);
  for (int round = 0; round < 50; ++round) {
    uint64_t sum = 0;
    for (size_t at = 0; at < text.size();) {
      const size_t n = 1 + rng() % 700;
      sum += FingerprintShare(Span(text, at, n), at, seed);
      at += n;
    }
    EXPECT_EQ(sum, whole) << round;
  }
  MemorySource source(text);
  EXPECT_EQ(FingerprintOfSource(source, text.size(), seed), whole);
  // One byte changed anywhere, by any amount; two bytes swapped.
  for (size_t at : {size_t{0}, size_t{7}, size_t{8}, size_t{4321}, text.size() - 1}) {
    for (int delta : {1, 128, 255}) {
      std::string changed = text;
      changed[at] = static_cast<char>(changed[at] + delta);
      EXPECT_NE(FingerprintShare(Span(changed), 0, seed), whole) << at << " " << delta;
    }
  }
  std::string before = text;
  before[100] = 'a';
  before[5000] = 'b';
  std::string swapped = before;
  std::swap(swapped[100], swapped[5000]);
  EXPECT_NE(FingerprintShare(Span(swapped), 0, seed), FingerprintShare(Span(before), 0, seed));
}

TEST(SourceFingerprintTest, TheParallelPartsPrintWhatTheyRead) {
  std::string text;
  while (text.size() < 64 * 1024) text += "one line\r\nand another\r\n";
  const uint64_t seed = 12345;
  ParallelSettings settings;
  settings.jobs = 4;
  settings.part_size = 1000;
  settings.write_alignment = 64;
  settings.fingerprint = true;
  settings.fingerprint_seed = seed;
  auto convert = [](InputStream& in, OutputStream& out) {
    return ConvertFormat(LE_CRLF, FormatPair::kDosUnix, in, out);
  };
  {
    MemorySource source(text);
    MemoryDestination dest;
    const ParallelOutcome outcome = ConvertInParallel(source, text.size(), dest, CutRule::kAfterNonCr, convert, settings);
    ASSERT_TRUE(outcome.result.ok());
    EXPECT_EQ(outcome.fingerprint, FingerprintShare(Span(text), 0, seed));
  }
  // Written anew in place meanwhile, the same length and the same places to
  // cut: the parts join, but their bytes are no longer the file's.
  MemorySource source(text);
  source.rewritten = text;
  for (size_t at = 0; at < text.size(); at += 1000) source.rewritten[at + 1] = 'N';
  source.rewrite_after = 20;
  MemoryDestination dest;
  const ParallelOutcome outcome = ConvertInParallel(source, text.size(), dest, CutRule::kAfterNonCr, convert, settings);
  ASSERT_TRUE(outcome.result.ok());
  EXPECT_EQ(outcome.read, text.size());
  EXPECT_NE(outcome.fingerprint, FingerprintOfSource(source, text.size(), seed));
}

}  // namespace
}  // namespace varnel
