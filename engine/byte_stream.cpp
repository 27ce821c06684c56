#include "engine/byte_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace varnel {

namespace {

class FdFile : public BlockFile {
 public:
  FdFile(int fd, bool owns_fd, FdReading reading)
      : fd_(fd), owns_fd_(owns_fd), advise_(reading == FdReading::kSequential) {}
  ~FdFile() override { Close(); }

  long ReadBlock(uint8_t* buffer, size_t n) override {
    for (;;) {
      ssize_t got = ::read(fd_, buffer, n);
      if (got < 0 && errno == EINTR) continue;
      if (advise_ && n >= kStreamBlockSize) {
        // The first whole block tells: full, there is more to come.
        advise_ = false;
        if (got == static_cast<ssize_t>(n)) ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
      }
      return got;
    }
  }

  long WriteBlock(const uint8_t* data, size_t n) override {
    for (;;) {
      ssize_t put = ::write(fd_, data, n);
      if (put >= 0 || errno != EINTR) return put;
    }
  }

  int Close() override {
    if (fd_ < 0) return 0;
    int fd = fd_;
    fd_ = -1;
    if (!owns_fd_) return 0;
    // EINTR leaves the descriptor closed on Linux, with nothing lost.
    if (::close(fd) != 0 && errno != EINTR) return -1;
    return 0;
  }

 private:
  int fd_;
  bool owns_fd_;
  bool advise_;  // until the first read of a whole block
};

// A regular file read from its start, whose end its size tells.
class SizedFdFile : public FdFile {
 public:
  SizedFdFile(int fd, uint64_t size) : FdFile(fd, false, FdReading::kAsAsked), size_(size) {}

  long ReadBlock(uint8_t* buffer, size_t n) override {
    if (at_end_) return 0;
    const long got = FdFile::ReadBlock(buffer, n);
    if (got > 0) {
      read_ += static_cast<uint64_t>(got);
      at_end_ = static_cast<size_t>(got) < n && read_ == size_;
    }
    return got;
  }

 private:
  const uint64_t size_;
  uint64_t read_ = 0;
  bool at_end_ = false;
};

// A page, so the kernel copies blocks at full speed.
constexpr std::align_val_t kBlockAlignment{4096};

// Blocks of closed streams wait here for the next stream, so converting
// many files in a row does not map and unmap a block for each one.
class BlockCache {
 public:
  Block Take() {
    if (count_ == 0) return Block(static_cast<uint8_t*>(::operator new[](kStreamBlockSize, kBlockAlignment)));
    return std::move(blocks_[--count_]);
  }
  void Give(Block block) {
    if (block && count_ < kKept) blocks_[count_++] = std::move(block);
  }

 private:
  // A batch's reading of a file before its conversion, the conversion's
  // source and its destination.
  static constexpr int kKept = 3;
  Block blocks_[kKept];
  int count_ = 0;
};

thread_local BlockCache block_cache;

// The reason of the failure of a call that returned -1: errno, or EIO when
// the call left errno 0.
int FailureReason() { return errno != 0 ? errno : EIO; }

}  // namespace

void BlockDeleter::operator()(uint8_t* block) const { ::operator delete[](block, kBlockAlignment); }

std::unique_ptr<BlockFile> MakeFdFile(int fd, bool owns_fd, FdReading reading) {
  return std::make_unique<FdFile>(fd, owns_fd, reading);
}

std::unique_ptr<BlockFile> MakeFdFileOfSize(int fd, uint64_t size) {
  return std::make_unique<SizedFdFile>(fd, size);
}

// ---- InputStream

InputStream::InputStream(std::unique_ptr<BlockFile> file) : file_(std::move(file)) {}

InputStream::~InputStream() { Close(); }

bool InputStream::Open(const std::string& path) {
  Close();
  error_ = 0;
  at_end_ = false;
  consumed_ = 0;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error_ = errno;
    return false;
  }
  // Conversions read each file once from start to end.
  file_ = MakeFdFile(fd, true, FdReading::kSequential);
  return true;
}

void InputStream::FillBuffer() {
  consumed_ += next_ - buffer_.get();
  next_ = end_ = buffer_.get();
  if (at_end_ || !file_) {
    at_end_ = true;
    return;
  }
  if (!buffer_) {
    buffer_ = block_cache.Take();
    next_ = end_ = buffer_.get();
  }
  errno = 0;
  long got = file_->ReadBlock(buffer_.get(), kStreamBlockSize);
  if (got > 0) {
    end_ = buffer_.get() + got;
    return;
  }
  if (got < 0) error_ = FailureReason();
  at_end_ = true;
}

int InputStream::Refill() {
  FillBuffer();
  if (next_ == end_) return kEnd;
  return *next_++;
}

std::span<const uint8_t> InputStream::Fill(size_t n) {
  size_t have = end_ - next_;
  if (have >= n || at_end_) return {next_, end_};
  if (!file_) {
    FillBuffer();
    return {next_, end_};
  }
  if (!buffer_) {  // the first block may come short of n too
    FillBuffer();
    have = end_ - next_;
    if (have >= n || at_end_) return {next_, end_};
  }
  // Keep the unread bytes at the front and read behind them.
  consumed_ += next_ - buffer_.get();
  std::memmove(buffer_.get(), next_, have);
  next_ = buffer_.get();
  end_ = next_ + have;
  while (static_cast<size_t>(end_ - next_) < n) {
    errno = 0;
    long got = file_->ReadBlock(buffer_.get() + have, kStreamBlockSize - have);
    if (got <= 0) {
      if (got < 0) error_ = FailureReason();
      at_end_ = true;
      break;
    }
    have += got;
    end_ = next_ + have;
  }
  return {next_, end_};
}

bool InputStream::Close() {
  if (file_) {
    errno = 0;
    if (file_->Close() != 0 && error_ == 0) error_ = FailureReason();
    file_.reset();
  }
  block_cache.Give(std::move(buffer_));
  next_ = end_ = nullptr;
  at_end_ = true;
  return error_ == 0;
}

// ---- OutputStream

OutputStream::OutputStream(std::unique_ptr<BlockFile> file) : file_(std::move(file)) {}

OutputStream::~OutputStream() { Close(); }

void OutputStream::WriteThrough(const uint8_t* data, size_t n) {
  while (n > 0 && error_ == 0) {
    if (!file_) {
      error_ = EBADF;
      return;
    }
    errno = 0;
    long put = file_->WriteBlock(data, n);
    if (put <= 0) {
      // A write that takes nothing would be asked again for ever.
      error_ = put < 0 ? FailureReason() : EIO;
      return;
    }
    data += put;
    n -= put;
  }
}

void OutputStream::FlushBuffer() {
  if (!buffer_) {
    buffer_ = block_cache.Take();
  } else {
    WriteThrough(buffer_.get(), next_ - buffer_.get());
  }
  // After a failure the bytes are dropped; Close() reports it.
  next_ = buffer_.get();
  end_ = next_ + kStreamBlockSize;
}

void OutputStream::WriteSlow(const uint8_t* data, size_t n) {
  FlushBuffer();
  if (n >= kStreamBlockSize) {
    WriteThrough(data, n);
    return;
  }
  std::memcpy(next_, data, n);
  next_ += n;
}

bool OutputStream::Close() {
  if (file_) {
    if (buffer_) WriteThrough(buffer_.get(), next_ - buffer_.get());
    errno = 0;
    if (file_->Close() != 0 && error_ == 0) error_ = FailureReason();
    file_.reset();
  }
  block_cache.Give(std::move(buffer_));
  next_ = end_ = nullptr;
  return error_ == 0;
}

}  // namespace varnel
