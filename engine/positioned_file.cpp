#include "engine/positioned_file.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace varnel {

long FdSource::ReadAt(uint8_t* buffer, size_t n, uint64_t offset) {
  for (;;) {
    ssize_t got = ::pread(fd_, buffer, n, static_cast<off_t>(offset));
    if (got >= 0 || errno != EINTR) return got;
  }
}

long FdDestination::WriteAt(std::span<const std::span<const uint8_t>> pieces, uint64_t offset) {
  // A few pieces at a time are all the callers give; more are written by
  // the calls that follow.
  iovec vectors[8];
  const size_t count = std::min(pieces.size(), std::size(vectors));
  for (size_t i = 0; i < count; ++i) {
    vectors[i].iov_base = const_cast<uint8_t*>(pieces[i].data());
    vectors[i].iov_len = pieces[i].size();
  }
  for (;;) {
    ssize_t put = ::pwritev(fd_, vectors, static_cast<int>(count), static_cast<off_t>(offset));
    if (put >= 0 || errno != EINTR) return put;
  }
}

void FdDestination::Reserve(uint64_t length) {
  if (!can_reserve_) return;
  // Blocks allocated beforehand spare each write the file system's own
  // allocation, which it does with the file locked, so that the writers
  // would queue for it.
  if (length <= reserved_) return;
  if (::fallocate(fd_, 0, static_cast<off_t>(reserved_), static_cast<off_t>(length - reserved_)) != 0) {
    can_reserve_ = false;
    return;
  }
  reserved_ = length;
}

int FdDestination::Finish(uint64_t length) {
  if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) return errno;
  return 0;
}

}  // namespace varnel
