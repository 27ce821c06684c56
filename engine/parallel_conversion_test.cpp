// Converting in parts on several threads gives the bytes of one sequential
// run, wherever the parts are meant to start; failures end every thread.

#include "engine/parallel_conversion.h"

#include <algorithm>
#include <new>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/format_conversion.h"
#include "engine/layout_conversion.h"
#include "engine/line_end_target.h"
#include "engine/line_properties.h"
#include "engine/text_units.h"
#include "testing/memory_run.h"
#include "testing/parallel_test_support.h"

namespace varnel {
namespace {

using testing::MemoryDestination;
using testing::MemorySource;
using testing::Tokens;

// One conversion with its inputs bound, and the rule for its cuts.
struct Conversion {
  std::string name;
  CutRule rule;
  PartConversion convert;
};

PartConversion Bound(auto run) {
  return [run](InputStream& in, OutputStream& out) { return run(in, out); };
}

// Every conversion under every kind and option set, stepping through the
// given units.
std::vector<Conversion> AllConversions(TextUnits units = TextUnits::kBytes) {
  std::vector<Conversion> all;
  for (LineEnding kind : {LE_CRLF, LE_LF, LE_CR, LE_NONE}) {
    const std::string named = LineEndingName(kind);
    for (FormatPair pair : {FormatPair::kDosUnix, FormatPair::kDosMac}) {
      all.push_back(
          {std::string(pair == FormatPair::kDosUnix ? "unix " : "mac ") + named, CutRule::kAfterNonCr,
           Bound([kind, pair, units](InputStream& in, OutputStream& out) {
             return ConvertFormat(kind, pair, in, out, units);
           })});
    }
    for (int bits = 0; bits < 8; ++bits) {
      ConversionOptions options;
      options.MaintainLayout = bits & 1;
      options.CutMultipleBlanks = (bits >> 1) & 1;
      options.KeepTabs = (bits >> 2) & 1;
      all.push_back({"layout " + std::to_string(bits) + " " + named, CutRule::kAfterTwoOrdinary,
                     Bound([kind, options, units](InputStream& in, OutputStream& out) {
                       return ConvertLayout(kind, options, in, out, units);
                     })});
    }
  }
  for (TargetEnding target : {TargetEnding::kLf, TargetEnding::kCrLf, TargetEnding::kCr}) {
    all.push_back({"to " + std::to_string(static_cast<int>(target)), CutRule::kAfterNonCr,
                   Bound([target, units](InputStream& in, OutputStream& out) {
                     return ConvertToEnding(target, in, out, nullptr, units);
                   })});
  }
  return all;
}

std::string Sequential(const Conversion& conversion, const std::string& text) {
  return testing::RunOver([&](InputStream& in, OutputStream& out) { return conversion.convert(in, out); }, text).bytes;
}

struct Parallel {
  ParallelOutcome outcome;
  std::string bytes;
  int unaligned_writes = 0;  // writes that start at no multiple of the alignment
};

Parallel RunParallel(const Conversion& conversion, const std::string& text, const ParallelSettings& settings) {
  MemorySource source(text);
  MemoryDestination dest;
  dest.count_unaligned_to = std::max<uint64_t>(1, settings.write_alignment);
  Parallel run;
  run.outcome = ConvertInParallel(source, text.size(), dest, conversion.rule, conversion.convert, settings);
  run.bytes = dest.data();
  run.unaligned_writes = dest.unaligned_writes();
  return run;
}

// Mixed line ends and runs of the bytes that matter, some long enough to
// span many parts.
std::string Generate(std::mt19937& rng, size_t length) {
  static const std::string kPieces[] = {
      "a",    "b", " ", "  ", "\t", "\r", "\n", "\r\n", "\r\n\r\n", "\n\n", "\r\r", "\xFF", std::string(1, '\0'),
      "word", "Zq"};
  std::string s;
  while (s.size() < length) {
    const std::string& piece = kPieces[rng() % std::size(kPieces)];
    const int repeat = rng() % 8 == 0 ? static_cast<int>(rng() % 30) + 1 : 1;
    for (int i = 0; i < repeat; ++i) s += piece;
  }
  return s;
}

std::vector<uint64_t> RandomStarts(std::mt19937& rng, size_t size) {
  std::vector<uint64_t> starts = {0};
  const size_t count = size == 0 ? 0 : rng() % std::min<size_t>(size, 40);
  for (size_t i = 0; i < count; ++i) starts.push_back(rng() % size);
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  return starts;
}

// Writes aligned anywhere too: every write starts at a multiple of the
// alignment, and the bytes a part leaves past its last one reach the file.
TEST(ParallelConversionTest, RandomCutsGiveTheSequentialBytes) {
  std::mt19937 rng(20261224);
  const std::vector<Conversion> conversions = AllConversions();
  const uint64_t alignments[] = {0, 1, 2, 7, 64, 300, kWriteAlignment};
  for (int round = 0; round < 300; ++round) {
    const std::string text = Generate(rng, rng() % 600);
    for (const Conversion& conversion : conversions) {
      ParallelSettings settings;
      settings.jobs = 1 + static_cast<int>(rng() % 4);
      settings.starts = RandomStarts(rng, text.size());
      settings.write_alignment = alignments[rng() % std::size(alignments)];
      const Parallel run = RunParallel(conversion, text, settings);
      ASSERT_TRUE(run.outcome.result.ok()) << conversion.name;
      ASSERT_EQ(run.outcome.read, text.size());
      ASSERT_EQ(run.outcome.written, run.bytes.size());
      ASSERT_EQ(Tokens(run.bytes), Tokens(Sequential(conversion, text)))
          << conversion.name << " jobs " << settings.jobs << " aligned to " << settings.write_alignment << ": "
          << Tokens(text);
      ASSERT_EQ(run.unaligned_writes, 0) << conversion.name << " aligned to " << settings.write_alignment;
    }
  }
}

// Every byte a place where a part is meant to start: each CR LF pair, each
// CR CR and each run of blanks is cut through somewhere.
TEST(ParallelConversionTest, EveryByteAMeantCut) {
  const std::string texts[] = {
      testing::Bytes("A CR LF B CR C LF CR CR LF LF D SP SP CR LF SP E TAB CR LF CR LF CR"),
      testing::Bytes("CR LF CR LF x SP CR LF CR y CR CR z LF LF CR LF"),
      testing::Bytes("ab CR LF cd CR LF SP SP ef LF gh CR ij CR LF CR LF kl"),
  };
  for (const Conversion& conversion : AllConversions()) {
    for (const std::string& text : texts) {
      for (uint64_t part_size : {1, 2, 3}) {
        ParallelSettings settings;
        settings.jobs = 3;
        settings.part_size = part_size;
        const Parallel run = RunParallel(conversion, text, settings);
        ASSERT_TRUE(run.outcome.result.ok());
        ASSERT_EQ(Tokens(run.bytes), Tokens(Sequential(conversion, text)))
            << conversion.name << " parts of " << part_size << ": " << Tokens(text);
      }
    }
  }
}

// UTF-16: every byte a place where a part is meant to start, so cuts are
// tried inside code units and between the units of CR LF; they must land on
// unit boundaries and follow the rule in units. Units whose bytes are CR or
// LF (U+0D0A, U+0A0D) are no line ends and must not draw a cut either.
TEST(ParallelConversionTest, Utf16EveryByteAMeantCut) {
  auto unit = [](TextUnits order, uint16_t u) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u);
    return order == TextUnits::kUtf16Be ? std::string{hi, lo} : std::string{lo, hi};
  };
  const std::vector<uint16_t> texts[] = {
      {0xFEFF, 'A', 0x0D, 0x0A, 'B', 0x0D, 'C', 0x0A, 0x0D, 0x0D, 0x0A, 0x0A, 'D', 0x20, 0x20, 0x0D, 0x0A, 0x20, 'E'},
      {0xFEFF, 0x0D0A, 0x0A0D, 0x0D, 0x0A, 'x', 0x0D20, 0x200D, 0x09, 0x0A, 0x0A, 'y', 'z', 0x0D, 0x0A, 0x0D},
      {0xFEFF, 'a', 'b', 0x0D, 0x0A, 0x0D, 0x0A, 0x20, 0x09, 'c', 'd', 0xD800, 0x0A, 'e'},
  };
  for (TextUnits order : {TextUnits::kUtf16Le, TextUnits::kUtf16Be}) {
    for (const Conversion& bytes : AllConversions()) {
      Conversion conversion = bytes;
      conversion.convert = [order, convert = bytes.convert](InputStream& in, OutputStream& out) {
        return ConvertInUnits(order, in, out, convert);
      };
      for (const std::vector<uint16_t>& units : texts) {
        std::string text;
        for (uint16_t u : units) text += unit(order, u);
        for (const std::string& whole : {text, text + "A"}) {  // and with an odd last byte
          for (uint64_t part_size : {1, 2, 3}) {
            ParallelSettings settings;
            settings.jobs = 3;
            settings.part_size = part_size;
            settings.units = order;
            const Parallel run = RunParallel(conversion, whole, settings);
            ASSERT_TRUE(run.outcome.result.ok());
            ASSERT_EQ(Tokens(run.bytes), Tokens(Sequential(conversion, whole)))
                << conversion.name << " parts of " << part_size << ": " << Tokens(whole);
          }
        }
      }
    }
  }
}

