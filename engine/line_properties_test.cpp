// The line properties: small cases by table, and the stage against a plain
// reading of the rules over random texts written to it in pieces of every
// size, so that every held blank, line end and mark byte meets a boundary.

#include "engine/line_properties.h"

#include <random>

#include <gtest/gtest.h>

#include "engine/line_end_target.h"
#include "engine/pending_run.h"
#include "testing/memory_run.h"
#include "testing/reference_conversions.h"

namespace varnel {
namespace {

using testing::Bytes;
using testing::Tokens;

LineProperties Props(FinalLineEnd final_line_end, bool trim, Utf8Mark mark) {
  LineProperties p;
  p.final_line_end = final_line_end;
  p.trim_trailing = trim;
  p.utf8_mark = mark;
  return p;
}

// The stage over bytes written to it `piece` at a time.
std::string Staged(const std::string& text, const LineProperties& p, size_t piece,
                   TextUnits units = TextUnits::kBytes) {
  auto sink = std::make_shared<testing::MemoryFile::Shared>();
  auto out = testing::MemoryOutput(sink);
  {
    std::unique_ptr<BlockFile> stage = MakePropertyStage(*out, p, false, units);
    for (size_t at = 0; at < text.size(); at += piece) {
      const size_t n = std::min(piece, text.size() - at);
      EXPECT_EQ(stage->WriteBlock(reinterpret_cast<const uint8_t*>(text.data()) + at, n), static_cast<long>(n));
    }
    EXPECT_EQ(stage->Close(), 0);
  }
  EXPECT_TRUE(out->Close());
  return sink->data;
}

TEST(LinePropertiesTest, EachPropertyByTable) {
  const FinalLineEnd kLeave = FinalLineEnd::kLeave, kAdd = FinalLineEnd::kAdd, kRemove = FinalLineEnd::kRemove;
  const Utf8Mark kKeep = Utf8Mark::kLeave, kMarkAdd = Utf8Mark::kAdd, kMarkRemove = Utf8Mark::kRemove;
  struct Case {
    LineProperties p;
    const char* source;
    const char* dest;
  };
  const Case cases[] = {
      // A final line end of the first line end's kind; LF without any.
      {Props(kAdd, false, kKeep), "a LF b", "a LF b LF"},
      {Props(kAdd, false, kKeep), "a CR LF b LF c", "a CR LF b LF c CR LF"},
      {Props(kAdd, false, kKeep), "a CR b", "a CR b CR"},
      {Props(kAdd, false, kKeep), "a", "a LF"},
      {Props(kAdd, false, kKeep), "a CR", "a CR"},
      {Props(kAdd, false, kKeep), "", ""},
      {Props(kAdd, false, kKeep), "a LF SP", "a LF SP LF"},
      // Every line end at the very end goes, and only those.
      {Props(kRemove, false, kKeep), "a LF LF CR LF CR", "a"},
      {Props(kRemove, false, kKeep), "a LF SP", "a LF SP"},
      {Props(kRemove, false, kKeep), "a CR LF b", "a CR LF b"},
      {Props(kRemove, false, kKeep), "CR LF", ""},
      // Blanks and tabs before line ends and at the end; others stay.
      {Props(kLeave, true, kKeep), "a SP LF b TAB SP CR LF c SP", "a LF b CR LF c"},
      {Props(kLeave, true, kKeep), "SP a SP TAB b", "SP a SP TAB b"},
      {Props(kLeave, true, kKeep), "a SP CR SP SP", "a CR"},
      {Props(kLeave, true, kKeep), "SP TAB", ""},
      // Together: trimmed first, so an end of blanks and line ends all goes.
      {Props(kRemove, true, kKeep), "a SP LF SP TAB LF SP", "a"},
      {Props(kRemove, true, kKeep), "a LF SP b", "a LF SP b"},
      {Props(kAdd, true, kKeep), "a LF SP", "a LF"},
      {Props(kAdd, true, kKeep), "a SP", "a LF"},
      {Props(kAdd, true, kKeep), "SP", ""},
      // The kind added is that of the first line end the conversion wrote.
      {Props(kAdd, true, kKeep), "CR SP LF b", "CR SP LF b CR"},
      // The UTF-8 mark.
      {Props(kLeave, false, kMarkAdd), "a", "\xEF\xBB\xBF a"},
      {Props(kLeave, false, kMarkAdd), "\xEF\xBB\xBF a", "\xEF\xBB\xBF a"},
      {Props(kLeave, false, kMarkAdd), "\xEF\xBB", "\xEF\xBB\xBF \xEF\xBB"},
      {Props(kLeave, false, kMarkAdd), "", ""},
      {Props(kLeave, false, kMarkRemove), "\xEF\xBB\xBF a \xEF\xBB\xBF", "a \xEF\xBB\xBF"},
      {Props(kLeave, false, kMarkRemove), "\xEF\xBB a", "\xEF\xBB a"},
      {Props(kLeave, false, kMarkRemove), "\xEF\xBB\xBF \xEF\xBB\xBF \xEF\xBB", "\xEF\xBB"},
      {Props(kAdd, false, kMarkAdd), "\xEF\xBB\xBF", "\xEF\xBB\xBF LF"},
      {Props(kRemove, true, kMarkRemove), "\xEF\xBB\xBF SP LF", ""},
  };
  for (const Case& c : cases) {
    for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{1 << 20}}) {
      EXPECT_EQ(Tokens(Staged(Bytes(c.source), c.p, piece)), Tokens(Bytes(c.dest))) << c.source << " pieces " << piece;
    }
  }
}

