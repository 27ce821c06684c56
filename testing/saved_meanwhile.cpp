/*
 * Changes a file on disk at a chosen moment while it is being read. ActingFile passes its calls on
 * to the file it owns and counts the reads, so that an action, which may call SaveMeanwhile, runs
 * just before one of them. Two of the ways to save put a new file under the name, the other two
 * keep the file and change its bytes.
 */
#include "testing/saved_meanwhile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "testing/test_files.h"

namespace varnel::testing {

namespace {

constexpr char kSaved[] = "saved by another program\r\n";

class ActingFile : public BlockFile {
 public:
  ActingFile(std::unique_ptr<BlockFile> file, int at, std::function<void()> action)
      : file_(std::move(file)), at_(at), action_(std::move(action)) {}
  long ReadBlock(uint8_t* buffer, size_t n) override {
    // The exchange empties action_ before the call, so it runs once even if it comes back to this
    // file. With at below 1 it does not run.
    if (++reads_ == at_ && action_) std::exchange(action_, nullptr)();
    return file_->ReadBlock(buffer, n);
  }
  long WriteBlock(const uint8_t* data, size_t n) override { return file_->WriteBlock(data, n); }
  int Close() override { return file_->Close(); }

 private:
  std::unique_ptr<BlockFile> file_;
  int at_;
  int reads_ = 0;
  std::function<void()> action_;
};

}  // namespace

const char* SaveName(Save save) {
  switch (save) {
    case Save::kRenamedOver: return "renamed over";
    case Save::kReplaced: return "replaced";
    case Save::kWrittenInto: return "written into";
    case Save::kTruncated: return "truncated";
  }
  return "?";
}

std::string SaveMeanwhile(Save save, const std::string& path) {
  switch (save) {
    case Save::kRenamedOver: {
      const std::string fresh = path + ".saving";
      WriteFile(fresh, kSaved);
      // The new file lies in the same folder, so the rename stays within one file system and swaps
      // the name in a single step.
      EXPECT_EQ(::rename(fresh.c_str(), path.c_str()), 0);
      break;
    }
    case Save::kReplaced:
      EXPECT_EQ(::unlink(path.c_str()), 0);
      WriteFile(path, kSaved);
      break;
    case Save::kWrittenInto: {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
      EXPECT_GE(fd, 0);
      // The closing NUL is left out. Without O_TRUNC a longer file keeps its tail: of 100 bytes
      // the last 74 stay, which is why the result is read back below.
      EXPECT_EQ(::pwrite(fd, kSaved, sizeof kSaved - 1, 0), static_cast<ssize_t>(sizeof kSaved - 1));
      ::close(fd);
      break;
    }
    case Save::kTruncated: {
      const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      EXPECT_GE(fd, 0);
      EXPECT_EQ(::write(fd, kSaved, sizeof kSaved - 1), static_cast<ssize_t>(sizeof kSaved - 1));
      ::close(fd);
      break;
    }
  }
  return ReadFile(path);
}

void MakeOld(const std::string& path) {
  const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::unique_ptr<BlockFile> ActingBeforeRead(std::unique_ptr<BlockFile> file, int at, std::function<void()> action) {
  return std::make_unique<ActingFile>(std::move(file), at, std::move(action));
}

}  // namespace varnel::testing