// The line properties inside the parts: every conversion, and the copy
// that keeps the line ends, under each set of properties, against one
// pass through the stage, with a part meant to start at every byte (cuts
// around blanks, CRs, marks and the end) and at random places. The first
// line end's kind, which an added final line end takes, is given as the
// commands give it.
TEST(ParallelConversionTest, TheLinePropertiesInsideThePartsGiveTheOnePassBytes) {
  std::vector<Conversion> conversions;
  for (const Conversion& c : AllConversions()) {
    // Of the layout options, all clear and all set.
    if (!c.name.starts_with("layout ") || c.name.starts_with("layout 0 ") || c.name.starts_with("layout 7 "))
      conversions.push_back(c);
  }
  conversions.push_back({"copy", CutRule::kAfterNonCr, [](InputStream& in, OutputStream& out) {
                           return CopyText(in, out);
                         }});
  std::vector<LineProperties> sets;
  for (FinalLineEnd final_line_end : {FinalLineEnd::kLeave, FinalLineEnd::kAdd, FinalLineEnd::kRemove}) {
    for (bool trim : {false, true}) {
      for (Utf8Mark mark : {Utf8Mark::kLeave, Utf8Mark::kAdd, Utf8Mark::kRemove}) {
        LineProperties p;
        p.final_line_end = final_line_end;
        p.trim_trailing = trim;
        p.utf8_mark = mark;
        if (p.any()) sets.push_back(p);
      }
    }
  }
  const std::string mark = "\xEF\xBB\xBF";
  std::vector<std::string> texts = {
      testing::Bytes("A SP CR LF B TAB SP CR C LF SP LF D SP SP"),
      testing::Bytes("x CR CR SP y SP TAB LF LF CR LF"),
      mark + testing::Bytes("a SP b CR LF SP c CR"),
      mark + mark + testing::Bytes("a b LF"),
      mark,
      testing::Bytes("q SP CR CR CR"),
      testing::Bytes("CR LF SP z"),
      // The blanks of a line between a CR and an LF, which stay.
      testing::Bytes("a CR SP LF b CR TAB SP LF SP LF c CR SP CR LF d CR LF SP LF"),
      testing::Bytes("e CR SP SP LF CR SP LF"),
  };
  std::mt19937 rng(39);
  for (int i = 0; i < 6; ++i) texts.push_back((i % 3 == 0 ? mark : "") + Generate(rng, rng() % 150));
  for (const Conversion& plain : conversions) {
    Conversion conversion = plain;
    if (conversion.rule == CutRule::kAfterNonCr) conversion.rule = CutRule::kAfterOrdinary;
    for (const LineProperties& properties : sets) {
      Conversion one_pass = plain;
      one_pass.convert = [&](InputStream& in, OutputStream& out) {
        return ConvertWithProperties(properties, in, out, plain.convert);
      };
      for (const std::string& text : texts) {
        // The kind of the first line end the conversion writes.
        const std::string converted = Sequential(plain, text);
        const size_t first = converted.find_first_of("\r\n");
        LineProperties parts_properties = properties;
        parts_properties.added_kind = first == std::string::npos ? LE_LF
                                      : converted[first] == '\n'  ? LE_LF
                                      : first + 1 < converted.size() && converted[first + 1] == '\n' ? LE_CRLF
                                                                                                   : LE_CR;
        const std::string expected = Sequential(one_pass, text);
        for (uint64_t part_size : {1, 3, 0}) {
          ParallelSettings settings;
          settings.jobs = 3;
          settings.properties = parts_properties;
          if (part_size == 0) {
            settings.starts = RandomStarts(rng, text.size());
          } else {
            settings.part_size = part_size;
          }
          const Parallel run = RunParallel(conversion, text, settings);
          ASSERT_TRUE(run.outcome.result.ok());
          ASSERT_EQ(Tokens(run.bytes), Tokens(expected))
              << conversion.name << ", final " << static_cast<int>(properties.final_line_end) << " trim "
              << properties.trim_trailing << " mark " << static_cast<int>(properties.utf8_mark) << ", parts of "
              << part_size << ": " << Tokens(text);
        }
      }
    }
  }
}

