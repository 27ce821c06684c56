#ifndef VARNEL_TESTING_X_SERVER_H_
#define VARNEL_TESTING_X_SERVER_H_

// An X server of a test's own, so that window tests need no screen.

#include <sys/types.h>

#include <string>
#include <vector>

namespace varnel::testing {

// The full path of a program on PATH, or "".
std::string OnPath(const std::string& program);

// Starts a helper program that ends with this process and says nothing,
// so a test that dies leaves no server behind to hold ctest's output
// open. Descriptors above 2 are closed, but keep_fd. The pid, or -1.
pid_t SpawnQuiet(const std::vector<std::string>& argv, int keep_fd = -1);

// An X server (Xvfb) of the test's own on a free display, 800x600 at 24
// bits, ended and waited for with the object; options are Xvfb's
// ("-terminate": it ends when its last client leaves).
class VirtualDisplay {
 public:
  explicit VirtualDisplay(const std::vector<std::string>& options = {});
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // ":N" once the server accepts connections; "" when it did not start.
  const std::string& name() const { return name_; }
  // Why there is none, for a skipped test: "" when there is.
  const std::string& why_not() const { return why_not_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
  std::string why_not_;
};

}  // namespace varnel::testing

#endif  // VARNEL_TESTING_X_SERVER_H_
