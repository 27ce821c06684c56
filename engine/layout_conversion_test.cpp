/*
 * Checks the layout conversion against a table of short texts, each converted at several chunk
 * sizes, once with the kind of line end given and once with the kind found on the way. Both runs
 * must give the same bytes. The tests after the table cover what it can't show: short reads that
 * leave old bytes behind a block, state left over from an earlier run, write failures and
 * PutNewline() by itself. Texts are converted in bytes, the default units.
 */
#include "engine/layout_conversion.h"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "engine/conversion_settings.h"
#include "testing/memory_run.h"
#include "testing/reference_conversions.h"

namespace varnel {
namespace {

using testing::Bytes;
using testing::Tokens;

// Options as three letters, upper case when set: "MCk" is the default.
ConversionOptions OptionsFrom(const char* mck) {
  // The letters count by position, and anything but the expected capital clears the option: "CMk"
  // would clear all three.
  ConversionOptions o;
  o.MaintainLayout = mck[0] == 'M';
  o.CutMultipleBlanks = mck[1] == 'C';
  o.KeepTabs = mck[2] == 'K';
  return o;
}

// ConvertLayout with its first two inputs bound, in the shape RunOver takes.
auto Layout(LineEnding kind, const ConversionOptions& options) {
  return [kind, options](InputStream& in, OutputStream& out) { return ConvertLayout(kind, options, in, out); };
}

// ConvertLayoutDetecting, the kind it found left in *found.
auto LayoutDetecting(const ConversionOptions& options, LineEnding* found) {
  // The pointer is kept in the returned function, so the variable it points to must live until the
  // run is over.
  return
      [options, found](InputStream& in, OutputStream& out) { return ConvertLayoutDetecting(options, in, out, found); };
}

struct LayoutCase {
  const char* options;
  // How line ends are paired shows in the output. "A LF LF LF B" gives two CR LF: the first LF
  // reads the second as an empty line and writes both, and the third only leads on to B. With
  // three CR LF pairs each line end reads only the CR of the next pair, whose LF then acts as a
  // line end again, so three come out.
  const char* source;
  // A blank before the line end changes the indent under "MCk". "A CR LF SP SP SP B" keeps two
  // blanks: LineEnd() writes the first, the second is copied and sets drop_blanks_, the third is
  // dropped. In "A SP CR LF SP SP SP B" the flag is already set at the line end, so only the first
  // survives.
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
    {"mCk", "A LF LF B", "A SP SP B"},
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
    // Outside a CR source a lone CR ends a line like any other line end; the
    // byte after it starts the next line.
    {"MCk", "A CR LF B CR C CR LF", "A SP B SP C SP"},
    {"MCk", "A LF CR B", "A CR LF CR LF B"},
    {"mCk", "A LF CR B", "A SP SP B"},
    {"MCk", "A LF B CR CR LF C", "A SP B CR LF CR LF C"},
    {"MCk", "A CR LF B CR SP SP SP C", "A SP B CR LF SP SP C"},
    {"MCK", "A LF B CR TAB C", "A SP B CR LF TAB C"},
    {"mCK", "A LF B CR TAB C", "A SP B SP TAB C"},
    {"mck", "A LF B SP CR SP C", "A SP B SP SP C"},
    {"MCk", "x CR LF ab SP CR", "x SP ab SP"},
    {"mCk", "x CR LF ab SP CR", "x SP ab SP SP"},
    // Blank runs that straddle the scanner's 16-byte chunks.
    {"MCk", "abcdefghijklmno SP SP SP pq", "abcdefghijklmno SP pq"},
    {"MCk", "abcdefghijklmn SP SP SP SP SP SP SP SP SP SP SP SP SP SP SP SP SP SP z", "abcdefghijklmn SP z"},
};

TEST(LayoutConversionTest, ReflowsByteForByte) {
  for (const LayoutCase& c : kLayoutCases) {
    const std::string source = Bytes(c.source);
    const ConversionOptions options = OptionsFrom(c.options);
    const LineEnding kind = reference::Detect(source);
    // The sizes move the block ends about. A line end that is the last unit of its block is left
    // to LineEnd(), while one with enough text after it can be settled by QuickLineEnd(), and both
    // must agree.
    for (size_t chunk : {size_t{1}, size_t{2}, size_t{5}, size_t{1 << 20}}) {
      auto run = testing::RunOver(Layout(kind, options), source, chunk);
      EXPECT_EQ(Tokens(run.bytes), Tokens(Bytes(c.dest))) << c.options << ": " << c.source << " chunk " << chunk;
      // Starts as a real kind, so that a run which failed to store its result would show up in the
      // rows of any other kind, those without a line end among them.
      LineEnding found = LE_CRLF;
      run = testing::RunOver(LayoutDetecting(options, &found), source, chunk);
      EXPECT_EQ(Tokens(run.bytes), Tokens(Bytes(c.dest))) << "detecting " << c.options << ": " << c.source;
      EXPECT_EQ(found, kind) << c.source;
    }
  }
}

// Serves bytes in reads of the sizes listed, the last one repeating.
class SizedReads : public BlockFile {
 public:
  // sizes must hold at least one entry, since ReadBlock() takes size() - 1 as the last index.
  SizedReads(std::string data, std::vector<size_t> sizes) : data_(std::move(data)), sizes_(std::move(sizes)) {}
  long ReadBlock(uint8_t* buffer, size_t n) override {
    // The smallest of the room offered, the size listed for this read and what is left. With sizes
    // {16, 3} and 22 bytes of text the reads give 16, 3 and 3 bytes, then 0 for the end.
    const size_t take = std::min({n, sizes_[std::min(reads_++, sizes_.size() - 1)], data_.size() - at_});
    data_.copy(reinterpret_cast<char*>(buffer), take, at_);
    at_ += take;
    return static_cast<long>(take);
  }
  long WriteBlock(const uint8_t*, size_t) override { return -1; }
  int Close() override { return 0; }