// The same for UTF-16 in either byte order: the parts step through the
// units themselves, the one pass takes the stand-in stream, and the odd
// last byte stays after the text. Blanks and line ends stand in units
// whose other byte is zero, beside units whose bytes hold a CR, an LF, a
// blank or a TAB (U+0D0A, U+2009, U+0920) and are none.
TEST(ParallelConversionTest, Utf16UnderTheLinePropertiesGivesTheStandInBytes) {
  auto unit = [](TextUnits order, uint16_t u) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u);
    return order == TextUnits::kUtf16Be ? std::string{hi, lo} : std::string{lo, hi};
  };
  const std::vector<uint16_t> texts[] = {
      {0xFEFF, 'A', 0x20, 0x0D, 0x0A, 'B', 0x09, 0x20, 0x0D, 'C', 0x0A, 0x20, 0x0A, 'D', 0x20, 0x20},
      {0xFEFF, 'x', 0x0D, 0x0D, 0x20, 'y', 0x20, 0x09, 0x0A, 0x0A, 0x0D, 0x0A},
      {0xFEFF, 0x0D0A, 0x2009, 0x0920, 0x0A, 0x2000, 0x0A0D, 0x0D, 0x20, 0xD800, 0x09},
      {0xFEFF, 'q', 0x20},
      {0xFEFF, 'p', 0x0D, 0x0A, 0x0D, 0x0A},
      {0xFEFF, 'r', 0x0A, 0x20, 0x09},
      {0xFEFF},
      {0xFEFF, 'a', 0x0D, 0x20, 0x0A, 'b', 0x0D, 0x09, 0x20, 0x0A, 0x20, 0x0A, 'c', 0x0D, 0x20, 0x0D, 0x0A},
      {0xFEFF, 'e', 0x0D, 0x20, 0x20, 0x0A, 0x0D, 0x2009, 0x0A, 0x0D, 0x20, 0x0A},
  };
  std::vector<LineProperties> sets;
  for (FinalLineEnd final_line_end : {FinalLineEnd::kLeave, FinalLineEnd::kAdd, FinalLineEnd::kRemove}) {
    for (bool trim : {false, true}) {
      LineProperties p;
      p.final_line_end = final_line_end;
      p.trim_trailing = trim;
      if (p.any()) sets.push_back(p);
    }
  }
  for (TextUnits order : {TextUnits::kUtf16Le, TextUnits::kUtf16Be}) {
    const std::vector<Conversion> in_bytes = AllConversions(), in_units = AllConversions(order);
    for (size_t c = 0; c < in_units.size(); ++c) {
      if (in_units[c].name.starts_with("layout ") && !in_units[c].name.starts_with("layout 0 ") &&
          !in_units[c].name.starts_with("layout 7 "))
        continue;
      Conversion conversion = in_units[c];
      if (conversion.rule == CutRule::kAfterNonCr) conversion.rule = CutRule::kAfterOrdinary;
      for (const LineProperties& properties : sets) {
        Conversion stand_in = in_bytes[c];
        stand_in.convert = [&, bytes = in_bytes[c].convert](InputStream& in, OutputStream& out) {
          return ConvertInUnits(
              order, in, out,
              [&](InputStream& i, OutputStream& o) { return ConvertWithProperties(properties, i, o, bytes); },
              OddLastByte::kAfterText);
        };
        Conversion one_pass = in_units[c];
        one_pass.convert = [&, units = in_units[c].convert](InputStream& in, OutputStream& out) {
          return ConvertWithProperties(properties, in, out, units, order);
        };
        for (const std::vector<uint16_t>& units : texts) {
          std::string text;
          for (uint16_t u : units) text += unit(order, u);
          for (const std::string& whole : {text, text + "A"}) {  // and with an odd last byte
            const std::string expected = Sequential(stand_in, whole);
            ASSERT_EQ(Tokens(Sequential(one_pass, whole)), Tokens(expected)) << conversion.name << ": " << Tokens(whole);
            // The kind of the first line end the conversion writes.
            const std::string converted = Sequential(in_units[c], text);
            LineProperties parts_properties = properties;
            parts_properties.added_kind = LE_LF;
            for (size_t i = 2; i + 1 < converted.size(); i += 2) {
              const uint16_t u = UnitAt(order, reinterpret_cast<const uint8_t*>(converted.data()) + i);
              if (u != 0x0D && u != 0x0A) continue;
              const bool pair = u == 0x0D && i + 3 < converted.size() &&
                                UnitAt(order, reinterpret_cast<const uint8_t*>(converted.data()) + i + 2) == 0x0A;
              parts_properties.added_kind = u == 0x0A ? LE_LF : pair ? LE_CRLF : LE_CR;
              break;
            }
            for (uint64_t part_size : {1, 2, 3}) {
              ParallelSettings settings;
              settings.jobs = 3;
              settings.part_size = part_size;
              settings.units = order;
              settings.properties = parts_properties;
              const Parallel run = RunParallel(conversion, whole, settings);
              ASSERT_TRUE(run.outcome.result.ok());
              ASSERT_EQ(Tokens(run.bytes), Tokens(expected))
                  << conversion.name << ", final " << static_cast<int>(properties.final_line_end) << " trim "
                  << properties.trim_trailing << ", parts of " << part_size << ": " << Tokens(whole);
            }
          }
        }
      }
    }
  }
}

