/*
 * Checks the conversion and detect commands from the outside, by the bytes, files and lines they
 * leave. Stream conversion runs in memory and is compared with a separate reference for each
 * option set. The file commands run on real files in a temporary directory, with a RunEnv whose
 * callbacks collect what would be printed, so that both the files and the reports can be compared.
 */
#include "cli/file_commands.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "cli/cli_test_util.h"
#include "testing/fault_file.h"
#include "testing/test_files.h"
#include "testing/test_support.h"

namespace varnel::cli {
namespace {

using testing::AllOptionSets;
using testing::ReferenceOutput;
using varnel::testing::TempDir;

// Both ways of converting, with a known kind (a file detected first) and in
// one pass (a pipe), give what the rules say, across stream block edges.
TEST(ConvertStreamsTest, DetectedAndOnePassAgreeWithTheRules) {
  std::mt19937 rng(20240611);
  // Short texts put a line end at the very start or end. With chunk 1, the two bytes of "\r\n"
  // arrive in separate blocks.
  std::vector<std::string> texts = {"", "\r", "\n", "\r\n", "abc", "a\r", "x\r\nab \r"};
  for (int i = 0; i < 150; ++i) texts.push_back(testing::RandomText(rng, 40));
  for (const testing::OptionSet& set : AllOptionSets()) {
    for (const std::string& text : texts) {
      const std::string expected = ReferenceOutput(set.options, text);
      for (bool one_pass : {false, true}) {
        for (size_t chunk : {size_t{1}, size_t{7}}) {
          auto in = varnel::testing::MemoryInput(text, chunk);
          auto sink = std::make_shared<varnel::testing::MemoryFile::Shared>();
          auto out = varnel::testing::MemoryOutput(sink, chunk);
          std::optional<LineEnding> kind;
          // Left empty, kind makes ConvertStreams find it on the way; otherwise the reference
          // supplies it, so a detection error in the engine cannot hide here.
          if (!one_pass) kind = reference::Detect(text);
          ConversionResult result = ConvertStreams(set.options, set.options.target, *in, *out, kind);
          ASSERT_TRUE(result.ok());
          ASSERT_EQ(sink->data, expected) << set.flags.back() << " one_pass=" << one_pass << " chunk=" << chunk
                                          << " source " << varnel::testing::Tokens(text);
        }
      }
    }
  }
}

// The callbacks from env() hold this object's address, so it must outlive the RunEnv and stay
// where it is.
struct Recorded {
  std::vector<std::string> errors;
  std::string output;
  RunEnv env() {
    RunEnv env;
    env.error = [this](const std::string& line) { errors.push_back(line); };
    env.output = [this](const std::string& text) { output += text; };
    return env;
  }
};

TEST(RunConversionJobTest, ReadErrorMidwayLeavesNoDestinationAndKeepsAnOldOne) {
  TempDir dir;
  std::string text;
  // 20000 lines of 6 bytes make 120000, so the limit of 5000 strikes well inside the text.
  for (int i = 0; i < 20000; ++i) text += "line\r\n";
  dir.Write("letter.txt", text);
  // The pass without a destination comes first, because the second leaves its "old" file in the
  // shared directory.
  for (bool existing : {false, true}) {
    if (existing) dir.Write("lette_.txt", "old");
    Recorded recorded;
    RunEnv env = recorded.env();
    env.wrap_source = [](std::unique_ptr<BlockFile> file) {
      // A disk that fails every read after the first 5000 bytes.
      return std::make_unique<varnel::testing::FaultFile>(std::move(file), varnel::testing::Faults{.limit = 5000});
    };
    CliOptions options;
    options.command = Command::kFormat;
    ConversionJob job;
    job.options = &options;
    job.source = dir / "letter.txt";
    job.dest = dir / "lette_.txt";
    job.replace = existing;
    EXPECT_FALSE(RunConversionJob(job, env));
    EXPECT_EQ(recorded.errors, std::vector<std::string>{dir / "letter.txt" + ": read failed: Input/output error"});
    if (existing) {
      EXPECT_EQ(dir.Read("lette_.txt"), "old");
      // The exact listing also shows that no temporary file stays behind.
      EXPECT_EQ(dir.List(), (std::set<std::string>{"letter.txt", "lette_.txt"}));
    } else {
      EXPECT_EQ(dir.List(), std::set<std::string>{"letter.txt"});
    }
    EXPECT_EQ(dir.Read("letter.txt"), text);
  }
}

TEST(DetectFileTest, PrintsTheKindOfEachFile) {
  TempDir dir;
  struct Case {
    const char* bytes;
    // The first line end decides: "a\r\nb\n" is CRLF despite the later LF.
    const char* kind;
  } cases[] = {
      {"a\r\nb\n", "CRLF"}, {"a\nb\r\n", "LF"}, {"a\rb\r\n", "CR"}, {"ab\r", "CR"}, {"abc", "none"}, {"", "none"},
  };
  for (const Case& c : cases) {
    dir.Write("f", c.bytes);
    Recorded recorded;
    EXPECT_TRUE(DetectFile(dir / "f", recorded.env()));
    EXPECT_EQ(recorded.output, dir / "f" + ": " + c.kind + "\n");
    EXPECT_TRUE(recorded.errors.empty());
  }
}

}  // namespace
}  // namespace varnel::cli
