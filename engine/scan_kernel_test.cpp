// Every version of the byte loops against the plain one, on short dense
// texts of the bytes that stop them, at every length across a few vectors
// and from every state a piece can start in. The plain loop itself is held
// against the reading of the rules by the conversions' own tests.

#include "engine/scan_kernel.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/byte_scan.h"
#include "testing/every_scan_kernel.h"
#include "testing/memory_run.h"

namespace varnel {
namespace {

using testing::Tokens;

// What one call of every loop for units gave on one text.
std::vector<std::string> Results(const std::string& text, TextUnits units) {
  const UnitLoops& loops = LoopsFor(units);
  const auto FindEither = loops.find_either;
  const auto CopyToLayoutStop = loops.copy_to_layout_stop;
  const auto CopyWithout = loops.copy_without;
  const auto CopyWithCrLfFor = loops.copy_with_crlf_for;
  const auto CopyJoiningPairs = loops.copy_joining_pairs;
  const auto CopyToCrLf = loops.copy_to_crlf;
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  std::vector<uint8_t> out(2 * n + kScanSlack);
  auto bytes = [&](size_t k) { return std::string(out.begin(), out.begin() + static_cast<long>(k)); };
  std::vector<std::string> r;
  r.push_back("find " + std::to_string(FindEither(p, n, 0x0D, 0x0A)));
  r.push_back("without trailing " + Tokens(bytes(loops.copy_without_trailing_blanks(p, n, out.data()))));
  for (int stops = 0; stops < 4; ++stops) {
    const size_t k = CopyToLayoutStop(p, n, stops & 1, stops & 2, out.data());
    r.push_back("layout " + std::to_string(stops) + " " + std::to_string(k) + " " + Tokens(bytes(k)));
  }
  for (uint8_t c : {uint8_t{0x0D}, uint8_t{0x0A}}) {
    r.push_back("without " + Tokens(bytes(CopyWithout(p, n, c, out.data()))));
    r.push_back("crlf for " + Tokens(bytes(CopyWithCrLfFor(p, n, c, out.data()))));
  }
  for (bool before : {false, true}) {
    const std::string state = before ? " after CR: " : ": ";
    for (auto [cr_as, lf_as] : {std::pair<uint8_t, uint8_t>{0x0D, 0x0A}, {0x0A, 0x0A}, {0x0D, 0x0D}, {0x0A, 0x0D}}) {
      bool after_cr = before;
      const size_t k = CopyJoiningPairs(p, n, &after_cr, cr_as, lf_as, out.data());
      r.push_back("joining " + std::to_string(cr_as) + " " + std::to_string(lf_as) + state + Tokens(bytes(k)) +
                  (after_cr ? " then CR" : ""));
    }
    bool after_cr = before;
    const size_t k = CopyToCrLf(p, n, &after_cr, out.data());
    r.push_back("to crlf" + state + Tokens(bytes(k)) + (after_cr ? " then CR" : ""));
  }
  return r;
}

// The text in 16-bit units of the given order: each byte widened, and
// each x one of some units whose bytes hold a CR, an LF or a blank.
std::string Widened(const std::string& text, TextUnits order, std::mt19937& rng) {
  static const uint16_t kForeign[] = {'x', 0x0D0A, 0x0A0D, 0x200D, 0x0D00, 0x0A00, 0x2000, 0x0900};
  std::string wide;
  for (char c : text) {
    const uint16_t u = c == 'x' ? kForeign[rng() % 8] : static_cast<uint8_t>(c);
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    wide += order == TextUnits::kUtf16Be ? std::string{hi, lo} : std::string{lo, hi};
  }
  return wide;
}

// The same for bytes and for both orders of 16-bit units.
std::vector<std::string> Results(const std::string& text, std::mt19937& rng) {
  std::vector<std::string> r = Results(text, TextUnits::kBytes);
  for (TextUnits order : {TextUnits::kUtf16Le, TextUnits::kUtf16Be}) {
    for (std::string& one : Results(Widened(text, order, rng), order)) r.push_back(std::move(one));
  }
  return r;
}

TEST(ScanKernelTest, EveryVersionGivesThePlainLoopsBytes) {
  const std::vector<ScanKernel> kernels = RunnableScanKernels();
  ASSERT_EQ(kernels.front(), ScanKernel::kPlain);
  static const char kAlphabet[] = {'\r', '\n', ' ', '\t', 'a', '\r', '\n', ' '};
  std::mt19937 rng(4);
  std::vector<std::string> texts;
  for (size_t length = 0; length <= 200; ++length) {
    for (int round = 0; round < 40; ++round) {
      std::string text;
      // Sparse texts let the vectors run; dense ones stop them at once.
      const int sparse = round % 4;
      for (size_t i = 0; i < length; ++i) {
        text += sparse != 0 && rng() % (8 * sparse) != 0 ? 'x' : kAlphabet[rng() % sizeof kAlphabet];
      }
      texts.push_back(text);
    }
  }
  // A pair that matters at every place, across every vector edge; and the
  // blanks of a line between a CR and an LF, which stay, short and longer
  // than a vector.
  for (const std::string& piece : std::vector<std::string>{"  ", "\r\n", "\rx", "\n\r", " \n", "\t\r", "\r \n",
                                                           "\r\t \n \n", "\r" + std::string(70, ' ') + "\n"}) {
    for (size_t at = 0; at + piece.size() <= 140; ++at) {
      std::string text(140, 'x');
      text.replace(at, piece.size(), piece);
      texts.push_back(text);
    }
  }
  std::vector<std::vector<std::string>> plain;
  testing::UnderEveryScanKernel([&] {
    const bool first = plain.empty();
    std::mt19937 widen(5);  // the same units for every version
    for (size_t t = 0; t < texts.size(); ++t) {
      if (first) {
        plain.push_back(Results(texts[t], widen));
      } else {
        ASSERT_EQ(Results(texts[t], widen), plain[t]) << Tokens(texts[t]);
      }
    }
  });
}

TEST(ScanKernelTest, TheWidestVersionIsTakenAndOnlyRunnableOnesCanBeChosen) {
  const std::vector<ScanKernel> kernels = RunnableScanKernels();
  EXPECT_EQ(ActiveScanKernels().kind, kernels.back());
#if defined(__x86_64__)
  EXPECT_GE(kernels.size(), 2u);  // SSE2 is part of x86-64
#endif
  for (ScanKernel kind : {ScanKernel::kPlain, ScanKernel::kSse2, ScanKernel::kAvx2, ScanKernel::kAvx512}) {
    const bool runnable = std::find(kernels.begin(), kernels.end(), kind) != kernels.end();
    EXPECT_EQ(UseScanKernel(kind), runnable) << ScanKernelName(kind);
    EXPECT_EQ(ActiveScanKernels().kind, runnable ? kind : ScanKernel::kPlain) << ScanKernelName(kind);
    UseScanKernel(ScanKernel::kPlain);
  }
  UseScanKernel(kernels.back());
}

}  // namespace
}  // namespace varnel
