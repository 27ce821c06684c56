#include "cli/file_job.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/file_reading.h"

namespace varnel::cli {
namespace {

// The command line as words, the file's name last.
CliOptions Parsed(const std::string& line) {
  std::istringstream words(line);
  std::vector<std::string> args;
  for (std::string word; words >> word;) args.push_back(word);
  ParseResult parsed = ParseArguments(args);
  EXPECT_TRUE(parsed.ok()) << line << ": " << parsed.error;
  return parsed.options;
}

constexpr uint64_t kSmall = 100;
constexpr uint64_t kLarge = kKeptWhole + 1;

TEST(ReadPlanTest, EveryKindOfSourceUnderEveryKindOfSettings) {
  using enum ReadPlan;
  using enum SourceKind;
  // What the file's own settings add to the command line's.
  enum class Adds { kNothing, kRules, kMarkers };
  struct Case {
    const char* line;
    SourceKind source;
    uint64_t size;
    ReadPlan plan;
    bool walked = false;
    bool git = false;
    Adds adds = Adds::kNothing;
  } cases[] = {
      // Standard input is read once, by the conversion, whatever is asked.
      {"format -", kStandardInput, 0, kHandOver},
      {"format --to lf --final-eol add -", kStandardInput, 0, kHandOver},
      // A copy to a name given that nothing is asked of: the conversion
      // opens it; anything asked of it, and a copy beside it, opens here.
      {"format -o out x", kNamed, 0, kHandOver},
      {"format --binary --to lf -o out x", kNamed, 0, kHandOver},
      {"format x", kNamed, 0, kOpen},
      {"format --to lf -o out x", kNamed, 0, kOpen},
      {"format --keep-date -o out x", kNamed, 0, kOpen},
      {"format --to auto -o out x", kNamed, 0, kOpen},
      {"format -o out x", kNamed, 0, kOpen, true},
      {"format -o out x", kNamed, 0, kOpen, false, true},
      {"format -i x", kNamed, 0, kOpen},
      // A pipe or a device: read once, by the conversion.
      {"format --to lf x", kOther, 0, kStream},
      // Nothing asked that binary could stop: streamed.
      {"format x", kRegular, kSmall, kStream},
      {"format --keep-date -o out x", kRegular, kSmall, kStream},
      {"format --binary --to lf x", kRegular, kSmall, kStream},
      {"layout x", kRegular, kSmall, kStream},
      // A plain --to: the head tells binary.
      {"format --to lf x", kRegular, kSmall, kHeadThenStream},
      {"format --to crlf x", kRegular, kLarge, kHeadThenStream},
      // The line properties: the head's counts tell a mark they cannot keep.
      {"format --to lf --final-eol add x", kRegular, kSmall, kCountHead},
      {"format --to lf --bom remove x", kRegular, kLarge, kCountHead},
      // In place: the whole text tells whether anything changes, or, too
      // large to keep under a plain --to, the parts.
      {"format -i --to lf x", kRegular, kSmall, kCountWhole},
      {"format -i --to lf x", kRegular, kKeptWhole, kCountWhole},
      {"format -i --to lf x", kRegular, kLarge, kParts},
      {"format -i --to lf --trim-trailing x", kRegular, kLarge, kCountWhole},
      {"format -i --final-eol add x", kRegular, kSmall, kCountWhole},
      // In place without a target: the conversion against the file itself.
      {"format -i x", kRegular, kSmall, kAgainstItself},
      {"format -i x", kRegular, kLarge, kAgainstItself},
      {"format -i --binary x", kRegular, kSmall, kAgainstItself},
      {"layout -i x", kRegular, kSmall, kAgainstItself},
      // --to auto, git's attributes and the rules of lines: the whole text.
      {"format --to auto -o out x", kRegular, kSmall, kCountWhole},
      {"format -o out x", kRegular, kSmall, kCountWhole, false, true},
      {"format -i x", kRegular, kLarge, kCountWhole, true, true},
      {"format -i --to lf x", kRegular, kLarge, kCountWhole, false, false, Adds::kRules},
      {"format -i --to lf x", kRegular, kLarge, kCountWhole, false, false, Adds::kMarkers},
      {"format --to lf x", kRegular, kSmall, kCountWhole, false, false, Adds::kMarkers},
  };
  for (const Case& c : cases) {
    const CliOptions options = Parsed(c.line);
    CliOptions settings = options;
    if (c.adds == Adds::kRules) settings.rules.max_line_length = 80;
    if (c.adds == Adds::kMarkers) settings.rules.markers = true;
    const PlanFacts facts{.source = c.source, .size = c.size, .walked = c.walked, .git = c.git};
    EXPECT_EQ(PlanReading(options, settings, facts), c.plan)
        << c.line << " (source " << static_cast<int>(c.source) << ", " << c.size << " bytes, walked " << c.walked
        << ", git " << c.git << ")";
  }
}

TEST(ReadPlanTest, BinaryStopsWhereTheBytesWouldChangeAndInPlace) {
  struct Case {
    const char* line;
    bool git;
    bool guards;
  } cases[] = {
      {"format x", false, false},
      {"format --to lf x", false, true},
      {"format --to auto x", false, true},
      {"format --final-eol add x", false, true},
      {"format --trim-trailing x", false, true},
      {"format -i x", false, true},
      {"layout -i x", false, true},
      {"format -i --binary x", false, false},
      {"format --to lf --binary x", false, false},
      // Under git's attributes the whole text decides.
      {"format -i --to lf x", true, false},
  };
  for (const Case& c : cases) {
    const CliOptions options = Parsed(c.line);
    EXPECT_EQ(GuardsBinary(options, options, c.git), c.guards) << c.line << ", git " << c.git;
  }
}

}  // namespace
}  // namespace varnel::cli
