#ifndef VARNEL_ENGINE_POSITIONED_FILE_H_
#define VARNEL_ENGINE_POSITIONED_FILE_H_

// Files read and written at given offsets, so that several threads share
// one source and one destination; tests put short files and full disks here.

#include <cstddef>
#include <cstdint>
#include <span>

namespace varnel {

// A file read at given offsets, so that several threads read one source at
// once without sharing a file position. Tests put short files and read
// errors here.
class PositionedSource {
 public:
  virtual ~PositionedSource() = default;
  // Reads up to n bytes at offset: the count, 0 at the end of the file, -1
  // with errno set.
  virtual long ReadAt(uint8_t* buffer, size_t n, uint64_t offset) = 0;
};

// A file written at given offsets by several threads at once. Tests put
// full disks here.
class PositionedDestination {
 public:
  virtual ~PositionedDestination() = default;
  // Writes up to all the pieces' bytes, one piece after the other, at
  // offset: the count written, or -1 with errno set.
  virtual long WriteAt(std::span<const std::span<const uint8_t>> pieces, uint64_t offset) = 0;
  // Makes room for the file to grow to length ahead of the writes, where
  // the file system can; a hint whose failure the writes report themselves.
  // Called by one thread at a time, with growing lengths.
  virtual void Reserve(uint64_t length) = 0;
  // Cuts the file to its final length: 0, or an errno value.
  virtual int Finish(uint64_t length) = 0;
};

// pread(2) on a descriptor the caller keeps open.
class FdSource : public PositionedSource {
 public:
  explicit FdSource(int fd) : fd_(fd) {}
  long ReadAt(uint8_t* buffer, size_t n, uint64_t offset) override;

 private:
  int fd_;
};

// pwritev(2), fallocate(2) and ftruncate(2) on a new, empty regular file
// the caller keeps open.
class FdDestination : public PositionedDestination {
 public:
  explicit FdDestination(int fd) : fd_(fd) {}
  long WriteAt(std::span<const std::span<const uint8_t>> pieces, uint64_t offset) override;
  void Reserve(uint64_t length) override;
  int Finish(uint64_t length) override;

 private:
  int fd_;
  uint64_t reserved_ = 0;
  bool can_reserve_ = true;
};

}  // namespace varnel

#endif  // VARNEL_ENGINE_POSITIONED_FILE_H_
