// Counting line ends: the edge cases by table, and the counter against a
// byte-at-a-time reading over generated inputs fed in pieces of every size.

#include "engine/line_end_counts.h"

#include <random>

#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace varnel {
namespace {

using testing::Bytes;
using testing::Tokens;

LineEndCounts Reference(const std::string& s) {
  LineEndCounts c;
  auto note = [&c](LineEnding kind) {
    if (c.first == LE_NONE) c.first = kind;
  };
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\0' && i < 8000) c.binary = true;
    if (s[i] == '\n') {
      ++c.lf;
      note(LE_LF);
    } else if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
      ++c.crlf;
      note(LE_CRLF);
      ++i;
    } else if (s[i] == '\r') {
      ++c.cr;
      note(LE_CR);
    }
  }
  c.final_line_end = s.empty() || s.back() == '\r' || s.back() == '\n';
  if (s.rfind("\xEF\xBB\xBF", 0) == 0) c.bom = Bom::kUtf8;
  else if (s.rfind("\xFF\xFE", 0) == 0) c.bom = Bom::kUtf16Le;
  else if (s.rfind("\xFE\xFF", 0) == 0) c.bom = Bom::kUtf16Be;
  c.bytes = s.size();
  return c;
}

std::string Show(const LineEndCounts& c) {
  return "crlf " + std::to_string(c.crlf) + " lf " + std::to_string(c.lf) + " cr " + std::to_string(c.cr) + " first " +
         LineEndingName(c.first) + (c.mixed() ? " mixed" : "") + (c.final_line_end ? "" : " no-final") +
         (c.binary ? " binary" : "") + " bom " + (BomName(c.bom) ? BomName(c.bom) : "none") + " bytes " +
         std::to_string(c.bytes);
}

// Feeds s to a counter in pieces of `piece` bytes.
LineEndCounts CountInPieces(const std::string& s, size_t piece) {
  LineEndCounter counter;
  for (size_t at = 0; at < s.size(); at += piece) {
    const size_t n = std::min(piece, s.size() - at);
    counter.Add({reinterpret_cast<const uint8_t*>(s.data()) + at, n});
  }
  return counter.Finish();
}

TEST(LineEndCountsTest, CountsKindsFirstFinalAndBom) {
  struct Case {
    const char* tokens;
    const char* expected;
  };
  const Case cases[] = {
      {"", "crlf 0 lf 0 cr 0 first none bom none bytes 0"},
      {"abc", "crlf 0 lf 0 cr 0 first none no-final bom none bytes 3"},
      {"a CR LF b CR LF", "crlf 2 lf 0 cr 0 first CRLF bom none bytes 6"},
      {"a LF b CR LF c", "crlf 1 lf 1 cr 0 first LF mixed no-final bom none bytes 6"},
      {"A CR LF B CR C LF", "crlf 1 lf 1 cr 1 first CRLF mixed bom none bytes 7"},
      {"CR CR LF", "crlf 1 lf 0 cr 1 first CR mixed bom none bytes 3"},
      {"x CR", "crlf 0 lf 0 cr 1 first CR bom none bytes 2"},
      {"LF CR", "crlf 0 lf 1 cr 1 first LF mixed bom none bytes 2"},
      {"\xEF\xBB\xBF a LF", "crlf 0 lf 1 cr 0 first LF bom UTF-8 bytes 5"},
      {"\xEF\xBB", "crlf 0 lf 0 cr 0 first none no-final bom none bytes 2"},
      {"FF \xFE a NUL LF NUL", "crlf 0 lf 1 cr 0 first LF no-final binary bom UTF-16 LE bytes 6"},
      {"\xFE\xFF NUL a NUL CR", "crlf 0 lf 0 cr 1 first CR binary bom UTF-16 BE bytes 6"},
  };
  for (const Case& c : cases) {
    for (size_t piece : {size_t{1}, size_t{2}, size_t{1000}}) {
      EXPECT_EQ(Show(CountInPieces(Bytes(c.tokens), piece)), c.expected) << c.tokens << " in pieces of " << piece;
    }
  }
}

TEST(LineEndCountsTest, ANulIsBinaryOnlyWithinTheFirst8000Bytes) {
  for (size_t at : {size_t{0}, size_t{7999}, size_t{8000}, size_t{8001}}) {
    std::string s(9000, 'a');
    s[at] = '\0';
    for (size_t piece : {size_t{1}, size_t{7999}, size_t{8000}, size_t{4096}, size_t{1 << 20}}) {
      EXPECT_EQ(CountInPieces(s, piece).binary, at < 8000) << "NUL at " << at << ", pieces of " << piece;
    }
    EXPECT_EQ(LooksBinary({reinterpret_cast<const uint8_t*>(s.data()), s.size()}), at < 8000) << at;
  }
}

TEST(LineEndCountsTest, MatchesTheByteAtATimeReading) {
  std::mt19937 rng(1224);
  static const char kAlphabet[] = {'a', '\r', '\n', '\r', '\n', '\0', '\xEF', '\xBB', '\xBF', '\xFE', '\xFF'};
  for (int round = 0; round < 5000; ++round) {
    std::string s;
    for (int n = static_cast<int>(rng() % (round % 10 == 0 ? 9000 : 40)); n > 0; --n) {
      s += kAlphabet[rng() % sizeof kAlphabet];
    }
    const size_t pieces[] = {1, 2, 3, 16, 17, 7999, 1 << 20};
    const size_t piece = pieces[rng() % 7];
    ASSERT_EQ(Show(CountInPieces(s, piece)), Show(Reference(s))) << "pieces of " << piece << ": " << Tokens(s);
  }
}

TEST(LineEndCountsTest, CountsAStreamAcrossItsBlocks) {
  std::string s(kStreamBlockSize - 1, 'a');
  s += "\r\n";  // the pair split by the block edge
  s += std::string(10, 'b') + "\r";
  auto in = testing::MemoryInput(s);
  EXPECT_EQ(Show(CountLineEnds(*in)), Show(Reference(s)));
  EXPECT_FALSE(in->failed());
}

}  // namespace
}  // namespace varnel
