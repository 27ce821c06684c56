#include "testing/test_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "testing/child_process.h"
#include "testing/root_files.h"

namespace varnel::testing {

TempDir::TempDir() {
  // TMPDIR when it is set, else /tmp.
  std::error_code no_tmp;
  std::string pattern = (std::filesystem::temp_directory_path(no_tmp) / "varnel-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp " << pattern;
  path_ = pattern;
}

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Removes everything in the folder dir_fd but its folders; the name of the
// first folder left, or "" when none is.
std::string RemoveAllButFolders(int dir_fd) {
  const int listing = ::dup(dir_fd);
  DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
  if (dir == nullptr) {
    if (listing >= 0) ::close(listing);
    return "";
  }
  ::rewinddir(dir);
  std::string folder;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (::unlinkat(dir_fd, name.c_str(), 0) == 0 || errno != EISDIR) continue;
    if (folder.empty()) folder = name;
  }
  ::closedir(dir);
  return folder;
}

// Removes the tree at path however deep it goes (a path of its files may
// be longer than PATH_MAX, where std::filesystem::remove_all gives up): it
// goes down one folder at a time, each opened relative to the one above,
// and back up by "..", so at most two folders are open at once. Going up
// stops unless ".." is the folder it came down from: a folder moved away
// meanwhile (the tree of a test that opens it to others) must not lead it
// into another one.
void RemoveTree(const std::string& path) {
  int fd = ::open(path.c_str(), kFolderFlags);
  if (fd < 0) return;
  struct Level {
    std::string name;  // of the folder gone into
    dev_t outer_dev;   // and the folder it is in
    ino_t outer_ino;
  };
  std::vector<Level> below;  // from path down to fd
  for (;;) {
    const std::string folder = RemoveAllButFolders(fd);
    if (!folder.empty()) {
      struct stat here;
      const int inner = ::fstat(fd, &here) == 0 ? ::openat(fd, folder.c_str(), kFolderFlags) : -1;
      if (inner < 0) break;  // left as it is
      ::close(fd);
      fd = inner;
      below.push_back({folder, here.st_dev, here.st_ino});
      continue;
    }
    if (below.empty()) break;
    const int outer = ::openat(fd, "..", kFolderFlags);
    ::close(fd);
    fd = outer;
    struct stat there;
    if (fd < 0 || ::fstat(fd, &there) != 0 || there.st_dev != below.back().outer_dev ||
        there.st_ino != below.back().outer_ino || ::unlinkat(fd, below.back().name.c_str(), AT_REMOVEDIR) != 0)
      break;
    below.pop_back();
  }
  if (fd >= 0) ::close(fd);
  ::rmdir(path.c_str());
}

}  // namespace

TempDir::~TempDir() { RemoveTree(path_); }

std::set<std::string> TempDir::List() const {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(path_, error))
    names.insert(entry.path().filename().string());
  return names;
}

void TempDir::Write(const std::string& name, const std::string& bytes) const { WriteFile(*this / name, bytes); }

