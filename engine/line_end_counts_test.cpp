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

// The units of s as one character each: after a UTF-16 mark each code unit
// 000D, 000A, 0020, 0009 as that byte and every other unit (and an odd last
// byte) as 'x'; otherwise the bytes themselves.
std::string PlainUnits(const std::string& s) {
  const bool le = s.rfind("\xFF\xFE", 0) == 0, be = s.rfind("\xFE\xFF", 0) == 0;
  if (!le && !be) return s;
  std::string units;
  for (size_t i = 0; i < s.size(); i += 2) {
    if (i + 1 == s.size()) break;  // an odd last byte stands after the text
    const unsigned lo = static_cast<uint8_t>(s[le ? i : i + 1]), hi = static_cast<uint8_t>(s[le ? i + 1 : i]);
    units += hi == 0 && (lo == '\r' || lo == '\n' || lo == ' ' || lo == '\t') ? static_cast<char>(lo) : 'x';
  }
  return units;
}

LineEndCounts Reference(const std::string& s) {
  LineEndCounts c;
  // UTF-32 text is not counted: only its mark, its length and binary.
  const bool le32 = s.rfind(std::string("\xFF\xFE\0\0", 4), 0) == 0;
  if (le32 || s.rfind(std::string("\0\0\xFE\xFF", 4), 0) == 0) {
    c.bom = le32 ? Bom::kUtf32Le : Bom::kUtf32Be;
    c.binary = true;
    c.bytes = s.size();
    return c;
  }
  auto note = [&c](LineEnding kind) {
    if (c.first == LE_NONE) c.first = kind;
  };
  const std::string u = PlainUnits(s);
  const bool utf16 = u.size() != s.size() || s.rfind("\xFF\xFE", 0) == 0 || s.rfind("\xFE\xFF", 0) == 0;
  auto blank = [](char ch) { return ch == ' ' || ch == '\t'; };
  for (size_t i = 0; i < u.size(); ++i) {
    if (u[i] == '\r' || u[i] == '\n') c.blank_ended_lines += i > 0 && blank(u[i - 1]);
    if (u[i] == '\n') {
      ++c.lf;
      note(LE_LF);
    } else if (u[i] == '\r' && i + 1 < u.size() && u[i + 1] == '\n') {
      ++c.crlf;
      note(LE_CRLF);
      ++i;
    } else if (u[i] == '\r') {
      ++c.cr;
      note(LE_CR);
    }
  }
  c.binary = !utf16 && s.substr(0, 8000).find('\0') != std::string::npos;
  c.final_line_end = u.empty() || u.back() == '\r' || u.back() == '\n';
  c.blank_ended_lines += !u.empty() && blank(u.back());
  const size_t solid = u.find_last_not_of(" \t");
  c.final_line_end_past_blanks = solid == std::string::npos || u[solid] == '\r' || u[solid] == '\n';
  // Lines of blanks only between a lone CR and an LF.
  const size_t last_solid = u.find_last_not_of(" \t\r\n");
  for (size_t i = 0; i < u.size(); ++i) {
    size_t from = i;
    while (from > 0 && blank(u[from - 1])) --from;
    if (u[i] != '\n' || from == i || from == 0 || u[from - 1] != '\r') continue;
    ++c.cr_lf_blank_lines;
    c.cr_lf_blank_lines_at_end += last_solid == std::string::npos || i > last_solid;
  }
  if (s.rfind("\xEF\xBB\xBF", 0) == 0) c.bom = Bom::kUtf8;
  else if (s.rfind("\xFF\xFE", 0) == 0) c.bom = Bom::kUtf16Le;
  else if (s.rfind("\xFE\xFF", 0) == 0) c.bom = Bom::kUtf16Be;
  c.bytes = s.size();
  return c;
}

