#include "cli/unchanged_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "cli/file_commands.h"
#include "destination/file_identity.h"

namespace varnel::cli {

namespace {

// How far a run against a file found it the same as the conversion's
// output; outlives the stream, which drops its file when it closes.
struct Comparison {
  off_t same_up_to = 0;
  bool differs = false;
  bool Same(off_t size) const { return !differs && same_up_to == size; }
};

// Writes that compare instead: the first byte that differs from the file
// fails the write, which ends the conversion at once.
class CompareFile : public BlockFile {
 public:
  CompareFile(int fd, Comparison& result) : fd_(fd), result_(result), buffer_(kPiece) {}
  long WriteBlock(const uint8_t* data, size_t n) override {
    n = std::min(n, kPiece);
    ssize_t got;
    while ((got = ::pread(fd_, buffer_.data(), n, result_.same_up_to)) < 0 && errno == EINTR) {}
    if (got != static_cast<ssize_t>(n) || std::memcmp(buffer_.data(), data, n) != 0) {
      result_.differs = true;
      errno = ECANCELED;
      return -1;
    }
    result_.same_up_to += static_cast<off_t>(n);
    return static_cast<long>(n);
  }
  long ReadBlock(uint8_t*, size_t) override { return 0; }
  int Close() override { return 0; }

 private:
  static constexpr size_t kPiece = 64 * 1024;
  int fd_;
  Comparison& result_;
  std::vector<uint8_t> buffer_;
};

}  // namespace

UnchangedCheck ConvertsToItself(const CliOptions& options, std::optional<TargetEnding> target, int fd, off_t size,
                                std::unique_ptr<BlockFile> reading) {
  Comparison same;
  InputStream in(std::move(reading));
  OutputStream out(std::make_unique<CompareFile>(fd, same));
  UnchangedCheck check;
  check.result = ConvertStreams(options, target, in, out, std::nullopt);
  check.unchanged = check.result.ok() && same.Same(size);
  return check;
}

bool SavedAnewSince(int fd, int dir_fd, const std::string& name, const struct stat& found) {
  struct stat now;
  const size_t slash = name.rfind('/');
  const int at_name = dir_fd >= 0 ? ::fstatat(dir_fd, name.substr(slash + 1).c_str(), &now, AT_SYMLINK_NOFOLLOW)
                                  : ::stat(name.c_str(), &now);
  // The file at the name is the one read: its status now is fd's, and
  // only a change it shows needs fd looked at (our own hard-link replaces).
  return at_name != 0 || !SameFile(now, found) || (ChangedBetween(found, now) && ChangedSince(fd, found));
}

}  // namespace varnel::cli