std::string TempDir::Read(const std::string& name) const {
  std::ifstream in(*this / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  ASSERT_TRUE(out) << "cannot write " << path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int ModeOf(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return -1;
  return static_cast<int>(info.st_mode & 07777);
}

int OpenDescriptors() {
  int count = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return -1;
  while (dirent* entry = ::readdir(dir))
    if (entry->d_name[0] != '.') ++count;
  ::closedir(dir);
  return count - 1;  // the directory's own descriptor
}

int RunAs(uid_t uid, const std::function<int()>& body) {
  const pid_t pid = StartInChild([&] {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)
      return 255;
    return body();
  });
  if (pid < 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 255) return -1;
  return WEXITSTATUS(status);
}

namespace {

// The copies made for nobody, removed at the end of the process that made
// them (not of the children it forks).
class NobodysCopies {
 public:
  ~NobodysCopies() {
    if (::getpid() != owner_) return;
    std::error_code ignored;
    for (const auto& [program, copy] : copies_) std::filesystem::remove_all(copy.parent_path(), ignored);
  }

  std::string Of(const std::string& program) {
    std::lock_guard lock(mutex_);
    if (auto known = copies_.find(program); known != copies_.end()) return known->second.string();
    std::string folder = "/tmp/varnel-for-nobody.XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) return program;
    const std::filesystem::path copy = std::filesystem::path(folder) / std::filesystem::path(program).filename();
    std::error_code error;
    std::filesystem::copy_file(program, copy, error);
    if (error || ::chmod(folder.c_str(), 0755) != 0 || ::chmod(copy.c_str(), 0755) != 0) {
      std::filesystem::remove_all(folder, error);
      return program;
    }
    copies_.emplace(program, copy);
    return copy.string();
  }

 private:
  const pid_t owner_ = ::getpid();
  std::mutex mutex_;
  std::map<std::string, std::filesystem::path> copies_;
};

}  // namespace

bool NobodyCanRun(const std::string& program) {
  return RunAs(kNobody, [&] { return ::access(program.c_str(), X_OK) == 0 ? 0 : 1; }) == 0;
}

std::string ReachableByNobody(const std::string& program) {
  if (::geteuid() != 0 || NobodyCanRun(program)) return program;
  static NobodysCopies copies;
  return copies.Of(program);
}

namespace {

// The fs.protected_* switches are the whole machine's: root's test
// programs that run side by side take turns through a lock file, held
// while any switch of this process is set. It lives where only root can
// make or open it (root_files): no switch is set without it.
std::mutex switches_mutex;
int switches_held = 0;
int switches_fd = -1;

// Where a switch's old value waits while it is set: a test killed
// meanwhile leaves it there, and the next one to take the lock puts it
// back before anything else, so the machine ends as it was found. Lines
// of "PATH VALUE", read and written under the lock.
int saved_fd = -1;

std::vector<std::pair<std::string, std::string>> ReadSaved() {
  std::string text;
  char block[4096];
  ssize_t got;
  for (off_t at = 0; saved_fd >= 0 && (got = ::pread(saved_fd, block, sizeof block, at)) > 0; at += got)
    text.append(block, static_cast<size_t>(got));
  return ParseSavedSwitches(text);
}

void WriteSaved(const std::vector<std::pair<std::string, std::string>>& saved) {
  if (saved_fd < 0) return;
  std::string text;
  for (const auto& [path, value] : saved) text += path + ' ' + value + '\n';
  if (::ftruncate(saved_fd, 0) != 0 ||
      ::pwrite(saved_fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
    ADD_FAILURE() << "cannot save the switches' old values: " << std::strerror(errno);
}

void CloseSwitchFiles() {
  if (saved_fd >= 0) ::close(saved_fd);
  if (switches_fd >= 0) ::close(switches_fd);
  saved_fd = switches_fd = -1;
}

// True when this process holds the lock.
bool HoldSwitches() {
  std::lock_guard<std::mutex> lock(switches_mutex);
  if (switches_held++ > 0) return switches_fd >= 0;
  const int folder = OpenRootFolder();
  if (folder < 0) return false;
  switches_fd = OpenRootFile(folder, "varnel-fs-switches.lock");
  if (switches_fd >= 0 && ::flock(switches_fd, LOCK_EX) == 0) saved_fd = OpenRootFile(folder, "varnel-fs-switches.saved");
  ::close(folder);
  if (saved_fd < 0) {
    CloseSwitchFiles();
    return false;
  }
  // Nobody else holds a switch now: whatever is saved was left by a test
  // that never got to restore it.
  const auto left = ReadSaved();
  for (const auto& [file, value] : left) std::ofstream(file) << value << std::flush;
  if (!left.empty()) WriteSaved({});
  return true;
}

void ReleaseSwitches() {
  std::lock_guard<std::mutex> lock(switches_mutex);
  if (--switches_held > 0) return;
  CloseSwitchFiles();
}

}  // namespace

FsSwitch::FsSwitch(const std::string& name, int value) : path_("/proc/sys/fs/" + name) {
  if (!HoldSwitches()) return;
  std::ifstream in(path_);
  if (!std::getline(in, old_)) return;
  auto saved = ReadSaved();
  bool listed = false;
  for (const auto& entry : saved) listed = listed || entry.first == path_;
  if (!listed) {
    saved.emplace_back(path_, old_);
    WriteSaved(saved);
  }
  std::ofstream out(path_);
  out << value << std::flush;
  ok_ = static_cast<bool>(out);
  std::ifstream check(path_);
  int now = -1;
  ok_ = ok_ && (check >> now) && now == value;
}

FsSwitch::~FsSwitch() {
  if (!old_.empty()) {
    std::ofstream(path_) << old_ << std::flush;
    auto saved = ReadSaved();
    std::erase_if(saved, [this](const auto& entry) { return entry.first == path_ && entry.second == old_; });
    WriteSaved(saved);
  }
  ReleaseSwitches();
}

int RestingFsSwitch(const std::string& name) {
  HoldSwitches();
  std::ifstream in("/proc/sys/fs/" + name);
  int value = -1;
  if (!(in >> value)) value = -1;
  ReleaseSwitches();
  return value;
}

std::string PathNearTheLimit(const std::string& root) {
  std::string deep = root;
  const std::string part(200, 'd');
  while (deep.size() + part.size() + 1 < PATH_MAX - 10) {
    deep += "/" + part;
    if (::mkdir(deep.c_str(), 0755) != 0) {
      ADD_FAILURE() << "mkdir " << deep << ": " << std::strerror(errno);
      return "";
    }
  }
  return deep + "/" + std::string(PATH_MAX - 2 - deep.size(), 'x');
}

int OpenAnyLength(const std::string& path, int flags, bool make_directories, mode_t mode) {
  int dir = ::open(path.starts_with('/') ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  size_t at = path.find_first_not_of('/');
  for (size_t slash; dir >= 0 && (slash = path.find('/', at)) != std::string::npos;
       at = path.find_first_not_of('/', slash)) {
    const std::string name = path.substr(at, slash - at);
    if (make_directories && ::mkdirat(dir, name.c_str(), 0755) != 0 && errno != EEXIST) break;
    const int sub = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(dir);
    dir = sub;
  }
  if (dir < 0 || at == std::string::npos) {
    const int error = dir < 0 ? errno : EISDIR;
    if (dir >= 0) ::close(dir);
    errno = error;
    return -1;
  }
  const int fd = ::openat(dir, path.substr(at).c_str(), flags | O_CLOEXEC, mode);
  const int error = errno;
  ::close(dir);
  errno = error;
  return fd;
}

void WriteAnyLength(const std::string& path, const std::string& bytes) {
  const int fd = OpenAnyLength(path, O_WRONLY | O_CREAT | O_TRUNC, true);
  ASSERT_GE(fd, 0) << "cannot make " << path.substr(0, 80) << "...: " << std::strerror(errno);
  const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  ASSERT_TRUE(written) << "cannot write " << path.substr(0, 80) << "...";
}

std::string ReadAnyLength(const std::string& path) {
  const int fd = OpenAnyLength(path, O_RDONLY);
  if (fd < 0) return "<missing>";
  std::string text;
  char buffer[65536];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(got));
  ::close(fd);
  return text;
}

}  // namespace varnel::testing
