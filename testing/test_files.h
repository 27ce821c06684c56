#ifndef VARNEL_TESTING_TEST_FILES_H_
#define VARNEL_TESTING_TEST_FILES_H_

// Temporary folders and whole files read and written, for every test.

#include <sys/types.h>

#include <functional>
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
  // Names of the entries, hidden ones included: shows a temporary file
  // left behind.
  std::set<std::string> List() const;
  // Writes bytes to the entry name, replacing it; fails the test on error.
  void Write(const std::string& name, const std::string& bytes) const;
  // The bytes of the entry name; "" when it cannot be read.
  std::string Read(const std::string& name) const;

 private:
  std::string path_;
};

// Writes bytes to path, replacing it; fails the test on error.
void WriteFile(const std::string& path, const std::string& bytes);
// The bytes at path, or "<missing>" when it cannot be read.
std::string ReadFile(const std::string& path);
// Makes directories under root, deep enough that a file in the last one
// has a path of PATH_MAX - 1 bytes; that path (the file is not made), or
// "" after a failed test assertion.
std::string PathNearTheLimit(const std::string& root);
// Opens path whatever its length (beyond PATH_MAX too): one name at a
// time, each directory relative to the one before, making those missing
// when make_directories; flags (and mode) for the last name. -1 with errno.
int OpenAnyLength(const std::string& path, int flags, bool make_directories = false, mode_t mode = 0644);
// Writes bytes to a file at a path of any length, making its directories;
// fails the test on error.
void WriteAnyLength(const std::string& path, const std::string& bytes);
// The bytes at a path of any length, or "<missing>".
std::string ReadAnyLength(const std::string& path);
// Permission bits of path, -1 when it cannot be found.
int ModeOf(const std::string& path);
// Open descriptors of this process.
int OpenDescriptors();

// Users that are not us, for files planted by "another user" and for runs
// without privileges: only root can become them.
inline constexpr uid_t kPlanter = 4242;
inline constexpr uid_t kNobody = 65534;

// Runs body in a child process as uid (group the same number, no
// supplementary groups); its result, or -1 when the child could not
// become uid or died.
int RunAs(uid_t uid, const std::function<int()>& body);

// program, or where root's tests cannot hand it to nobody as it is (a build
// tree in a folder closed to others) a copy of it that nobody can run, in a
// folder of its own under /tmp that goes when this process ends.
std::string ReachableByNobody(const std::string& program);

// Whether nobody may run program; only root can ask.
bool NobodyCanRun(const std::string& program);

// Sets /proc/sys/fs/NAME for the life of the object and restores the old
// value; ok() is false where it cannot be set, and where the switches' lock
// in root's folder cannot be had (root_files.h). While one is set, other
// test programs' switches wait.
class FsSwitch {
 public:
  FsSwitch(const std::string& name, int value);
  ~FsSwitch();
  FsSwitch(const FsSwitch&) = delete;
  FsSwitch& operator=(const FsSwitch&) = delete;
  bool ok() const { return ok_; }

 private:
  std::string path_;
  std::string old_;
  bool ok_ = false;
};

// The value of /proc/sys/fs/NAME at rest: read while no test program has
// a switch set, after what a killed one left is put back; -1 where it
// cannot be read.
int RestingFsSwitch(const std::string& name);

}  // namespace varnel::testing

#endif  // VARNEL_TESTING_TEST_FILES_H_
