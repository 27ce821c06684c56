#include "engine/layout_conversion.h"

#include <gtest/gtest.h>

#include "engine/conversion_settings.h"
#include "engine/engine_test_util.h"
#include "testing/reference_conversions.h"

namespace varnel {
namespace {

using testing::Bytes;
using testing::RecordingUi;
using testing::Tokens;

// Options as three letters, upper case when set: "MCk" is the default.
ConversionOptions OptionsFrom(const char* mck) {
  ConversionOptions o;
  o.MaintainLayout = mck[0] == 'M';
  o.CutMultipleBlanks = mck[1] == 'C';
  o.KeepTabs = mck[2] == 'K';
  return o;
}

struct LayoutCase {
  const char* options;
  const char* source;
  const char* dest;
};

// The kind is always that of the source's first line end.
const LayoutCase kLayoutCases[] = {
    {"MCk", "", ""},
    {"mcK", "", ""},
    {"MCk", "abc", "abc"},
    {"MCk", "Line SP one CR LF line SP two CR LF", "Line SP one SP line SP two SP"},
    {"MCk", "A CR LF B", "A SP B"},
    {"MCk", "A LF B", "A SP B"},
    {"MCk", "A CR B", "A SP B"},
    {"MCk", "CR LF", "SP"},
    {"MCk", "LF", "SP"},
    {"MCk", "CR", "SP"},
    {"MCk", "A CR LF CR LF B", "A CR LF CR LF B"},
    {"mCk", "A CR LF CR LF B", "A SP SP B"},
    {"MCk", "A CR LF CR LF CR LF B", "A CR LF CR LF CR LF B"},
    {"MCk", "A LF LF LF B", "A CR LF CR LF B"},
    {"MCk", "This SP is SP CR LF a SP test", "This SP is SP a SP test"},
    {"mCk", "This SP is SP CR LF a SP test", "This SP is SP SP a SP test"},
    {"mCk", "A SP CR LF B", "A SP SP B"},
    {"MCk", "A CR LF SP SP SP B", "A CR LF SP SP B"},
    {"Mck", "A CR LF SP SP SP B", "A CR LF SP SP SP B"},
    {"mCk", "A CR LF SP SP SP B", "A SP SP B"},
    {"mck", "A CR LF SP SP SP B", "A SP SP SP SP B"},
    {"MCk", "A SP CR LF SP SP SP B", "A SP CR LF SP B"},
    {"Mck", "A SP CR LF SP SP SP B", "A SP CR LF SP SP B"},
    {"MCk", "A CR LF TAB B", "A CR LF SP B"},
    {"MCK", "A CR LF TAB B", "A CR LF TAB B"},
    {"mCK", "A CR LF TAB B", "A SP TAB B"},
    {"MCk", "A SP SP SP SP B", "A SP B"},
    {"Mck", "A SP SP SP SP B", "A SP SP SP SP B"},
    {"MCk", "A SP TAB SP B", "A SP SP B"},
    {"MCK", "A SP TAB SP B", "A SP TAB SP B"},
    {"MCk", "A CR LF SP CR LF B", "A CR LF SP B"},
    {"MCk", "CR LF A", "SP A"},
    {"MCk", "CR LF CR LF A", "CR LF CR LF A"},
    {"MCk", "A CR LF CR LF", "A CR LF CR LF"},
    {"mCk", "A CR LF CR LF", "A SP SP"},
    {"MCk", "A CR LF CR LF SP SP B", "A CR LF CR LF CR LF SP SP B"},
    {"MCk", "A LF LF TAB LF B", "A CR LF CR LF SP B"},
    {"MCk", "A FF B", "A FF B"},
    {"MCk", "A FF CR LF B", "A FF SP B"},
    {"MCk", "A CR B CR LF C", "A SP B CR LF CR LF C"},
    {"MCk", "A CR LF B CR C CR LF", "A SP B CR LF CR LF"},
    {"MCk", "A LF CR B", "A CR LF CR LF B"},
    {"mCk", "A LF CR B", "A SP SP"},
    {"MCk", "x CR LF ab SP CR", "x SP ab SP"},
    {"mCk", "x CR LF ab SP CR", "x SP ab SP SP"},
    // Blank runs that straddle the scanner's 16-byte chunks.
    {"MCk", "abcdefghijklmno SP SP SP pq", "abcdefghijklmno SP pq"},
    {"MCk", "abcdefghijklmn SP SP SP SP SP SP SP SP SP SP SP SP SP SP SP SP SP SP z", "abcdefghijklmn SP z"},
};

TEST(LayoutConversionTest, ReflowsByteForByte) {
  for (const LayoutCase& c : kLayoutCases) {
    const std::string source = Bytes(c.source);
    Options = OptionsFrom(c.options);
    for (size_t chunk : {size_t{1}, size_t{2}, size_t{5}, size_t{1 << 20}}) {
      State.DetectedEnding = reference::Detect(source);
      RecordingUi ui;
      auto run = testing::RunOver(ConvertLayout, source, ui, chunk);
      EXPECT_EQ(Tokens(run.bytes), Tokens(Bytes(c.dest))) << c.options << ": " << c.source << " chunk " << chunk;
      run = testing::RunOver(ConvertLayoutDetecting, source, ui, chunk);
      EXPECT_EQ(Tokens(run.bytes), Tokens(Bytes(c.dest))) << "detecting " << c.options << ": " << c.source;
      EXPECT_EQ(State.DetectedEnding, reference::Detect(source)) << c.source;
    }
  }
  Options = ConversionOptions{};
}

TEST(LayoutConversionTest, RunsDoNotInfluenceEachOther) {
  Options = OptionsFrom("Mck");
  RecordingUi ui;
  State.DetectedEnding = LE_CRLF;
  testing::RunOver(ConvertLayout, Bytes("A SP CR LF"), ui);
  State.DetectedEnding = LE_NONE;
  EXPECT_EQ(testing::RunOver(ConvertLayout, Bytes("SP SP x"), ui).bytes, Bytes("SP SP x"));
  Options = ConversionOptions{};
}

TEST(LayoutConversionTest, FrameAndFailures) {
  RecordingUi ui;
  State.DetectedEnding = LE_CRLF;
  auto run = testing::RunOver(ConvertLayout, "a\r\n", ui);
  const std::vector<std::string> expected = {"cursor wait", "caption Processing ... Please Wait !", "cursor arrow",
                                             "caption Varnel for Windows"};
  EXPECT_EQ(ui.calls, expected);
  EXPECT_TRUE(run.result.ok());

  auto sink = std::make_shared<testing::MemoryFile::Shared>();
  auto source = std::make_shared<testing::MemoryFile::Shared>();
  source->data = std::string(5000, 'w');
  InputStream in(std::make_unique<testing::MemoryFile>(source, 100));
  OutputStream out(std::make_unique<testing::MemoryFile>(sink, 100, 300, ENOSPC));
  ConversionResult r = ConvertLayout(ui, in, out);
  EXPECT_EQ(r.fault, IoFault::kWrite);
  EXPECT_FALSE(in.is_open());
  EXPECT_FALSE(out.is_open());
}

TEST(LayoutConversionTest, PutNewlineWritesCrLf) {
  auto sink = std::make_shared<testing::MemoryFile::Shared>();
  auto out = testing::MemoryOutput(sink);
  PutNewline(*out);
  out->Close();
  EXPECT_EQ(sink->data, "\r\n");
}

}  // namespace
}  // namespace varnel