// Trimmed, the blanks of a line between a lone CR and an LF would set the
// two side by side, where they read as one CR LF and a line is lost: that
// line keeps them, and nothing else changes. In bytes, in pieces of every
// size, and in UTF-16 units of either order; a second pass changes nothing.
TEST(LinePropertiesTest, ALineOfBlanksBetweenACrAndAnLfKeepsThem) {
  const LineProperties trim = Props(FinalLineEnd::kLeave, true, Utf8Mark::kLeave);
  const LineProperties add = Props(FinalLineEnd::kAdd, true, Utf8Mark::kLeave);
  const LineProperties remove = Props(FinalLineEnd::kRemove, true, Utf8Mark::kLeave);
  std::string x70(70, 'x'), sp70;
  for (int i = 0; i < 70; ++i) sp70 += " SP";
  struct Case {
    const LineProperties& p;
    std::string source, dest;
  };
  const Case cases[] = {
      {trim, "a CR SP LF b LF", "a CR SP LF b LF"},
      {trim, "CR SP SP LF", "CR SP SP LF"},
      {trim, "a SP CR TAB SP TAB LF b", "a CR TAB SP TAB LF b"},
      // After a CR LF, or before a CR LF, the blanks go.
      {trim, "a CR LF SP LF b", "a CR LF LF b"},
      {trim, "a CR SP CR LF b", "a CR CR LF b"},
      {trim, "a CR SP CR b", "a CR CR b"},
      // Only the line right after the lone CR: the next ones follow an LF.
      {trim, "a CR SP LF SP LF TAB LF b", "a CR SP LF LF LF b"},
      {trim, "a CR CR SP LF", "a CR CR SP LF"},
      // A line with more than blanks loses its trailing blanks as ever.
      {trim, "a CR SP b SP LF", "a CR SP b LF"},
      {trim, "a CR SP SP", "a CR"},
      // Longer than a vector of any width, and across their edges.
      {trim, x70 + " CR" + sp70 + " LF b" + sp70 + " LF", x70 + " CR" + sp70 + " LF b LF"},
      // The final line end added is of the first line end's kind; removed,
      // every line end at the end goes with the blanks among them.
      {add, "a CR SP LF b", "a CR SP LF b CR"},
      {remove, "a CR SP LF b", "a CR SP LF b"},
      {remove, "a CR SP LF SP CR SP LF b CR SP LF", "a CR SP LF CR SP LF b"},
      {remove, "a CR SP LF", "a"},
  };
  auto widened = [](const std::string& bytes, TextUnits order) {
    std::string wide = order == TextUnits::kUtf16Le ? "\xFF\xFE" : "\xFE\xFF";
    for (char c : bytes) wide += order == TextUnits::kUtf16Le ? std::string{c, 0} : std::string{0, c};
    return wide;
  };
  for (const Case& c : cases) {
    const std::string source = Bytes(c.source), dest = Bytes(c.dest);
    for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{1 << 20}}) {
      EXPECT_EQ(Tokens(Staged(source, c.p, piece)), Tokens(dest)) << c.source << " pieces " << piece;
      for (TextUnits order : {TextUnits::kUtf16Le, TextUnits::kUtf16Be}) {
        EXPECT_EQ(Tokens(Staged(widened(source, order), c.p, piece, order)), Tokens(widened(dest, order)))
            << c.source << " in UTF-16 " << static_cast<int>(order) << ", pieces " << piece;
      }
    }
    EXPECT_EQ(Tokens(Staged(dest, c.p, 1 << 20)), Tokens(dest)) << c.source << " again";
    EXPECT_EQ(Tokens(reference::ApplyLineProperties(source, c.p)), Tokens(dest)) << c.source << " read plainly";
  }
}

