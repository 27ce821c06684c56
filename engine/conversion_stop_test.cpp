// Every conversion stops reading once a write has failed, so a source
// without end cannot keep it running.

#include <functional>

#include <gtest/gtest.h>

#include "engine/format_conversion.h"
#include "engine/layout_conversion.h"
#include "testing/test_support.h"

namespace varnel {
namespace {

// Serves the same text for ever, as /dev/zero or a busy pipe would.
class EndlessFile : public BlockFile {
 public:
  // The pattern starts again at a on each call, so n = 6 gives a, b, CR, LF, a, b. It returns
  // neither 0 nor an error, so the source itself never ends a loop.
  long ReadBlock(uint8_t* buffer, size_t n) override {
    for (size_t i = 0; i < n; ++i) buffer[i] = "ab\r\n"[i % 4];
    return static_cast<long>(n);
  }
  long WriteBlock(const uint8_t*, size_t) override { return -1; }
  int Close() override { return 0; }
};

TEST(ConversionStopTest, AFailedWriteEndsTheReadingOfAnEndlessSource) {
  using Convert = std::function<ConversionResult(LineEnding, InputStream&, OutputStream&)>;
  const ConversionOptions options;
  const Convert conversions[] = {
      [](LineEnding kind, InputStream& in, OutputStream& out) {
        return ConvertFormat(kind, FormatPair::kDosUnix, in, out);
      },
      [](LineEnding kind, InputStream& in, OutputStream& out) {
        return ConvertFormat(kind, FormatPair::kDosMac, in, out);
      },
      [&options](LineEnding kind, InputStream& in, OutputStream& out) { return ConvertLayout(kind, options, in, out); },
      [&options](LineEnding, InputStream& in, OutputStream& out) {
        return ConvertLayoutDetecting(options, in, out, nullptr);
      },
  };
  for (const Convert& convert : conversions) {
    for (LineEnding kind : {LE_CRLF, LE_LF, LE_CR, LE_NONE}) {
      auto sink = std::make_shared<testing::MemoryFile::Shared>();
      InputStream in(std::make_unique<EndlessFile>());
      OutputStream out(
          std::make_unique<testing::MemoryFile>(sink, 4096, testing::Faults{.limit = 10, .error = ENOSPC}));
      ConversionResult r = convert(kind, in, out);  // returns at all
      EXPECT_EQ(r.fault, IoFault::kWrite);
      EXPECT_EQ(r.error, ENOSPC);
    }
  }
}

}  // namespace
}  // namespace varnel
