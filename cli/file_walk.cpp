#include "cli/file_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace varnel::cli {

namespace {

// Walks the open directory fd, named path; takes fd over.
bool WalkOpen(int fd, const std::string& path, std::vector<std::string>* files, const WalkFailure& fail) {
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    fail(path, errno);
    ::close(fd);
    return false;
  }
  struct Entry {
    std::string name;
    unsigned char type;
  };
  std::vector<Entry> entries;
  errno = 0;
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] != '.') entries.push_back({e->d_name, e->d_type});
    errno = 0;
  }
  bool ok = true;
  if (errno != 0) {
    fail(path, errno);
    ok = false;
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  const std::string prefix = path.ends_with('/') ? path : path + "/";
  const int dfd = ::dirfd(dir);
  for (Entry& entry : entries) {
    unsigned char type = entry.type;
    if (type == DT_UNKNOWN) {
      struct stat info;
      if (::fstatat(dfd, entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
      type = S_ISREG(info.st_mode) ? DT_REG : S_ISDIR(info.st_mode) ? DT_DIR : DT_UNKNOWN;
    }
    const std::string name = prefix + entry.name;
    if (type == DT_REG) {
      files->push_back(name);
    } else if (type == DT_DIR) {
      const int sub = ::openat(dfd, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) {
        if (errno != ENOENT) {
          fail(name, errno);
          ok = false;
        }
        continue;
      }
      ok = WalkOpen(sub, name, files, fail) && ok;
    }
  }
  ::closedir(dir);
  return ok;
}

}  // namespace

bool WalkDirectory(const std::string& dir, std::vector<std::string>* files, const WalkFailure& fail) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    fail(dir, errno);
    return false;
  }
  return WalkOpen(fd, dir, files, fail);
}

std::vector<std::string> SplitNames(const std::string& text, bool null_separated) {
  const char end = null_separated ? '\0' : '\n';
  std::vector<std::string> names;
  size_t at = 0;
  while (at < text.size()) {
    size_t stop = text.find(end, at);
    if (stop == std::string::npos) stop = text.size();
    if (stop > at) names.push_back(text.substr(at, stop - at));
    at = stop + 1;
  }
  return names;
}

int ReadAllFrom(int fd, std::string* text) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      text->append(buffer, static_cast<size_t>(got));
    } else if (got == 0) {
      return 0;
    } else if (errno != EINTR) {
      return errno;
    }
  }
}

}  // namespace varnel::cli
