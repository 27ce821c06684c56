// Conversion to one kind of line end: a table of kinds and mixed sources,
// and the fast engine against a byte-at-a-time reading of the rule over
// generated inputs cut at every block edge.

#include "engine/line_end_target.h"

#include <algorithm>
#include <cerrno>
#include <random>

#include <gtest/gtest.h>

#include "engine/parallel_conversion.h"
#include "testing/every_scan_kernel.h"
#include "testing/memory_run.h"
#include "testing/parallel_test_support.h"
#include "testing/reference_conversions.h"

namespace varnel {
namespace {

using testing::Bytes;
using testing::Tokens;

constexpr TargetEnding kTargets[] = {TargetEnding::kLf, TargetEnding::kCrLf, TargetEnding::kCr};

const char* TargetName(TargetEnding t) {
  return t == TargetEnding::kLf ? "lf" : t == TargetEnding::kCrLf ? "crlf" : "cr";
}

// The rule one byte at a time: a CR with an LF after it is one line end, a
// CR with anything else after it is one, an LF alone is one.
std::string Reference(const std::string& s, TargetEnding target) {
  return reference::AllLineEndsAs(s, target == TargetEnding::kLf     ? "\n"
                                     : target == TargetEnding::kCrLf ? "\r\n"
                                                                     : "\r");
}

auto To(TargetEnding target) {
  return [target](InputStream& in, OutputStream& out) { return ConvertToEnding(target, in, out); };
}

TEST(LineEndTargetTest, EveryKindAndMixtureBecomesTheTargetAndStaysSo) {
  struct Case {
    const char* source;
    const char* lf;
    const char* crlf;
    const char* cr;
  };
  const Case cases[] = {
      {"", "", "", ""},
      {"a b", "a b", "a b", "a b"},
      {"a CR LF b CR LF", "a LF b LF", "a CR LF b CR LF", "a CR b CR"},
      {"a LF b LF", "a LF b LF", "a CR LF b CR LF", "a CR b CR"},
      {"a CR b CR", "a LF b LF", "a CR LF b CR LF", "a CR b CR"},
      // Mixed: each line end on its own, none doubled, no byte lost.
      {"a CR LF b LF c CR d", "a LF b LF c LF d", "a CR LF b CR LF c CR LF d", "a CR b CR c CR d"},
      {"A CR LF B CR C LF", "A LF B LF C LF", "A CR LF B CR LF C CR LF", "A CR B CR C CR"},
      {"LF CR", "LF LF", "CR LF CR LF", "CR CR"},
      {"CR CR LF LF", "LF LF LF", "CR LF CR LF CR LF", "CR CR CR"},
      {"LF CR LF CR", "LF LF LF", "CR LF CR LF CR LF", "CR CR CR"},
      {"CR", "LF", "CR LF", "CR"},
      {"x CR NUL CR FF", "x LF NUL LF FF", "x CR LF NUL CR LF FF", "x CR NUL CR FF"},
  };
  for (const Case& c : cases) {
    const char* expected[] = {c.lf, c.crlf, c.cr};
    for (int t = 0; t < 3; ++t) {
      for (size_t chunk : {size_t{1}, size_t{2}, size_t{3}, size_t{1} << 20}) {
        auto once = testing::RunOver(To(kTargets[t]), Bytes(c.source), chunk);
        EXPECT_TRUE(once.result.ok());
        EXPECT_EQ(Tokens(once.bytes), Tokens(Bytes(expected[t])))
            << TargetName(kTargets[t]) << " of " << c.source << " chunk " << chunk;
        auto twice = testing::RunOver(To(kTargets[t]), once.bytes, chunk);
        EXPECT_EQ(Tokens(twice.bytes), Tokens(once.bytes)) << TargetName(kTargets[t]) << " again of " << c.source;
      }
    }
  }
}

// Mostly the bytes that matter, with long runs so that pieces cross the
// scanner's chunks and the stream's blocks.
std::string Generate(std::mt19937& rng) {
  static const char kAlphabet[] = {'a', 'b', '\r', '\n', '\r', '\n', '\0', '\xFF', ' '};
  std::uniform_int_distribution<int> length(0, rng() % 8 == 0 ? 600 : 40);
  std::string s;
  for (int n = length(rng); n > 0; --n) {
    const char c = kAlphabet[rng() % sizeof kAlphabet];
    s.append(rng() % 6 == 0 ? rng() % 40 + 1 : 1, c);
  }
  return s;
}

// Every version of the byte loops, and what each run says of its change.
TEST(LineEndTargetTest, MatchesTheByteAtATimeReading) {
  testing::UnderEveryScanKernel([] {
    std::mt19937 rng(20261224);
    const size_t chunks[] = {1, 2, 3, 7, 16, 17, 1 << 20};
    for (int round = 0; round < 5000; ++round) {
      const std::string source = Generate(rng);
      for (TargetEnding target : kTargets) {
        const size_t chunk = chunks[rng() % 7];
        bool changed = false;
        const std::string out = testing::RunOver(
                                    [target, &changed](InputStream& in, OutputStream& out) {
                                      return ConvertToEnding(target, in, out, &changed);
                                    },
                                    source, chunk)
                                    .bytes;
        const std::string expected = Reference(source, target);
        ASSERT_EQ(Tokens(out), Tokens(expected)) << TargetName(target) << " chunk " << chunk << ": " << Tokens(source);
        ASSERT_EQ(changed, expected != source) << TargetName(target) << ": " << Tokens(source);
      }
    }
  });
}

// A CR LF pair, a lone CR and a lone LF right at the edge of a stream
// block, and in a text longer than one block.
TEST(LineEndTargetTest, LineEndsAtTheEdgeOfAStreamBlock) {
  testing::UnderEveryScanKernel([] {
    for (const char* edge : {"\r\n", "\rx", "\n\r", "\r\r\n"}) {
      std::string source(kStreamBlockSize - 1, 'a');
      source += edge;
      source += std::string(100, 'b') + "\r\n";
      source += source;  // a second edge at twice the block size, off by some bytes
      for (TargetEnding target : kTargets) {
        const std::string out = testing::RunOver(To(target), source, kStreamBlockSize).bytes;
        ASSERT_TRUE(out == Reference(source, target)) << TargetName(target) << " edge " << Tokens(edge);
      }
    }
  });
}

// Parts cut anywhere but right after a CR and converted each on its own
// put together give the one run's output: what lets one large file use
// every core.
TEST(LineEndTargetTest, PartsCutAfterANonCrGiveTheWholeRunsOutput) {
  std::mt19937 rng(24122026);
  for (int round = 0; round < 300; ++round) {
    std::string text;
    while (text.size() < 3000) text += Generate(rng);
    for (TargetEnding target : kTargets) {
      ParallelSettings settings;
      settings.jobs = 1 + static_cast<int>(rng() % 4);
      settings.starts = {0};
      for (int i = 0; i < 20; ++i) settings.starts.push_back(rng() % text.size());
      std::sort(settings.starts.begin(), settings.starts.end());
      testing::MemorySource source(text);
      testing::MemoryDestination dest;
      const ParallelOutcome outcome = ConvertInParallel(
          source, text.size(), dest, CutRule::kAfterNonCr,
          [target](InputStream& in, OutputStream& out) { return ConvertToEnding(target, in, out); }, settings);
      ASSERT_TRUE(outcome.result.ok());
      ASSERT_EQ(Tokens(dest.data()), Tokens(Reference(text, target))) << TargetName(target) << ": " << Tokens(text);
    }
  }
}

// Random meant starts, some of them inside the head that decides binary.
ParallelSettings RandomParts(std::mt19937& rng, size_t size) {
  ParallelSettings settings;
  settings.jobs = 1 + static_cast<int>(rng() % 4);
  settings.starts = {0};
  for (int i = 0; i < 12; ++i) settings.starts.push_back(rng() % (i < 4 ? 9000 : size));
  std::sort(settings.starts.begin(), settings.starts.end());
  return settings;
}

ParallelOutcome ToInParallel(TargetEnding target, const std::string& text, const ParallelSettings& settings,
                             testing::MemoryDestination& dest) {
  testing::MemorySource source(text);
  return ConvertInParallel(
      source, text.size(), dest, CutRule::kAfterNonCr,
      [target](InputStream& in, OutputStream& out, bool* changed) { return ConvertToEnding(target, in, out, changed); },
      settings);
}

// The parts themselves find that a text is binary, wherever the cuts fall,
// and stop before the destination is finished.
TEST(LineEndTargetTest, PartsFindANulInTheHeadAndStop) {
  std::mt19937 rng(8000);
  struct Case {
    size_t nul;  // where the one NUL stands; npos for none
    bool binary;
  };
  const Case cases[] = {
      {0, true}, {1, true}, {4095, true}, {7999, true}, {8000, false}, {20000, false}, {std::string::npos, false}};
  for (const Case& c : cases) {
    for (int round = 0; round < 20; ++round) {
      std::string text;
      while (text.size() < 30000) text += "line\r\n";
      if (c.nul != std::string::npos) text[c.nul] = '\0';
      const ParallelSettings settings = RandomParts(rng, text.size());
      for (bool guard : {true, false}) {
        ParallelSettings guarded = settings;
        guarded.binary_guard = guard;
        testing::MemoryDestination dest;
        const ParallelOutcome outcome = ToInParallel(TargetEnding::kLf, text, guarded, dest);
        const bool binary = guard && c.binary;
        ASSERT_EQ(outcome.binary, binary) << "NUL at " << c.nul << " guard " << guard;
        ASSERT_TRUE(outcome.result.ok()) << "NUL at " << c.nul;
        ASSERT_EQ(dest.finished(), !binary) << "NUL at " << c.nul;
        if (!binary) {
          ASSERT_TRUE(dest.data() == Reference(text, TargetEnding::kLf)) << "NUL at " << c.nul;
        }
      }
    }
  }
}

// A text already all target comes out unchanged and says so, however it
// is cut; one line end of another kind anywhere, or a CR last, is a change.
TEST(LineEndTargetTest, PartsTellWhetherTheTextChanged) {
  std::mt19937 rng(2212);
  const char* ends[] = {"\n", "\r\n", "\r"};
  for (int t = 0; t < 3; ++t) {
    std::string clean;
    while (clean.size() < 30000) clean += std::string(rng() % 90, 'w') + ends[t];
    for (int round = 0; round < 30; ++round) {
      std::string text = clean;
      const bool spoil = round % 3 != 0;
      if (spoil) {
        // Another kind of line end at a place drawn anew, or a lone one last.
        const size_t at = rng() % text.size();
        const std::string other = ends[(t + 1 + rng() % 2) % 3];
        text.insert(at, other);
        if (round % 5 == 0) text = clean + (t == 0 ? "\r" : t == 1 ? "\n" : "\n");
      }
      const std::string expected = Reference(text, kTargets[t]);
      testing::MemoryDestination dest;
      const ParallelOutcome outcome = ToInParallel(kTargets[t], text, RandomParts(rng, text.size()), dest);
      ASSERT_TRUE(outcome.result.ok());
      ASSERT_TRUE(dest.data() == expected) << TargetName(kTargets[t]);
      ASSERT_EQ(outcome.changed, expected != text) << TargetName(kTargets[t]) << " round " << round;
      ASSERT_EQ(outcome.changed, spoil) << TargetName(kTargets[t]) << " round " << round;
    }
  }
}

TEST(LineEndTargetTest, ReportsFailures) {
  for (int t = 0; t < 3; ++t) {
    auto text = std::make_shared<testing::MemoryFile::Shared>();
    text->data = std::string(1000, 'a') + "\r\n";
    auto sink = std::make_shared<testing::MemoryFile::Shared>();
    InputStream in(std::make_unique<testing::MemoryFile>(text, 64, testing::Faults{.limit = 100, .error = EIO}));
    OutputStream out(std::make_unique<testing::MemoryFile>(sink, 64));
    ConversionResult r = ConvertToEnding(kTargets[t], in, out);
    EXPECT_EQ(r.fault, IoFault::kRead);
    EXPECT_EQ(r.error, EIO);
    EXPECT_FALSE(in.is_open());
    EXPECT_FALSE(out.is_open());
    EXPECT_EQ(sink->data, std::string(100, 'a'));

    text->read_at = 0;
    InputStream in2(std::make_unique<testing::MemoryFile>(text, 64));
    OutputStream out2(std::make_unique<testing::MemoryFile>(sink, 64, testing::Faults{.limit = 10, .error = ENOSPC}));
    r = ConvertToEnding(kTargets[t], in2, out2);
    EXPECT_EQ(r.fault, IoFault::kWrite);
    EXPECT_EQ(r.error, ENOSPC);
  }
}

}  // namespace
}  // namespace varnel
