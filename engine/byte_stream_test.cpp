/*
 * Checks the input and output streams for two things: bytes come through whole and in order across
 * block borders, and the first failure is kept and reported. Real files and devices are reached
 * through descriptors, while in-memory and fixed-answer BlockFiles bring about errors on demand.
 * Output is buffered, so a write error may not show before Close(); the output tests therefore
 * look at error() and the stored bytes after it.
 */
#include "engine/byte_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "testing/test_files.h"
#include "testing/test_support.h"

namespace varnel {
namespace {

using testing::MemoryFile;

// A file of its own in a fresh temporary directory.
class TempFile {
 public:
  TempFile() : path(dir / "file") { Put(""); }
  // The unnamed ofstream is destroyed at the end of the statement, so the bytes are in the file
  // before a stream under test opens it.
  void Put(const std::string& bytes) const { std::ofstream(path, std::ios::binary) << bytes; }
  std::string Get() const {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Declared before path: members are initialized in this order, and path is built from dir.
  testing::TempDir dir;
  std::string path;
};

// Each copy is 256 bytes, 0 to 255 in order, so 4096 copies fill one stream block exactly.
std::string AllByteValues(size_t copies) {
  std::string bytes;
  for (size_t i = 0; i < copies; ++i)
    for (int c = 0; c < 256; ++c) bytes += static_cast<char>(c);
  return bytes;
}

// 12295 copies make three whole blocks and 1792 bytes more, so the output's tail is still buffered
// when Close() is called and must be written there.
TEST(ByteStreamTest, FileRoundTripKeepsEveryByteAcrossBlocks) {
  // More than one block, so the refill and flush paths both run.
  const std::string bytes = AllByteValues(3 * kStreamBlockSize / 256 + 7);
  TempFile from, to;
  from.Put(bytes);
  InputStream in;
  ASSERT_TRUE(in.Open(from.path));
  OutputStream out(testing::CreateForWriting(to.path));
  ASSERT_TRUE(out.is_open());
  for (int c; (c = in.Read()) != InputStream::kEnd;) out.Write(static_cast<uint8_t>(c));
  // The call that returned kEnd has already added the last block to the running total, so
  // position() must not count it twice.
  EXPECT_EQ(in.position(), bytes.size());
  EXPECT_EQ(in.Read(), InputStream::kEnd);  // and again after the end
  EXPECT_EQ(in.Read(), InputStream::kEnd);
  EXPECT_TRUE(in.Close());
  EXPECT_TRUE(out.Close());
  EXPECT_EQ(to.Get(), bytes);
}

TEST(ByteStreamTest, OpenFailuresKeepTheReason) {
  InputStream in;
  EXPECT_FALSE(in.Open("/nonexistent/varnel/file"));
  EXPECT_EQ(in.error(), ENOENT);
  EXPECT_FALSE(in.is_open());
  // No block was ever taken, so the end has to be found from the missing file.
  EXPECT_EQ(in.Read(), InputStream::kEnd);
}

TEST(ByteStreamTest, ReadErrorEndsInputAndIsReported) {
  auto shared = std::make_shared<MemoryFile::Shared>();
  shared->data = "abcdef";
  InputStream in(std::make_unique<MemoryFile>(shared, 2, testing::Faults{.limit = 4, .error = EIO}));
  std::string got;
  for (int c; (c = in.Read()) != InputStream::kEnd;) got += static_cast<char>(c);
  // Bytes that came before the failure are still handed out; the failed read then ends the input
  // for good, and later reads do not ask the file again.
  EXPECT_EQ(got, "abcd");
  EXPECT_EQ(in.Read(), InputStream::kEnd);
  EXPECT_TRUE(in.failed());
  // Close() also answers for a read that failed earlier, so a caller can rely on its result alone.
  EXPECT_FALSE(in.Close());
  EXPECT_EQ(in.error(), EIO);
}

TEST(ByteStreamTest, FullDiskIsReportedAtClose) {
  auto shared = std::make_shared<MemoryFile::Shared>();
  OutputStream out(std::make_unique<MemoryFile>(shared, 1000, testing::Faults{.limit = 10, .error = ENOSPC}));
  // 100 bytes stay within one block, so the file sees its first write in Close().
  for (int i = 0; i < 100; ++i) out.Write('z');
  EXPECT_FALSE(out.Close());
  EXPECT_EQ(out.error(), ENOSPC);
  // A failed write must not keep the file itself from being closed.
  EXPECT_EQ(shared->closes, 1);
}

TEST(ByteStreamTest, DevFullFailsWithNoSpace) {
  OutputStream out(testing::CreateForWriting("/dev/full"));
  ASSERT_TRUE(out.is_open());
  // The first block is written when byte 1048577 needs room, and fails. The second is then filled
  // as usual and dropped at Close().
  for (size_t i = 0; i < 2 * kStreamBlockSize; ++i) out.Write('z');
  EXPECT_FALSE(out.Close());
  EXPECT_EQ(out.error(), ENOSPC);
}

TEST(ByteStreamTest, FailedCloseIsReported) {
  auto shared = std::make_shared<MemoryFile::Shared>();
  OutputStream out(std::make_unique<MemoryFile>(shared, 1000, testing::Faults{.close_error = EIO}));
  out.Write('a');
  EXPECT_FALSE(out.Close());
  EXPECT_EQ(out.error(), EIO);
  // The byte did arrive; a failing close is enough to make the output count as failed.
  EXPECT_EQ(shared->data, "a");
}

// Answers every call with the result given, leaving errno as given.
class AnsweringFile : public BlockFile {
 public:
  AnsweringFile(long read, long write, int close, int error)
      : read_(read), write_(write), close_(close), error_(error) {}
  long ReadBlock(uint8_t*, size_t) override { return Answer(read_); }
  long WriteBlock(const uint8_t*, size_t) override { return Answer(write_); }
  int Close() override { return static_cast<int>(Answer(close_)); }

