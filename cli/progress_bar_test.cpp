/*
 * Checks the bar through a sink that keeps each text, so no terminal is needed; the interval test
 * passes its own times instead of waiting. RenderBar is compared with whole lines, ProgressBar
 * with the number and content of its frames, and ProgressFile by reading a memory file through an
 * InputStream to its end.
 */
#include "cli/progress_bar.h"

#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace varnel::cli {
namespace {

using std::chrono::milliseconds;

TEST(RenderBarTest, FillsInProportion) {
  struct Case {
    uint64_t done, total;
    const char* line;
  } cases[] = {
      {0, 200, "f [..........]   0%"},
      {99, 200, "f [####......]  49%"},
      {100, 200, "f [#####.....]  50%"},
      {200, 200, "f [##########] 100%"},
      {300, 200, "f [##########] 100%"},  // a file that grew while read
      // Sizes near the top of the range do not overflow.
      {UINT64_MAX / 2, UINT64_MAX, "f [#####.....]  50%"},
  };
  for (const Case& c : cases) EXPECT_EQ(RenderBar("f", c.done, c.total, 10), c.line) << c.done;
}

// The sink captures this, so a Drawing must stay in place and outlive the bar it serves.
struct Drawing {
  std::vector<std::string> frames;
  ProgressBar::Sink sink() {
    return [this](const std::string& text) { frames.push_back(text); };
  }
};

TEST(ProgressBarTest, RedrawsAtMostOncePerIntervalButAlwaysAtTheEnd) {
  Drawing drawing;
  ProgressBar bar("big.txt", 1000, drawing.sink());
  // Equal to the bar's initial last_, so the first Update draws only because drawn_ is still
  // false.
  ProgressBar::Clock::time_point t0{};
  bar.Update(100, t0);
  bar.Update(200, t0 + milliseconds(50));
  bar.Update(300, t0 + ProgressBar::kInterval - milliseconds(1));
  ASSERT_EQ(drawing.frames.size(), 1u);
  // Exactly one interval after the first drawing is enough; the next call, 1 ms later, draws only
  // because 1000 of 1000 is the end.
  bar.Update(400, t0 + ProgressBar::kInterval);
  bar.Update(1000, t0 + ProgressBar::kInterval + milliseconds(1));
  ASSERT_EQ(drawing.frames.size(), 3u);
  EXPECT_EQ(drawing.frames[0], "\r" + RenderBar("big.txt", 100, 1000, ProgressBar::kWidth));
  EXPECT_EQ(drawing.frames[2], "\r" + RenderBar("big.txt", 1000, 1000, ProgressBar::kWidth));

  bar.Finish();
  ASSERT_EQ(drawing.frames.size(), 4u);
  const std::string& erase = drawing.frames[3];
  // The frame's size counts its leading carriage return, which is taken off to leave the width to
  // blank.
  EXPECT_EQ(erase, "\r" + std::string(drawing.frames[2].size() - 1, ' ') + "\r");
}

TEST(ProgressBarTest, FinishWithoutDrawingPrintsNothing) {
  Drawing drawing;
  ProgressBar bar("x", 10, drawing.sink());
  bar.Finish();
  EXPECT_TRUE(drawing.frames.empty());
}

TEST(ProgressFileTest, CountsEveryByteReadAndPassesTheDataOn) {
  auto shared = std::make_shared<testing::MemoryFile::Shared>();
  shared->data = std::string(2500, 'x') + "\n";
  Drawing drawing;
  ProgressBar bar("f", shared->data.size(), drawing.sink());
  // Declared after bar, which ProgressFile holds by reference, so the stream is destroyed first.
  InputStream in(std::make_unique<ProgressFile>(std::make_unique<testing::MemoryFile>(shared, 1000), bar));
  std::string read;
  for (int byte; (byte = in.Read()) != InputStream::kEnd;) read.push_back(static_cast<char>(byte));
  EXPECT_EQ(read, shared->data);
  // The first block draws, the last one reaches the end and draws too.
  ASSERT_GE(drawing.frames.size(), 2u);
  EXPECT_EQ(drawing.frames.back(), "\r" + RenderBar("f", 2501, 2501, ProgressBar::kWidth));
  EXPECT_TRUE(in.Close());
}

}  // namespace
}  // namespace varnel::cli
