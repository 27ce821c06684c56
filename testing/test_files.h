#ifndef VARNEL_TESTING_TEST_FILES_H_
#define VARNEL_TESTING_TEST_FILES_H_

#include <set>
#include <string>

namespace varnel::testing {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path()/name.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Names of the entries, hidden ones included.
  std::set<std::string> List() const;

 private:
  std::string path_;
};

// Writes bytes to path, replacing it; fails the test on error.
void WriteFile(const std::string& path, const std::string& bytes);
// The bytes at path, or "<missing>" when it cannot be read.
std::string ReadFile(const std::string& path);
// Permission bits of path, -1 when it cannot be found.
int ModeOf(const std::string& path);
// Open descriptors of this process.
int OpenDescriptors();

}  // namespace varnel::testing

#endif  // VARNEL_TESTING_TEST_FILES_H_