 private:
  std::string data_;
  std::vector<size_t> sizes_;
  size_t reads_ = 0, at_ = 0;
};

// A long first read leaves ordinary bytes in the stream's block behind the
// later, shorter reads: a line end at the end of a block must wait for the
// next block, whatever lies behind it.
TEST(LayoutConversionTest, LineEndsAtTheEndOfABlockWaitForTheNext) {
  struct Case {
    const char* options;
    std::vector<size_t> reads;
    const char* source;
    const char* dest;
  };
  // The 16 z's use up the first read, so the second starts at A and ends inside or right after the
  // line end. In the last case it is "A CR": taking the z left behind it for the next unit would
  // make the CR a line end of its own, and the LF of the next read would add a second blank.
  const Case cases[] = {
      {"MCk", {16, 3}, "zzzzzzzzzzzzzzzz A CR LF SP B", "zzzzzzzzzzzzzzzz A CR LF SP B"},
      {"MCk", {16, 3}, "zzzzzzzzzzzzzzzz A CR LF CR LF B", "zzzzzzzzzzzzzzzz A CR LF CR LF B"},
      {"mCk", {16, 2}, "zzzzzzzzzzzzzzzz A CR LF B", "zzzzzzzzzzzzzzzz A SP B"},
  };
  for (const Case& c : cases) {
    const ConversionOptions options = OptionsFrom(c.options);
    InputStream in(std::make_unique<SizedReads>(Bytes(c.source), c.reads));
    auto sink = std::make_shared<testing::MemoryFile::Shared>();
    OutputStream out(std::make_unique<testing::MemoryFile>(sink, 1 << 20));
    // Closes both streams, so the sink is complete when it is compared, though out is still in
    // scope.
    ConvertLayout(LE_CRLF, options, in, out);
    EXPECT_EQ(Tokens(sink->data), Tokens(Bytes(c.dest))) << c.options << ": " << c.source;
  }
}

TEST(LayoutConversionTest, RunsDoNotInfluenceEachOther) {
  const ConversionOptions options = OptionsFrom("Mck");
  // This run ends with drop_blanks_ set, because its line ended in a blank. Were the flag to
  // outlast the run, the next text would lose its first blank and come out as "SP x".
  testing::RunOver(Layout(LE_CRLF, options), Bytes("A SP CR LF"));
  EXPECT_EQ(testing::RunOver(Layout(LE_NONE, options), Bytes("SP SP x")).bytes, Bytes("SP SP x"));
}

TEST(LayoutConversionTest, Failures) {
  // The text stops at its line end, where LineEnd() returns false to end the cycles. That is a
  // normal end and must be reported as ok.
  auto run = testing::RunOver(Layout(LE_CRLF, ConversionOptions{}), "a\r\n");
  EXPECT_TRUE(run.result.ok());

  auto sink = std::make_shared<testing::MemoryFile::Shared>();
  auto source = std::make_shared<testing::MemoryFile::Shared>();
  source->data = std::string(5000, 'w');
  InputStream in(std::make_unique<testing::MemoryFile>(source, 100));
  // The source gives its 5000 bytes without a fault and the sink refuses after 300, so the fault
  // has to name the write side.
  OutputStream out(std::make_unique<testing::MemoryFile>(sink, 100, testing::Faults{.limit = 300, .error = ENOSPC}));
  ConversionResult r = ConvertLayout(LE_LF, ConversionOptions{}, in, out);
  EXPECT_EQ(r.fault, IoFault::kWrite);
  EXPECT_FALSE(in.is_open());
  EXPECT_FALSE(out.is_open());
}

TEST(LayoutConversionTest, PutNewlineWritesCrLf) {
  auto sink = std::make_shared<testing::MemoryFile::Shared>();
  auto out = testing::MemoryOutput(sink);
  PutNewline(*out);
  // The stream gathers its output in a block, so it is closed before the sink is looked at.
  out->Close();
  EXPECT_EQ(sink->data, "\r\n");
}

}  // namespace
}  // namespace varnel