// Large texts through parts of the real size, some of them far longer than
// a part holds in memory: a stretch of line ends and blanks has no place for
// a layout cut, so one part takes it all and writes as it goes.
TEST(ParallelConversionTest, LargeTextsAndLongStretchesWithoutACut) {
  std::mt19937 rng(16);
  std::string text = Generate(rng, 3 * kPartSize);
  for (int i = 0; i < 300000; ++i) text += i % 3 == 0 ? " \r\n" : "\r\n\t";
  text += Generate(rng, 2 * kPartSize);
  for (const Conversion& conversion : AllConversions()) {
    ParallelSettings settings;
    settings.jobs = 4;
    const Parallel run = RunParallel(conversion, text, settings);
    ASSERT_TRUE(run.outcome.result.ok()) << conversion.name;
    ASSERT_EQ(run.outcome.read, text.size());
    ASSERT_TRUE(run.bytes == Sequential(conversion, text)) << conversion.name;
    ASSERT_EQ(run.unaligned_writes, 0) << conversion.name;
  }
}

TEST(ParallelConversionTest, ProgressGrowsInOrderToTheEnd) {
  std::mt19937 rng(5);
  const std::string text = Generate(rng, 50000);
  std::vector<uint64_t> told;
  ParallelSettings settings;
  settings.jobs = 4;
  settings.part_size = 1000;
  settings.progress = [&](uint64_t converted) { told.push_back(converted); };
  const Parallel run = RunParallel(AllConversions()[0], text, settings);
  ASSERT_TRUE(run.outcome.result.ok());
  ASSERT_FALSE(told.empty());
  EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
  EXPECT_EQ(told.back(), text.size());
}