std::string Show(const LineEndCounts& c) {
  return "crlf " + std::to_string(c.crlf) + " lf " + std::to_string(c.lf) + " cr " + std::to_string(c.cr) + " first " +
         LineEndingName(c.first) + (c.mixed() ? " mixed" : "") + (c.final_line_end ? "" : " no-final") +
         (c.final_line_end_past_blanks == c.final_line_end ? "" : " past-blanks-differs") +
         (c.blank_ended_lines ? " blank-ended " + std::to_string(c.blank_ended_lines) : "") +
         (c.cr_lf_blank_lines ? " between-cr-lf " + std::to_string(c.cr_lf_blank_lines) + " at-end " +
                                    std::to_string(c.cr_lf_blank_lines_at_end)
                              : "") +
         (c.binary ? " binary" : "") + " bom " + (BomName(c.bom) ? BomName(c.bom) : "none") + " bytes " +
         std::to_string(c.bytes);
}

// Feeds s to a counter in pieces of `piece` bytes.
LineEndCounts CountInPieces(const std::string& s, size_t piece) {
  // piece must not be zero, or the loop would never advance. An empty s adds nothing and goes
  // straight to Finish.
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
      // After a UTF-16 mark the code units count, not the bytes: U+0D0A is
      // no line end, an odd last byte is no unit, and the NULs are no binary.
      {"FF \xFE a NUL LF NUL", "crlf 0 lf 1 cr 0 first LF bom UTF-16 LE bytes 6"},
      {"\xFE\xFF NUL a NUL CR", "crlf 0 lf 0 cr 1 first CR bom UTF-16 BE bytes 6"},
      {"FF \xFE CR NUL LF NUL SP NUL LF NUL", "crlf 1 lf 1 cr 0 first CRLF mixed blank-ended 1 bom UTF-16 LE bytes 10"},
      {"\xFE\xFF NUL CR NUL LF", "crlf 1 lf 0 cr 0 first CRLF bom UTF-16 BE bytes 6"},
      {"FF \xFE LF CR a LF", "crlf 0 lf 0 cr 0 first none no-final bom UTF-16 LE bytes 6"},
      {"\xFE\xFF CR LF", "crlf 0 lf 0 cr 0 first none no-final bom UTF-16 BE bytes 4"},
      // An odd last byte stands after the text: the text before it ends
      // with its line end.
      {"FF \xFE LF NUL a", "crlf 0 lf 1 cr 0 first LF bom UTF-16 LE bytes 5"},
      {"FF \xFE a NUL SP NUL a", "crlf 0 lf 0 cr 0 first none no-final blank-ended 1 bom UTF-16 LE bytes 7"},
      {"FF \xFE LF NUL TAB NUL",
       "crlf 0 lf 1 cr 0 first LF no-final past-blanks-differs blank-ended 1 bom UTF-16 LE bytes 6"},
      // A UTF-32 mark is no UTF-16 one: the text is binary and not counted.
      {"FF \xFE NUL NUL CR NUL NUL NUL LF NUL NUL NUL", "crlf 0 lf 0 cr 0 first none binary bom UTF-32 LE bytes 12"},
      {"NUL NUL \xFE FF NUL NUL NUL LF", "crlf 0 lf 0 cr 0 first none binary bom UTF-32 BE bytes 8"},
      {"FF \xFE NUL", "crlf 0 lf 0 cr 0 first none no-final bom UTF-16 LE bytes 3"},
      // Blanks: lines that end in them, and the last solid unit.
      {"a SP CR LF b TAB LF c", "crlf 1 lf 1 cr 0 first CRLF mixed no-final blank-ended 2 bom none bytes 8"},
      {"a LF SP TAB", "crlf 0 lf 1 cr 0 first LF no-final past-blanks-differs blank-ended 1 bom none bytes 4"},
      {"SP", "crlf 0 lf 0 cr 0 first none no-final past-blanks-differs blank-ended 1 bom none bytes 1"},
      // Lines of blanks only between a lone CR and an LF, which trimming
      // leaves; at the end, after the last solid unit.
      {"a CR SP LF b CR TAB SP LF CR LF SP LF",
       "crlf 1 lf 3 cr 2 first CR mixed blank-ended 3 between-cr-lf 2 at-end 1 bom none bytes 13"},
      {"a CR SP CR LF SP b LF", "crlf 1 lf 1 cr 1 first CR mixed blank-ended 1 bom none bytes 8"},
      {"FF \xFE CR NUL SP NUL LF NUL",
       "crlf 0 lf 1 cr 1 first CR mixed blank-ended 1 between-cr-lf 1 at-end 1 bom UTF-16 LE bytes 8"},
  };
  for (const Case& c : cases) {
    for (size_t piece : {size_t{1}, size_t{2}, size_t{1000}}) {
      EXPECT_EQ(Show(CountInPieces(Bytes(c.tokens), piece)), c.expected) << c.tokens << " in pieces of " << piece;
    }
  }
}

