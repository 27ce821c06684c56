#include "engine/format_conversion.h"

#include <gtest/gtest.h>

#include "engine/conversion_settings.h"
#include "engine/engine_test_util.h"
#include "engine/layout_conversion.h"

namespace varnel {
namespace {

using testing::Bytes;
using testing::RecordingUi;
using testing::Tokens;

struct FormatCase {
  bool mac;
  LineEnding kind;
  const char* source;
  const char* dest;
};

const FormatCase kFormatCases[] = {
    {false, LE_CRLF, "A CR LF B CR LF", "A LF B LF"},
    {false, LE_CRLF, "A CR LF B CR C LF", "A LF B C LF"},
    {false, LE_LF, "A LF B LF", "A CR LF B CR LF"},
    {false, LE_LF, "A LF B CR LF", "A CR LF B CR CR LF"},
    {false, LE_CR, "A CR B CR LF", "A CR B CR LF"},  // nothing to convert: copied
    {false, LE_NONE, "A B C", "A B C"},
    {true, LE_CRLF, "A CR LF B CR LF", "A CR B CR"},
    {true, LE_CRLF, "A CR LF B CR C LF", "A CR B CR LF"},
    {true, LE_CRLF, "A CR LF B CR", "A CR B CR"},
    {true, LE_CRLF, "LF A CR CR", "LF A CR"},
    {true, LE_CR, "A CR B CR", "A CR LF B CR LF"},
    {true, LE_CR, "A CR B CR LF", "A CR LF B CR LF LF"},
    {true, LE_LF, "A LF B CR LF", "A LF B LF"},
    {true, LE_NONE, "A B C", "A B C"},
    {true, LE_NONE, "A CR B", "A B"},
    {false, LE_CRLF, "", ""},
    {true, LE_CR, "", ""},
    {false, LE_LF, "FF NUL x LF FF", "FF NUL x CR LF FF"},
};

TEST(FormatConversionTest, RewritesLineEndsByteForByte) {
  for (const FormatCase& c : kFormatCases) {
    for (size_t chunk : {size_t{1}, size_t{2}, size_t{3}, size_t{1 << 20}}) {
      State.DetectedEnding = c.kind;
      RecordingUi ui;
      auto run = testing::RunOver(c.mac ? ConvertMac : ConvertUnix, Bytes(c.source), ui, chunk);
      EXPECT_EQ(Tokens(run.bytes), Tokens(Bytes(c.dest)))
          << (c.mac ? "mac " : "unix ") << LineEndingName(c.kind) << ": " << c.source << " chunk " << chunk;
      EXPECT_TRUE(run.result.ok());
    }
  }
}

TEST(FormatConversionTest, FrameSetsCursorAndCaptionsInOrder) {
  struct Frame {
    bool mac;
    LineEnding kind;
    const char* caption;
  };
  const Frame frames[] = {
      {false, LE_CRLF, "Converting To UNIX ..."}, {false, LE_LF, "Converting To DOS ..."},
      {false, LE_CR, "Converting To DOS ..."},    {false, LE_NONE, "Converting To DOS ..."},
      {true, LE_CRLF, "Converting To MAC ..."},   {true, LE_CR, "Converting To DOS ..."},
      {true, LE_LF, "Converting To DOS ..."},     {true, LE_NONE, "Converting To DOS ..."},
  };
  for (const Frame& f : frames) {
    State.DetectedEnding = f.kind;
    RecordingUi ui;
    testing::RunOver(f.mac ? ConvertMac : ConvertUnix, "x\r\n", ui);
    const std::vector<std::string> expected = {"cursor wait", std::string("caption ") + f.caption, "cursor arrow",
                                               "caption Varnel for Windows"};
    EXPECT_EQ(ui.calls, expected);
  }
}

TEST(FormatConversionTest, ReportsReadAndWriteFailuresAndClosesBoth) {
  State.DetectedEnding = LE_CRLF;
  RecordingUi ui;
  auto read_shared = std::make_shared<testing::MemoryFile::Shared>();
  read_shared->data = std::string(1000, 'a');
  auto sink = std::make_shared<testing::MemoryFile::Shared>();
  {
    InputStream in(std::make_unique<testing::MemoryFile>(read_shared, 64, 100, EIO));
    OutputStream out(std::make_unique<testing::MemoryFile>(sink, 64));
    ConversionResult r = ConvertUnix(ui, in, out);
    EXPECT_EQ(r.fault, IoFault::kRead);
    EXPECT_EQ(r.error, EIO);
    EXPECT_FALSE(in.is_open());
    EXPECT_FALSE(out.is_open());
    EXPECT_EQ(sink->data, std::string(100, 'a'));
  }
  {
    read_shared->read_at = 0;
    InputStream in(std::make_unique<testing::MemoryFile>(read_shared, 64));
    OutputStream out(std::make_unique<testing::MemoryFile>(sink, 64, 10, ENOSPC));
    ConversionResult r = ConvertMac(ui, in, out);
    EXPECT_EQ(r.fault, IoFault::kWrite);
    EXPECT_EQ(r.error, ENOSPC);
    EXPECT_EQ(ui.calls.back(), "caption Varnel for Windows");
  }
}

}  // namespace
}  // namespace varnel

namespace varnel {
namespace {

// Serves the same text for ever, as /dev/zero or a busy pipe would.
class EndlessFile : public BlockFile {
 public:
  long ReadBlock(uint8_t* buffer, size_t n) override {
    for (size_t i = 0; i < n; ++i) buffer[i] = "ab\r\n"[i % 4];
    return static_cast<long>(n);
  }
  long WriteBlock(const uint8_t*, size_t) override { return -1; }
  int Close() override { return 0; }
};

TEST(ConversionStopTest, AFailedWriteEndsTheReadingOfAnEndlessSource) {
  using Convert = ConversionResult (*)(ConversionUi&, InputStream&, OutputStream&);
  const Convert conversions[] = {ConvertUnix, ConvertMac, ConvertLayout};
  for (Convert convert : conversions) {
    for (LineEnding kind : {LE_CRLF, LE_LF, LE_CR, LE_NONE}) {
      State.DetectedEnding = kind;
      RecordingUi ui;
      auto sink = std::make_shared<testing::MemoryFile::Shared>();
      InputStream in(std::make_unique<EndlessFile>());
      OutputStream out(std::make_unique<testing::MemoryFile>(sink, 4096, 10, ENOSPC));
      ConversionResult r = convert(ui, in, out);  // returns at all
      EXPECT_EQ(r.fault, IoFault::kWrite);
      EXPECT_EQ(r.error, ENOSPC);
    }
  }
}

}  // namespace
}  // namespace varnel