TEST(ParallelConversionTest, AnEmptySourceGivesAnEmptyDestination) {
  for (const Conversion& conversion : AllConversions()) {
    ParallelSettings settings;
    settings.jobs = 4;
    const Parallel run = RunParallel(conversion, "", settings);
    EXPECT_TRUE(run.outcome.result.ok());
    EXPECT_EQ(run.bytes, "");
  }
}

const Conversion& DosToUnix() {
  static const std::vector<Conversion> all = AllConversions();
  return all[0];
}

std::string LongText() {
  std::mt19937 rng(3);
  return Generate(rng, 64 * 1024);
}

// Parts that each write, so that failures meet threads still at work.
ParallelSettings SmallParts(int jobs) {
  ParallelSettings settings;
  settings.jobs = jobs;
  settings.part_size = 512;
  settings.write_alignment = 64;
  return settings;
}

TEST(ParallelConversionTest, TheFirstFailedWriteEndsEveryThread) {
  const std::string text = LongText();
  for (uint64_t fail_from : {uint64_t{0}, uint64_t{5000}, uint64_t{40000}}) {
    MemorySource source(text);
    MemoryDestination dest;
    dest.fail_from = fail_from;
    const int jobs = 4;
    const ParallelOutcome outcome =
        ConvertInParallel(source, text.size(), dest, DosToUnix().rule, DosToUnix().convert, SmallParts(jobs));
    EXPECT_EQ(outcome.result.fault, IoFault::kWrite);
    EXPECT_EQ(outcome.result.error, ENOSPC);
    EXPECT_FALSE(dest.finished());
    // Only parts whose place was already taken may still try a write.
    EXPECT_LT(dest.writes_after_failure(), jobs) << fail_from;
  }
}