TEST(LineEndCountsTest, ANulIsBinaryOnlyWithinTheFirst8000Bytes) {
  // 7999 is the last offset that counts and 8000 the first that doesn't. Pieces of 7999 and 8000
  // put a piece edge right before and right after that last offset.
  for (size_t at : {size_t{0}, size_t{7999}, size_t{8000}, size_t{8001}}) {
    std::string s(9000, 'a');
    s[at] = '\0';
    for (size_t piece : {size_t{1}, size_t{7999}, size_t{8000}, size_t{4096}, size_t{1 << 20}}) {
      EXPECT_EQ(CountInPieces(s, piece).binary, at < 8000) << "NUL at " << at << ", pieces of " << piece;
    }
    // The one-call check on the whole buffer must draw the same limit as the counter.
    EXPECT_EQ(LooksBinary({reinterpret_cast<const uint8_t*>(s.data()), s.size()}), at < 8000) << at;
  }
}

TEST(LineEndCountsTest, MatchesTheByteAtATimeReading) {
  // The fixed seed gives the same inputs on each run, so a failure can be repeated.
  std::mt19937 rng(1224);
  static const char kAlphabet[] = {'a', '\r', '\n', '\r', '\n', '\0', '\xEF', '\xBB', '\xBF', '\xFE', '\xFF', ' ', '\t'};
  for (int round = 0; round < 5000; ++round) {
    // A third of them UTF-16, with a mark.
    std::string s = round % 3 == 0 ? "\xFF\xFE" : round % 3 == 1 ? "\xFE\xFF" : "";
    // Every tenth round may reach 8999 bytes, far enough for a first NUL to fall past the
    // 8000-byte limit; the others stay under 40.
    for (int n = static_cast<int>(rng() % (round % 10 == 0 ? 9000 : 40)); n > 0; --n) {
      s += kAlphabet[rng() % sizeof kAlphabet];
    }
    const size_t pieces[] = {1, 2, 3, 16, 17, 7999, 1 << 20};
    const size_t piece = pieces[rng() % 7];
    ASSERT_EQ(Show(CountInPieces(s, piece)), Show(Reference(s))) << "pieces of " << piece << ": " << Tokens(s);
  }
}

TEST(LineEndCountsTest, CountsAStreamAcrossItsBlocks) {
  // One byte short of a block, so the CR is the first block's last byte and the LF opens the next.
  std::string s(kStreamBlockSize - 1, 'a');
  s += "\r\n";  // the pair split by the block edge
  // The text ends in a lone CR, which can be settled only once the stream has ended.
  s += std::string(10, 'b') + "\r";
  auto in = testing::MemoryInput(s);
  EXPECT_EQ(Show(CountLineEnds(*in)), Show(Reference(s)));
  // Shows that counting stopped at the end of the input and not at a read error.
  EXPECT_FALSE(in->failed());
}

}  // namespace
}  // namespace varnel
