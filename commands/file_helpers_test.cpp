/*
 * Asks both helpers about real objects made in a temporary directory, comparing the answers for
 * one path and counting open descriptors around the calls.
 */
#include "commands/file_helpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testing/test_files.h"

namespace varnel {
namespace {

using testing::OpenDescriptors;
using testing::TempDir;
using testing::WriteFile;

TEST(FileHelpersTest, WhatCountsAsAnExistingFileAndItsLength) {
  TempDir dir;
  // Seven bytes: the CR and the LF each count, so the length is that of the raw file.
  WriteFile(dir / "text", "hello\r\n");
  WriteFile(dir / "empty", "");
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);  // no writer: must not block
  struct Case {
    std::string path;
    bool exists;
    int64_t length;
  } cases[] = {
      {dir / "text", true, 7},        {dir / "empty", true, 0}, {dir / "missing", false, 0}, {dir / "folder", false, 0},
      {dir / "text/below", false, 0}, {dir / "fifo", true, 0},  {"/dev/null", true, 0},
  };
  // Taken once everything is made, so a difference afterwards can only come from the helpers.
  int descriptors = OpenDescriptors();
  for (const Case& c : cases) {
    EXPECT_EQ(FileExists(c.path), c.exists) << c.path;
    EXPECT_EQ(GetSourceLength(c.path), c.length) << c.path;
  }
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

TEST(FileHelpersTest, LengthBeyondFourGigabytes) {
  TempDir dir;
  int fd = ::open((dir / "big").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  // 5368709123 bytes; a length cut to 32 bits would come out as 1073741827, so it could not pass
  // unnoticed.
  const int64_t length = (int64_t{5} << 30) + 3;  // sparse: takes no space
  ASSERT_EQ(::ftruncate(fd, length), 0);
  ::close(fd);
  EXPECT_EQ(GetSourceLength(dir / "big"), length);
}

TEST(FileHelpersTest, AFileWeMayNotReadDoesNotExist) {
  if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
  TempDir dir;
  WriteFile(dir / "secret", "data");
  // Write permission alone: the file is there, but opening it for reading fails.
  ASSERT_EQ(::chmod((dir / "secret").c_str(), 0200), 0);
  EXPECT_FALSE(FileExists(dir / "secret"));
  EXPECT_EQ(GetSourceLength(dir / "secret"), 0);
}

}  // namespace
}  // namespace varnel
