#ifndef VARNEL_DESTINATION_UNIQUE_FD_H_
#define VARNEL_DESTINATION_UNIQUE_FD_H_

// The one owner of an open descriptor, closed on every road out.

#include <unistd.h>

#include <utility>

namespace varnel {

// A descriptor that is closed on every road out unless released: the one
// owner of an open file or directory in the tree. -1 holds nothing.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int release() { return std::exchange(fd_, -1); }
  // Closes what is held and holds fd instead.
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

}  // namespace varnel

#endif  // VARNEL_DESTINATION_UNIQUE_FD_H_
