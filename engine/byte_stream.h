#ifndef VARNEL_ENGINE_BYTE_STREAM_H_
#define VARNEL_ENGINE_BYTE_STREAM_H_

// The streams every conversion reads and writes a block at a time, over a
// file seam where tests put read errors and full disks.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace varnel {

// Where a stream's bytes come from or go to, a block at a time. Real files
// are file descriptors; tests put read errors and full disks here.
//
// Every call reports as read(2), write(2) and close(2) do: a failure is -1
// with the reason in errno, anything else succeeded. The streams take errno
// right after the call and keep it; a failure that leaves errno 0 counts
// as EIO.
class BlockFile {
 public:
  virtual ~BlockFile() = default;
  // Reads up to n bytes: the count, 0 at end of input, or -1.
  virtual long ReadBlock(uint8_t* buffer, size_t n) = 0;
  // Writes up to n bytes: the count written, or -1. A write that takes
  // nothing of a nonempty block counts as failed (EIO).
  virtual long WriteBlock(const uint8_t* data, size_t n) = 0;
  // Releases the file: 0, or -1. A failed close may be the first word of a
  // failed write (a network file system, a full disk).
  virtual int Close() = 0;
};

// How a file over a descriptor is read: as asked, or once from start to
// end (a conversion's source), which the kernel is told so that it reads
// further ahead; it is told only once a read of a whole stream block came
// back full, since a file that fits in its first block is read by then.
enum class FdReading { kAsAsked, kSequential };

// A BlockFile over a descriptor; closes it only when it owns it.
std::unique_ptr<BlockFile> MakeFdFile(int fd, bool owns_fd, FdReading reading = FdReading::kAsAsked);

// A BlockFile that reads, from its start, a regular file of size bytes
// (size > 0) as its status said: a read that comes short of what was asked
// right at size is the end, told without another read (a file that has
// grown meanwhile is read on). Does not own fd.
std::unique_ptr<BlockFile> MakeFdFileOfSize(int fd, uint64_t size);

// A stream's block. Blocks start on a page: the kernel copies to and from
// page-aligned memory at about twice the speed of memory a few bytes off.
struct BlockDeleter {
  void operator()(uint8_t* block) const;
};
using Block = std::unique_ptr<uint8_t[], BlockDeleter>;

// Size of the block every stream reads or writes at once.
inline constexpr size_t kStreamBlockSize = 1024 * 1024;

// A binary input stream: every byte arrives as stored. Read() is inline and
// costs a compare and a load until the block is used up.
class InputStream {
 public:
  static constexpr int kEnd = -1;

  InputStream() = default;
  // Reads from an already open file.
  explicit InputStream(std::unique_ptr<BlockFile> file);
  ~InputStream();
  InputStream(const InputStream&) = delete;
  InputStream& operator=(const InputStream&) = delete;

  // Opens path for reading ("rb"); on failure error() tells why.
  bool Open(const std::string& path);
  bool is_open() const { return file_ != nullptr; }

  // The next byte (0 to 255), or kEnd at the end of input or after a read
  // error, and kEnd again on every later call.
  int Read() {
    if (next_ != end_) return *next_++;
    return Refill();
  }

  // The bytes buffered and not yet read; refills first when none are left.
  // Empty only at the end of input.
  std::span<const uint8_t> Buffered() {
    if (next_ == end_) FillBuffer();
    return {next_, end_};
  }
  // Marks n buffered bytes as read.
  void Skip(size_t n) { next_ += n; }
  // Makes at least n bytes (n small) buffered unless the input ends first.
  std::span<const uint8_t> Fill(size_t n);

  // Closes the file; true when everything was read without an error.
  bool Close();

  bool failed() const { return error_ != 0; }
  // errno of the first failure, 0 if none.
  int error() const { return error_; }
  // Bytes handed out so far.
  uint64_t position() const { return consumed_ + (next_ - buffer_.get()); }

 private:
  int Refill();
  void FillBuffer();

  std::unique_ptr<BlockFile> file_;
  Block buffer_;
  const uint8_t* next_ = nullptr;
  const uint8_t* end_ = nullptr;
  uint64_t consumed_ = 0;  // bytes before buffer_[0]
  bool at_end_ = false;
  int error_ = 0;
};

// A binary output stream, created or truncated on open ("wb"). Write() is
// inline and costs a compare and a store until the block is full.
class OutputStream {
 public:
  OutputStream() = default;
  // Writes to an already open file.
  explicit OutputStream(std::unique_ptr<BlockFile> file);
  ~OutputStream();
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;

  bool is_open() const { return file_ != nullptr; }

  void Write(uint8_t byte) {
    if (next_ == end_) FlushBuffer();
    *next_++ = byte;
  }
  void Write(const uint8_t* data, size_t n) {
    if (n <= static_cast<size_t>(end_ - next_)) {
      if (n != 0) __builtin_memcpy(next_, data, n);
      next_ += n;
    } else {
      WriteSlow(data, n);
    }
  }
  void Write(std::span<const uint8_t> bytes) { Write(bytes.data(), bytes.size()); }

  // Room for n more bytes (n at most kStreamBlockSize) right in the block,
  // written out first when it has less, so that a loop can build its output
  // in place; Commit(k) then marks the first k of them written.
  uint8_t* Reserve(size_t n) {
    if (static_cast<size_t>(end_ - next_) < n) FlushBuffer();
    return next_;
  }
  void Commit(size_t n) { next_ += n; }

  // Writes out what is buffered and closes; true when every write and the
  // close succeeded.
  bool Close();

  bool failed() const { return error_ != 0; }
  // errno of the first failure, 0 if none.
  int error() const { return error_; }

 private:
  void FlushBuffer();
  void WriteSlow(const uint8_t* data, size_t n);
  void WriteThrough(const uint8_t* data, size_t n);

  std::unique_ptr<BlockFile> file_;
  Block buffer_;
  uint8_t* next_ = nullptr;
  uint8_t* end_ = nullptr;
  int error_ = 0;
};

// The next block a conversion works on: empty at the end of input, and also
// once a write has failed, as nothing more can reach the destination (an
// endless source would otherwise keep the conversion running).
inline std::span<const uint8_t> NextBlock(InputStream& source, const OutputStream& dest) {
  if (dest.failed()) return {};
  return source.Buffered();
}

}  // namespace varnel

#endif  // VARNEL_ENGINE_BYTE_STREAM_H_