TEST(ParallelConversionTest, AReadErrorIsReported) {
  const std::string text = LongText();
  for (uint64_t fail_from : {uint64_t{0}, uint64_t{511}, uint64_t{30000}}) {
    MemorySource source(text);
    source.fail_from = fail_from;
    MemoryDestination dest;
    const ParallelOutcome outcome =
        ConvertInParallel(source, text.size(), dest, DosToUnix().rule, DosToUnix().convert, SmallParts(4));
    EXPECT_EQ(outcome.result.fault, IoFault::kRead) << fail_from;
    EXPECT_EQ(outcome.result.error, EIO);
    EXPECT_FALSE(dest.finished());
  }
}

// Memory that runs out in any part ends the run as a failure of its own,
// on whichever thread, and leaves the destination unfinished.
TEST(ParallelConversionTest, MemoryThatRunsOutEndsTheRun) {
  const std::string text = LongText();
  struct OutOfMemorySource : PositionedSource {
    explicit OutOfMemorySource(const std::string& text) : inner(text) {}
    long ReadAt(uint8_t* buffer, size_t n, uint64_t offset) override {
      if (offset + n > from) throw std::bad_alloc();
      return inner.ReadAt(buffer, n, offset);
    }
    MemorySource inner;
    uint64_t from = 0;
  };
  for (uint64_t from : {uint64_t{0}, uint64_t{5000}, uint64_t{40000}}) {
    for (int jobs : {1, 4}) {
      OutOfMemorySource source(text);
      source.from = from;
      MemoryDestination dest;
      const ParallelOutcome outcome =
          ConvertInParallel(source, text.size(), dest, DosToUnix().rule, DosToUnix().convert, SmallParts(jobs));
      EXPECT_EQ(outcome.result.fault, IoFault::kRead) << from;
      EXPECT_EQ(outcome.result.error, ENOMEM);
      EXPECT_FALSE(dest.finished());
    }
  }
}

// Cut by another program before or while it is read: the run ends and says
// how far the source was converted without a gap, short of its size.
TEST(ParallelConversionTest, ASourceCutWhileReadShowsInWhatWasRead) {
  const std::string text = LongText();
  for (uint64_t shrink_after : {uint64_t{0}, uint64_t{3}, uint64_t{40}}) {
    for (uint64_t shrink_to : {uint64_t{0}, uint64_t{700}, uint64_t{33333}}) {
      MemorySource source(text);
      source.shrink_after = shrink_after;
      source.shrink_to = shrink_to;
      MemoryDestination dest;
      const ParallelOutcome outcome =
          ConvertInParallel(source, text.size(), dest, DosToUnix().rule, DosToUnix().convert, SmallParts(4));
      EXPECT_LT(outcome.read, text.size()) << shrink_after << " " << shrink_to;
      EXPECT_FALSE(dest.finished());
    }
  }
}

// Written anew in place by another program between the reads that cut it
// into parts, with its length the same: the parts no longer join, and the
// run stops short rather than give a line end twice or lose one.
TEST(ParallelConversionTest, ASourceRewrittenWhileReadShowsInWhatWasRead) {
  std::string text;
  while (text.size() < 8 * 1024) text += "ab\r\n";
  MemorySource source(text);
  // The same pairs one byte on: every place a part may start moves.
  source.rewritten = "\n" + text.substr(0, text.size() - 1);
  source.rewrite_after = 1;  // after the first part has found where it ends
  MemoryDestination dest;
  const ParallelOutcome outcome =
      ConvertInParallel(source, text.size(), dest, DosToUnix().rule, DosToUnix().convert, SmallParts(1));
  EXPECT_LT(outcome.read, text.size());
  EXPECT_FALSE(dest.finished());
}

// A file that grew since its size was taken is converted to its end, as a
// sequential run reads it.
TEST(ParallelConversionTest, ASourceThatGrewIsReadToItsEnd) {
  const std::string text = LongText();
  const uint64_t size_seen = text.size() - 1000;
  MemorySource source(text);
  MemoryDestination dest;
  const ParallelOutcome outcome =
      ConvertInParallel(source, size_seen, dest, DosToUnix().rule, DosToUnix().convert, SmallParts(4));
  ASSERT_TRUE(outcome.result.ok());
  EXPECT_EQ(outcome.read, text.size());
  EXPECT_TRUE(dest.data() == Sequential(DosToUnix(), text));
}

}  // namespace
}  // namespace varnel
