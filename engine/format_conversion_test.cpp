/*
 * Runs ConvertFormat() over a table of short texts for both format pairs, then over memory files
 * that fail on reading or writing. Each row goes through at several chunk sizes, and the result
 * must not depend on them. The kind of line end is handed to the converter by the row, not
 * detected. The units argument is left at its default, so these texts are converted byte by byte.
 */
#include "engine/format_conversion.h"

#include <gtest/gtest.h>

#include "engine/conversion_settings.h"
#include "testing/memory_run.h"

namespace varnel {
namespace {

using testing::Bytes;
using testing::Tokens;

constexpr FormatPair kUnix = FormatPair::kDosUnix;
constexpr FormatPair kMac = FormatPair::kDosMac;

// ConvertFormat with its first two inputs bound, in the shape RunOver takes.
auto Format(LineEnding kind, FormatPair pair) {
  return [kind, pair](InputStream& in, OutputStream& out) { return ConvertFormat(kind, pair, in, out); };
}

struct FormatCase {
  FormatPair pair;
  // Need not match the text: the row "LF A CR CR" says LE_CRLF though its first line end is an LF.
  // It comes out unchanged because no LF there follows a CR.
  LineEnding kind;
  const char* source;
  const char* dest;
};

const FormatCase kFormatCases[] = {
    {kUnix, LE_CRLF, "A CR LF B CR LF", "A LF B LF"},
    {kUnix, LE_CRLF, "A CR LF B CR C LF", "A LF B C LF"},
    {kUnix, LE_LF, "A LF B LF", "A CR LF B CR LF"},
    {kUnix, LE_LF, "A LF B CR LF", "A CR LF B CR CR LF"},
    {kUnix, LE_CR, "A CR B CR LF", "A CR B CR LF"},  // nothing to convert: copied
    {kUnix, LE_NONE, "A B C", "A B C"},
    {kMac, LE_CRLF, "A CR LF B CR LF", "A CR B CR"},
    // A lone CR is a line end of its own: the byte after it is kept.
    {kMac, LE_CRLF, "A CR LF B CR C LF", "A CR B CR C LF"},
    {kMac, LE_CRLF, "A CR LF B CR", "A CR B CR"},
    {kMac, LE_CRLF, "LF A CR CR", "LF A CR CR"},
    {kMac, LE_CRLF, "A CR LF CR CR LF LF B", "A CR CR CR LF B"},
    {kMac, LE_CRLF, "CR LF CR FF CR NUL CR TAB", "CR CR FF CR NUL CR TAB"},
    {kMac, LE_CR, "A CR B CR", "A CR LF B CR LF"},
    {kMac, LE_CR, "A CR B CR LF", "A CR LF B CR LF LF"},
    {kMac, LE_LF, "A LF B CR LF", "A LF B LF"},
    {kMac, LE_NONE, "A B C", "A B C"},
    {kMac, LE_NONE, "A CR B", "A B"},
    {kUnix, LE_CRLF, "", ""},
    {kMac, LE_CR, "", ""},
    {kUnix, LE_LF, "FF NUL x LF FF", "FF NUL x CR LF FF"},
};

TEST(FormatConversionTest, RewritesLineEndsByteForByte) {
  for (const FormatCase& c : kFormatCases) {
    // Small chunks can part a CR from its LF. DropPairedLf() must then carry the CR over in
    // after_cr, or "A CR LF B" would keep its LF.
    for (size_t chunk : {size_t{1}, size_t{2}, size_t{3}, size_t{1 << 20}}) {
      auto run = testing::RunOver(Format(c.kind, c.pair), Bytes(c.source), chunk);
      EXPECT_EQ(Tokens(run.bytes), Tokens(Bytes(c.dest)))
          << (c.pair == kMac ? "mac " : "unix ") << LineEndingName(c.kind) << ": " << c.source << " chunk " << chunk;
      EXPECT_TRUE(run.result.ok());
    }
  }
}

TEST(FormatConversionTest, ReportsReadAndWriteFailuresAndClosesBoth) {
  auto read_shared = std::make_shared<testing::MemoryFile::Shared>();
  read_shared->data = std::string(1000, 'a');
  auto sink = std::make_shared<testing::MemoryFile::Shared>();
  {
    InputStream in(std::make_unique<testing::MemoryFile>(read_shared, 64, testing::Faults{.limit = 100, .error = EIO}));
    OutputStream out(std::make_unique<testing::MemoryFile>(sink, 64));
    ConversionResult r = ConvertFormat(LE_CRLF, kUnix, in, out);
    EXPECT_EQ(r.fault, IoFault::kRead);
    EXPECT_EQ(r.error, EIO);
    EXPECT_FALSE(in.is_open());
    EXPECT_FALSE(out.is_open());
    // The bytes read before the fault still reach the sink: 100 of the 1000.
    EXPECT_EQ(sink->data, std::string(100, 'a'));
  }
  {
    // The read position lives in the shared state, which outlasts the first stream, so the second
    // run needs it set back to the start. The sink still holds the first run's 100 bytes, which is
    // why only the fault is checked below.
    read_shared->read_at = 0;
    InputStream in(std::make_unique<testing::MemoryFile>(read_shared, 64));
    OutputStream out(std::make_unique<testing::MemoryFile>(sink, 64, testing::Faults{.limit = 10, .error = ENOSPC}));
    ConversionResult r = ConvertFormat(LE_CRLF, kMac, in, out);
    EXPECT_EQ(r.fault, IoFault::kWrite);
    EXPECT_EQ(r.error, ENOSPC);
  }
}

}  // namespace
}  // namespace varnel
