#include "cli/standard_streams.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace varnel::cli {

namespace {

// Lines for standard error are written once this many wait, flush or not,
// so that a batch of many failures holds no more.
constexpr size_t kMostErrWaiting = size_t{64} << 10;

}  // namespace

void StandardStreams::Out(const std::string& text) {
  FlushErr();
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), out_) != text.size() && out_error_ == 0)
    out_error_ = errno != 0 ? errno : EIO;
}

void StandardStreams::Err(const std::string& text) {
  FlushOut();
  err_ += text;
  if (err_.size() >= kMostErrWaiting) FlushErr();
}

void StandardStreams::Draw(const std::string& text) {
  Flush();
  WriteErr(text.data(), text.size());
}

void StandardStreams::Flush() {
  FlushOut();
  FlushErr();
}

bool StandardStreams::OutWritten() {
  Flush();
  if (out_error_ == 0 && !std::ferror(out_)) return true;
  const std::string line = std::string("varnel-cli: standard output: write failed: ") +
                           std::strerror(out_error_ != 0 ? out_error_ : EIO) + "\n";
  WriteErr(line.data(), line.size());
  return false;
}

void StandardStreams::FlushOut() {
  errno = 0;
  if (std::fflush(out_) != 0 && out_error_ == 0) out_error_ = errno != 0 ? errno : EIO;
}

void StandardStreams::FlushErr() {
  if (err_.empty()) return;
  WriteErr(err_.data(), err_.size());
  err_.clear();
}

// Standard error that cannot be written has no one left to tell.
void StandardStreams::WriteErr(const char* data, size_t size) const {
  while (size > 0) {
    const ssize_t put = ::write(err_fd_, data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    data += put;
    size -= static_cast<size_t>(put);
  }
}

}  // namespace varnel::cli
