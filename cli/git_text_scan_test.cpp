#include "cli/git_text_scan.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/git_conversion.h"
#include "testing/every_scan_kernel.h"

namespace varnel::cli {
namespace {

// Bytes that git's rule tells apart, and plain ones, for random texts.
constexpr uint8_t kAlphabet[] = {'a', ' ', '\r', '\n', '\r', '\n', 0, '\t', '\b', 033, 014, 1, 0x7F, 0x1A, 0x80, 0xC3, 0xA9, 0xFF};

std::string RandomText(std::mt19937& random, size_t size) {
  std::string text;
  for (size_t i = 0; i < size; ++i) text.push_back(static_cast<char>(kAlphabet[random() % sizeof kAlphabet]));
  return text;
}

const uint8_t* Bytes(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

bool operator==(const GitByteCounts& a, const GitByteCounts& b) {
  return a.nul == b.nul && a.cr == b.cr && a.lf == b.lf && a.crlf == b.crlf && a.cr_crlf == b.cr_crlf &&
         a.unprintable == b.unprintable;
}

// Every version counts and finds what the plain loop does, in stretches
// of every length around the vectors' edges (and the two bytes after
// them a pair or three looks at).
TEST(GitTextScanTest, EveryVersionCountsAndFindsAsThePlainLoop) {
  const GitTextScan& plain = *GitTextScanFor(ScanKernel::kPlain);
  std::mt19937 random(38);
  for (ScanKernel kind : RunnableScanKernels()) {
    SCOPED_TRACE(ScanKernelName(kind));
    const GitTextScan& scan = *GitTextScanFor(kind);
    // A CR LF and a CR CR LF at every place, across each vector's edge,
    // with a lone LF after them; then random texts.
    std::vector<std::string> texts;
    for (size_t k = 0; k < 100; ++k) {
      for (const char* end : {"\r\n", "\r\r\n", "\r\r"})
        texts.push_back(std::string(k, 'a') + end + std::string(k % 7, 'b') + "\n" + std::string(70, 'c'));
    }
    for (int round = 0; round < 400; ++round) texts.push_back(RandomText(random, 1 + random() % 140));
    for (const std::string& text : texts) {
      for (size_t n = 0; n <= text.size(); ++n) {
        GitByteCounts want, got;
        plain.count(Bytes(text), n, &want);
        scan.count(Bytes(text), n, &got);
        ASSERT_TRUE(got == want) << "n " << n;
        for (unsigned events = 1; events < 8; ++events)
          ASSERT_EQ(scan.find(Bytes(text), n, events), plain.find(Bytes(text), n, events)) << "n " << n;
      }
    }
  }
}

// The plain loop itself, on what tells each class apart: bytes from 0x80
// on are printable, as are BS, TAB, ESC and FF; NUL and 0x7F are not; a
// pair or three going past the end is not counted; a lone LF first is one.
TEST(GitTextScanTest, ThePlainLoopCountsGitsClasses) {
  const GitTextScan& plain = *GitTextScanFor(ScanKernel::kPlain);
  struct Case {
    std::string text;
    GitByteCounts counts;
  };
  const Case cases[] = {
      {"\b\t\x1b\x0c\x80\xff a", {}},
      {std::string("\0\x01\x1f\x7f", 4), {.nul = 1, .unprintable = 4}},
      {"a\r\nb\r\r\nc\r", {.cr = 4, .lf = 2, .crlf = 2, .cr_crlf = 1}},
      {"\r\r", {.cr = 2}},
      {"\n\r", {.cr = 1, .lf = 1}},
  };
  for (const Case& c : cases) {
    GitByteCounts got;
    plain.count(Bytes(c.text), c.text.size(), &got);
    EXPECT_TRUE(got == c.counts) << c.text;
  }
  EXPECT_EQ(plain.find(Bytes(std::string("\na")), 2, kGitLoneLf), 0u);
  EXPECT_EQ(plain.find(Bytes(std::string("a\r\n")), 3, kGitLoneLf), 3u);
  EXPECT_EQ(plain.find(Bytes(std::string("a\r\r\n")), 4, kGitCrCrLf), 1u);
  EXPECT_EQ(plain.find(Bytes(std::string("a\r\r")), 3, kGitCrLf | kGitCrCrLf), 3u);
}

// git's counts of a whole text, a byte at a time, as the rule says them:
// places count characters (not the bytes that continue a UTF-8 one), and
// an LF or a CR of its own ends a line.
GitTextStats Reference(const std::string& text) {
  GitTextStats s;
  uint64_t line = 1, column = 0;
  const size_t n = text.size();
  auto at = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = at(i);
    const TextSpot here{line, column + 1};
    if (c == '\r') {
      const bool pair = i + 1 < n && at(i + 1) == '\n';
      if (pair) {
        ++s.crlf;
        if (!s.first_crlf.found()) s.first_crlf = here;
      } else {
        ++s.lone_cr;
        ++line;
        column = 0;
      }
      if (i + 2 < n && at(i + 1) == '\r' && at(i + 2) == '\n') {
        ++s.cr_before_crlf;
        if (!s.first_cr_before_crlf.found()) s.first_cr_before_crlf = here;
      }
      continue;
    }
    if (c == '\n') {
      if (i == 0 || at(i - 1) != '\r') {
        ++s.lone_lf;
        if (!s.first_lone_lf.found()) s.first_lone_lf = here;
      }
      ++line;
      column = 0;
      continue;
    }
    if ((c & 0xC0) != 0x80) ++column;
    s.nul += c == 0;
    const bool unprintable = c == 0x7F || (c < 0x20 && c != '\b' && c != '\t' && c != 033 && c != 014);
    ++(unprintable ? s.nonprintable : s.printable);
  }
  // A Ctrl-Z last is not counted.
  if (n > 0 && at(n - 1) == 0x1A) --s.nonprintable;
  s.mark = n >= 2 && ((at(0) == 0xFF && at(1) == 0xFE) || (at(0) == 0xFE && at(1) == 0xFF));
  return s;
}

void ExpectSame(const GitTextStats& got, const GitTextStats& want) {
  EXPECT_EQ(got.nul, want.nul);
  EXPECT_EQ(got.lone_cr, want.lone_cr);
  EXPECT_EQ(got.lone_lf, want.lone_lf);
  EXPECT_EQ(got.crlf, want.crlf);
  EXPECT_EQ(got.cr_before_crlf, want.cr_before_crlf);
  EXPECT_EQ(got.printable, want.printable);
  EXPECT_EQ(got.nonprintable, want.nonprintable);
  EXPECT_EQ(got.mark, want.mark);
  EXPECT_EQ(got.first_lone_lf, want.first_lone_lf);
  EXPECT_EQ(got.first_crlf, want.first_crlf);
  EXPECT_EQ(got.first_cr_before_crlf, want.first_cr_before_crlf);
}

// The counter, handed a text in random pieces (a CR LF or a CR CR LF cut
// anywhere), gives the rule's counts and first places under every
// version of the loops: texts of lines of every kind, of long lines that
// cross many vectors, and of one line without an end.
TEST(GitTextScanTest, TheCounterGivesTheRulesCountsAndPlacesInAnyPieces) {
  std::mt19937 random(2027);
  std::vector<std::string> texts = {"", "a", "\r", "\r\n", "\xff\xfe", "a\x1a", "a\r\r\nb\r\n", "x\ny\r\nz"};
  for (int round = 0; round < 300; ++round) {
    std::string text = RandomText(random, random() % 400);
    // Long runs of plain bytes between the line ends.
    if (round % 3 == 0)
      for (size_t at = 0; at < text.size();) {
        const size_t run = 40 + random() % 50;
        text.insert(at, run, 'a');
        at += run + 1 + random() % 8;
      }
    texts.push_back(text);
  }
  texts.push_back(std::string(1000, 'a'));
  testing::UnderEveryScanKernel([&] {
    for (const std::string& text : texts) {
      SCOPED_TRACE(::testing::PrintToString(text));
      for (int cut = 0; cut < 3; ++cut) {
        GitTextCounter counter("");
        for (size_t at = 0; at < text.size();) {
          const size_t piece = cut == 0 ? text.size() : std::min<size_t>(text.size() - at, 1 + random() % (cut == 1 ? 3 : 90));
          counter.Add({Bytes(text) + at, piece});
          at += piece;
        }
        ExpectSame(counter.Finish(), Reference(text));
      }
    }
  });
}

}  // namespace
}  // namespace varnel::cli
