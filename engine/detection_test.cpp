/*
 * Checks that the first line end alone decides a text's kind, and how far the stream moves to
 * learn it. One table drives both the scan, which consumes the line end, and the copy, which stops
 * in front of it after writing the bytes before. The tests on real files also check when the
 * caller is left holding an open stream.
 */
#include "engine/detection.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "testing/test_files.h"
#include "testing/test_support.h"

namespace varnel {
namespace {

using testing::Bytes;

struct DetectCase {
  const char* source;
  LineEnding kind;
  // Stream position after the scan. Telling CR from CRLF takes the byte after the CR, which stays
  // consumed: A CR B CR LF gives 3, but A LF B CR LF gives 2.
  size_t bytes_read;
};

const DetectCase kDetectCases[] = {
    {"A LF B CR LF", LE_LF, 2}, {"A CR LF B LF", LE_CRLF, 3},
    {"A CR B CR LF", LE_CR, 3}, {"A B C CR", LE_CR, 4},
    {"CR CR LF", LE_CR, 2},     {"LF", LE_LF, 1},
    {"A B C", LE_NONE, 3},      {"", LE_NONE, 0},
};

TEST(DetectionTest, FirstLineEndDecidesAndScanStopsThere) {
  for (const DetectCase& c : kDetectCases) {
    // Chunks of one byte part a CR from its LF, so the kind must not depend on both arriving
    // together.
    for (size_t chunk : {size_t{1}, size_t{2}, size_t{4096}}) {
      auto in = testing::MemoryInput(Bytes(c.source), chunk);
      EXPECT_EQ(ScanFirstLineEnd(*in), c.kind) << c.source;
      EXPECT_EQ(in->position(), c.bytes_read) << c.source << " chunk " << chunk;
    }
  }
}

TEST(DetectionTest, OddBytesArePassedOver) {
  // The explicit length keeps the NUL, which would otherwise end the string.
  const std::string source = std::string("\xFF\x1A\x00", 3) + "A\n";
  auto in = testing::MemoryInput(source, 1);
  EXPECT_EQ(ScanFirstLineEnd(*in), LE_LF);
  EXPECT_EQ(in->position(), 5u);
}

TEST(DetectionTest, DetectOpensTheFileAndLeavesItOpenAfterTheLineEnd) {
  testing::TempDir dir;
  const std::string name = dir / "detect.txt";
  testing::WriteFile(name, "ab\r\ncd");
  std::unique_ptr<InputStream> opened;
  EXPECT_EQ(DetectLineEnding(name, opened), LE_CRLF);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->Read(), 'c');
}

TEST(DetectionTest, UnopenableSourceLeavesTheSlotEmpty) {
  // Filled beforehand, so the test shows that a failed open clears the slot.
  std::unique_ptr<InputStream> opened = std::make_unique<InputStream>();
  EXPECT_EQ(DetectLineEnding("/nonexistent/varnel.txt", opened), LE_NONE);
  EXPECT_FALSE(opened);
}

// A UTF-32 mark is no UTF-16 one: such a source is refused as one that
// cannot be opened; UTF-16 is read in its units.
TEST(DetectionTest, Utf32SourceIsRefusedAndUtf16IsRead) {
  testing::TempDir dir;
  struct Case {
    std::string bytes;
    LineEnding kind;  // LE_NONE: refused
  };
  const Case cases[] = {
      {std::string("\xFF\xFE\0\0\r\0\0\0\n\0\0\0", 12), LE_NONE},
      {std::string("\0\0\xFE\xFF\0\0\0\n", 8), LE_NONE},
      {std::string("\xFF\xFE\r\0\n\0", 6), LE_CRLF},
      {std::string("\xFF\xFE\0", 3), LE_NONE},
  };
  for (const Case& c : cases) {
    const std::string name = dir / "wide.txt";
    testing::WriteFile(name, c.bytes);
    // LE_NONE alone is not refusal: the three-byte case, a UTF-16 mark and one odd byte, opens but
    // holds no line end.
    const bool refused = c.bytes.size() >= 4 && c.kind == LE_NONE;
    std::unique_ptr<InputStream> opened;
    EXPECT_EQ(DetectLineEnding(name, opened), c.kind);
    EXPECT_EQ(static_cast<bool>(opened), !refused) << c.bytes.size();
  }
}

TEST(DetectionTest, CopyToFirstLineEndStopsOnItAndClassifiesIt) {
  for (const DetectCase& c : kDetectCases) {
    const std::string source = Bytes(c.source);
    for (size_t chunk : {size_t{1}, size_t{3}, size_t{4096}}) {
      auto in = testing::MemoryInput(source, chunk);
      auto sink = std::make_shared<testing::MemoryFile::Shared>();
      auto out = testing::MemoryOutput(sink);
      EXPECT_EQ(CopyToFirstLineEnd(*in, *out), c.kind) << c.source;
      // The line end stays unread here, so bytes_read does not apply: A CR LF B LF gives 1, not 3.
      const size_t head =
          source.find_first_of("\r\n") == std::string::npos ? source.size() : source.find_first_of("\r\n");
      EXPECT_EQ(in->position(), head) << c.source;
      out->Close();
      EXPECT_EQ(sink->data, source.substr(0, head));
    }
  }
}

TEST(LineEndingTest, Names) {
  EXPECT_STREQ(LineEndingName(LE_CRLF), "CRLF");
  EXPECT_STREQ(LineEndingName(LE_LF), "LF");
  EXPECT_STREQ(LineEndingName(LE_CR), "CR");
  EXPECT_STREQ(LineEndingName(LE_NONE), "none");
}

}  // namespace
}  // namespace varnel