TEST(LinePropertiesTest, EveryCombinationMatchesThePlainReading) {
  std::mt19937 rng(2412);
  static const char* const kPieces[] = {"a", " ", "\t", "\r", "\n", "\r\n", "\xEF", "\xBB", "\xBF", "\xEF\xBB\xBF"};
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (int n = static_cast<int>(rng() % 16); n > 0; --n) text += kPieces[rng() % std::size(kPieces)];
    LineProperties p = Props(static_cast<FinalLineEnd>(rng() % 3), rng() % 2, static_cast<Utf8Mark>(rng() % 3));
    static constexpr LineEnding kAdded[] = {LE_NONE, LE_NONE, LE_CRLF, LE_LF, LE_CR};
    p.added_kind = kAdded[rng() % std::size(kAdded)];
    const size_t piece = 1 + rng() % 5;
    ASSERT_EQ(Tokens(Staged(text, p, piece)), Tokens(reference::ApplyLineProperties(text, p)))
        << Tokens(text) << " final " << static_cast<int>(p.final_line_end) << " trim " << p.trim_trailing << " mark "
        << static_cast<int>(p.utf8_mark) << " added " << p.added_kind << " pieces " << piece;
  }
}

// Runs of blanks and line ends that keep switching kind, far past the
// window a pending run holds in memory, come out whole where a byte after
// them keeps them and go where nothing does.
TEST(LinePropertiesTest, LongMixedRunsWaitAndComeOutWhole) {
  std::mt19937 rng(34);
  std::string blanks, ends;
  while (blanks.size() < 3 * PendingRun::kWindowBits) blanks += rng() % 2 ? " \t" : "\t ";
  while (ends.size() < 3 * PendingRun::kWindowBits) ends += rng() % 2 ? "\r\n\r" : "\n";
  // Lines of blanks between a CR and an LF, which keep them.
  std::string kept;
  while (kept.size() < 3 * PendingRun::kWindowBits) kept += rng() % 2 ? "\r \n" : "\r\t \n\n";
  const LineProperties trim = Props(FinalLineEnd::kLeave, true, Utf8Mark::kLeave);
  const LineProperties remove = Props(FinalLineEnd::kRemove, false, Utf8Mark::kLeave);
  const LineProperties both = Props(FinalLineEnd::kRemove, true, Utf8Mark::kLeave);
  struct Case {
    const LineProperties& p;
    std::string source, dest;
  };
  const Case cases[] = {
      {trim, "a" + blanks + "b", "a" + blanks + "b"},
      {trim, "a" + blanks + "\nb", "a\nb"},
      {trim, "a" + blanks, "a"},
      {remove, "a" + ends + "b", "a" + ends + "b"},
      {remove, "a" + ends, "a"},
      {both, "a" + ends + blanks + "b", "a" + ends + blanks + "b"},
      {both, "a" + blanks + ends + blanks, "a"},
      {trim, "a" + kept + "b", "a" + kept + "b"},
      {both, "a" + kept + "b", "a" + kept + "b"},
      {both, "a" + kept + blanks, "a"},
  };
  for (const Case& c : cases) {
    for (size_t piece : {size_t{4093}, size_t{1 << 20}}) {
      const std::string got = Staged(c.source, c.p, piece);
      EXPECT_EQ(got.size(), c.dest.size()) << piece;
      EXPECT_TRUE(got == c.dest) << piece;
    }
  }
}

// Composed with a conversion: the properties see what it writes, so an
// added line end is of the target's kind.
TEST(LinePropertiesTest, TheStageTakesAConversionsOutput) {
  const LineProperties p = Props(FinalLineEnd::kAdd, true, Utf8Mark::kLeave);
  auto run = testing::RunOver(
      [&](InputStream& in, OutputStream& out) {
        return ConvertWithProperties(p, in, out, [&](InputStream& i, OutputStream& o) {
          return ConvertToEnding(TargetEnding::kCrLf, i, o);
        });
      },
      Bytes("a SP LF b TAB"), 1);
  EXPECT_TRUE(run.result.ok());
  EXPECT_EQ(Tokens(run.bytes), "a CR LF b CR LF");
}

TEST(LinePropertiesTest, AFullDiskIsReported) {
  for (size_t limit : {size_t{0}, size_t{2}, size_t{5}}) {
    auto in = testing::MemoryInput(Bytes("a SP LF b SP LF c"));
    auto sink = std::make_shared<testing::MemoryFile::Shared>();
    OutputStream out(std::make_unique<testing::MemoryFile>(sink, 1, testing::Faults{.limit = limit, .error = ENOSPC}));
    const ConversionResult result =
        ConvertWithProperties(Props(FinalLineEnd::kAdd, true, Utf8Mark::kAdd), *in, out, CopyText);
    EXPECT_EQ(result.fault, IoFault::kWrite) << limit;
    EXPECT_EQ(result.error, ENOSPC);
  }
}

}  // namespace
}  // namespace varnel