 private:
  long Answer(long result) const {
    // Set on success too, which is how a case leaves a stale errno behind.
    errno = error_;
    return result;
  }
  long read_, write_;
  int close_, error_;
};

// A failure is -1 with errno; the streams keep that errno, or EIO when the
// call left none, and a call that succeeds is not blamed for a stale errno.
TEST(ByteStreamTest, EveryFailureIsReportedWithItsReason) {
  struct Case {
    const char* what;
    long read, write;
    int close, error;
    int input_error, output_error;  // what the two streams report
  };
  // Both streams get the same answers: the input uses read and close, the output write and close,
  // so a failing close shows in both error columns. A read of 0 is a plain end of input; a write
  // of 1 takes "abc" in three calls.
  const Case cases[] = {
      {"read fails", -1, 1, 0, EACCES, EACCES, 0},
      {"read fails without a reason", -1, 1, 0, 0, EIO, 0},
      {"write fails", 0, -1, 0, ENOSPC, 0, ENOSPC},
      {"write takes nothing", 0, 0, 0, 0, 0, EIO},
      {"close fails", 0, 1, -1, EDQUOT, EDQUOT, EDQUOT},
      {"close fails without a reason", 0, 1, -1, 0, EIO, EIO},
      {"every call succeeds over a stale errno", 0, 1, 0, EPERM, 0, 0},
  };
  for (const Case& c : cases) {
    InputStream in(std::make_unique<AnsweringFile>(c.read, c.write, c.close, c.error));
    EXPECT_EQ(in.Read(), InputStream::kEnd) << c.what;
    EXPECT_EQ(in.Close(), c.input_error == 0) << c.what;
    EXPECT_EQ(in.error(), c.input_error) << c.what;
    OutputStream out(std::make_unique<AnsweringFile>(c.read, c.write, c.close, c.error));
    out.Write(reinterpret_cast<const uint8_t*>("abc"), 3);
    EXPECT_EQ(out.Close(), c.output_error == 0) << c.what;
    EXPECT_EQ(out.error(), c.output_error) << c.what;
  }
}

// The descriptor's own close failing (here: it was closed behind the
// stream's back) is reported with its errno.
TEST(ByteStreamTest, FailedCloseOfADescriptorIsReported) {
  int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  OutputStream out(MakeFdFile(fd, /*owns_fd=*/true));
  ::close(fd);
  // Nothing was written, so there is no buffer to flush and the error comes from the close alone.
  EXPECT_FALSE(out.Close());
  EXPECT_EQ(out.error(), EBADF);
}

TEST(ByteStreamTest, BulkWritesOfEverySizeKeepOrder) {
  auto shared = std::make_shared<MemoryFile::Shared>();
  std::string expected;
  {
    OutputStream out(std::make_unique<MemoryFile>(shared, 4093));
    const std::string big = AllByteValues(kStreamBlockSize / 128 + 1);
    // The first three pieces fit the block. The fourth needs a flush and, with its '|', leaves 2
    // bytes free, so the 7 byte piece flushes again. big is two blocks and 256 bytes: it goes
    // straight to the file, but only after the buffered bytes, or the order would break.
    for (size_t n : {size_t{0}, size_t{1}, size_t{5000}, kStreamBlockSize - 3, size_t{7}, big.size()}) {
      std::string piece = big.substr(0, n);
      out.Write(reinterpret_cast<const uint8_t*>(piece.data()), piece.size());
      out.Write('|');
      expected += piece + '|';
    }
    EXPECT_TRUE(out.Close());
  }
  EXPECT_EQ(shared->data, expected);
}

TEST(ByteStreamTest, ReservedRoomKeepsOrderWithOtherWrites) {
  // Reservations that fit the block, that need a flush first, and that are
  // taken but only partly used, between ordinary writes.
  auto shared = std::make_shared<MemoryFile::Shared>();
  std::string expected;
  {
    OutputStream out(std::make_unique<MemoryFile>(shared, 4093));
    const std::string big = AllByteValues(kStreamBlockSize / 256);
    // Two thirds are committed, rounded down: 0 of 1, 200 of 300. By the third round 349527 bytes
    // are buffered, so reserving a whole block has to flush them first.
    for (size_t n : {size_t{1}, kStreamBlockSize / 2, kStreamBlockSize, size_t{0}, size_t{300}}) {
      uint8_t* room = out.Reserve(n);
      std::copy_n(big.begin(), n, room);
      out.Commit(n * 2 / 3);  // the rest is left behind
      expected += big.substr(0, n * 2 / 3);
      // Must land right behind the committed part, over what the reservation left there.
      out.Write('|');
      expected += '|';
    }
    EXPECT_TRUE(out.Close());
  }
  EXPECT_EQ(shared->data, expected);
}

TEST(ByteStreamTest, ReservedRoomAfterAFullDiskIsDroppedAndReported) {
  auto shared = std::make_shared<MemoryFile::Shared>();
  OutputStream out(std::make_unique<MemoryFile>(shared, 1000, testing::Faults{.limit = 10, .error = ENOSPC}));
  // The first Reserve() just takes a block; the second flushes it and meets the full disk. The
  // third must still return a whole block to fill, though its bytes go nowhere.
  for (int i = 0; i < 3; ++i) {
    std::fill_n(out.Reserve(kStreamBlockSize), kStreamBlockSize, 'z');
    out.Commit(kStreamBlockSize);
  }
  EXPECT_FALSE(out.Close());
  EXPECT_EQ(out.error(), ENOSPC);
  // Nothing follows the ten bytes, since no write is tried after one has failed.
  EXPECT_EQ(shared->data, std::string(10, 'z'));
}

TEST(ByteStreamTest, FillKeepsUnreadBytesAcrossARefill) {
  auto shared = std::make_shared<MemoryFile::Shared>();
  shared->data = "abc";
  InputStream in(std::make_unique<MemoryFile>(shared, 1));
  EXPECT_EQ(in.Read(), 'a');
  // A view into the stream's own block, which a later Fill() may shift, so it is checked before
  // the next call.
  auto head = in.Fill(2);
  ASSERT_EQ(head.size(), 2u);
  EXPECT_EQ(head[0], 'b');
  EXPECT_EQ(head[1], 'c');
  EXPECT_EQ(in.Fill(5).size(), 2u);  // the input ends first
  // Fill() buffers without consuming: 'b' is still the next byte, and position() counts 'a' and
  // 'b' but not the buffered 'c'.
  EXPECT_EQ(in.Read(), 'b');
  EXPECT_EQ(in.position(), 2u);
  EXPECT_EQ(in.Read(), 'c');
  EXPECT_EQ(in.Read(), InputStream::kEnd);
}

}  // namespace
}  // namespace varnel
