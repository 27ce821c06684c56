/*
 * Checks that the two streams come out in the order of the calls with few writes, and that a
 * failed write to standard output is reported. The fixture joins the output FILE and the error
 * descriptor to one end of a socket pair, and Writes() drains the other end, showing where one
 * write stopped and the next began. The failure test uses /dev/full and a pipe instead.
 */
#include "cli/standard_streams.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace varnel::cli {
namespace {

// Both streams into one socket that keeps each write apart, as a terminal
// or a pipe read by a person would get them one after the other.
class StreamsIntoOnePlace : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds_), 0);
    // The duplicate gives fclose a descriptor of its own to close, while fds_[0] stays open as
    // standard error.
    out_ = ::fdopen(::dup(fds_[0]), "w");
    ASSERT_NE(out_, nullptr);
  }
  void TearDown() override {
    if (out_) std::fclose(out_);
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  // Each write that reached the other end, in order.
  std::vector<std::string> Writes() {
    std::vector<std::string> writes;
    // Larger than the 64 KiB batch plus one line, since recv would cut a longer packet short.
    char buffer[1 << 17];
    for (ssize_t got; (got = ::recv(fds_[1], buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
      writes.emplace_back(buffer, static_cast<size_t>(got));
    return writes;
  }

  int fds_[2] = {-1, -1};
  FILE* out_ = nullptr;
};

TEST_F(StreamsIntoOnePlace, KeepTheOrderOfWhatIsSaidWithOneWriteForEachSide) {
  StandardStreams streams(out_, fds_[0]);
  streams.Out("a: 1 CR\n");
  streams.Err("varnel-cli: b: skipped: binary\n");
  streams.Err("varnel-cli: c: skipped: binary\n");
  streams.Out("d: 2 LF\n");
  streams.Out("e: 3 LF\n");
  streams.Err("varnel-cli: f: No such file or directory\n");
  // The line for f is still waiting, as nothing for standard output came after it.
  EXPECT_EQ(Writes(),
            (std::vector<std::string>{"a: 1 CR\n", "varnel-cli: b: skipped: binary\nvarnel-cli: c: skipped: binary\n",
                                      "d: 2 LF\ne: 3 LF\n"}));
  // What waits goes out with the flush.
  streams.Flush();
  EXPECT_EQ(Writes(), std::vector<std::string>{"varnel-cli: f: No such file or directory\n"});
  streams.Flush();
  EXPECT_TRUE(Writes().empty());
}

TEST_F(StreamsIntoOnePlace, AProgressLineIsDrawnAtOnceAfterWhatCameBefore) {
  StandardStreams streams(out_, fds_[0]);
  streams.Err("varnel-cli: a: skipped: binary\n");
  streams.Draw("\r[#...]");
  streams.Out("b: LF\n");
  streams.Draw("\r[##..]");
  EXPECT_EQ(Writes(),
            (std::vector<std::string>{"varnel-cli: a: skipped: binary\n", "\r[#...]", "b: LF\n", "\r[##..]"}));
}

TEST_F(StreamsIntoOnePlace, ManyLinesForStandardErrorGoOutBeforeAFlush) {
  StandardStreams streams(out_, fds_[0]);
  const std::string line(1000, 'x');
  // 65 lines make 65065 bytes, under the limit of 65536; the 66th makes 66066 and sends all 66,
  // leaving 34 for Flush.
  for (int i = 0; i < 100; ++i) streams.Err(line + "\n");
  const std::vector<std::string> writes = Writes();
  ASSERT_FALSE(writes.empty());
  EXPECT_LT(writes.size(), 100u);
  streams.Flush();
  size_t total = 0;
  for (const std::string& w : writes) total += w.size();
  for (const std::string& w : Writes()) total += w.size();
  EXPECT_EQ(total, 100 * (line.size() + 1));
}

TEST(StandardStreamsTest, AFailedWriteToStandardOutputIsToldWithWhy) {
  int err[2];
  ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
  // Writes to /dev/full fail with ENOSPC; the short line waits in the stdio buffer, so the failure
  // shows in OutWritten's flush.
  FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  {
    StandardStreams streams(full, err[1]);
    streams.Out("a: LF\n");
    EXPECT_FALSE(streams.OutWritten());
  }
  std::fclose(full);
  ::close(err[1]);
  std::string said;
  char buffer[256];
  // The write end is closed by now, so read returns 0 after the last byte instead of waiting.
  for (ssize_t got; (got = ::read(err[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(got));
  ::close(err[0]);
  const std::string line = "varnel-cli: standard output: write failed: No space left on device\n";
  EXPECT_EQ(said, line);
}

}  // namespace
}  // namespace varnel::cli
