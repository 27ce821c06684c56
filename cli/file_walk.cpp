#include "cli/file_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace varnel::cli {

namespace {

// At most this many directories of one walk are open at once, whatever its
// depth: a deeper one is re-opened from the nearest open one above it when
// the walk comes back to it.
constexpr size_t kMaxOpenLevels = 32;

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct Entry {
  std::string name;
  unsigned char type;
};

// One directory on the way down from the root.
struct Level {
  std::string path;  // as reported: the root's name and the names below
  std::string name;  // its entry in the level above
  dev_t dev = 0;     // what it was when the walk first opened it
  ino_t ino = 0;
  UniqueFd fd;  // invalid while closed, and once kept
  // Kept open for the files found in it (by the walk's caller): then it is
  // open for the walk too, however many others are.
  const OpenDirectory* kept = nullptr;
  bool available() const { return fd.valid() || kept != nullptr; }
  int descriptor() const { return kept != nullptr ? kept->fd() : fd.get(); }
  std::vector<Entry> entries;
  size_t next = 0;  // the entry to look at next
  bool holds_git = false;  // a .git among its entries (never one of them)
};

// The folders of version control, never entered.
bool IsVersionControl(const char* name) {
  return std::strcmp(name, ".git") == 0 || std::strcmp(name, ".hg") == 0 || std::strcmp(name, ".svn") == 0;
}

// Adds the entries of the directory open as fd but "." and "..", and the
// folders of version control (*holds_git: a .git was among them); 0 or an
// errno value.
int ReadEntries(int fd, std::vector<Entry>* entries, bool* holds_git) {
  alignas(dirent64) char buffer[32768];
  for (;;) {
    const ssize_t got = ::getdents64(fd, buffer, sizeof buffer);
    if (got == 0) return 0;
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    for (ssize_t at = 0; at < got;) {
      const auto* e = reinterpret_cast<const dirent64*>(buffer + at);
      const char* n = e->d_name;
      const bool dots = n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'));
      if (!dots && !IsVersionControl(n)) entries->push_back({n, e->d_type});
      if (std::strcmp(n, ".git") == 0) *holds_git = true;
      at += e->d_reclen;
    }
  }
}

class Walk {
 public:
  Walk(std::vector<WalkedFile>* files, const WalkFailure& fail, const WalkFound& found, size_t keep_open,
       KeptDirectories* kept, bool links, const WalkFilter& filter)
      : files_(files),
        fail_(fail),
        found_(found),
        keep_open_(kept != nullptr ? keep_open : 0),
        kept_(kept),
        links_(links),
        filter_(filter) {}
  ~Walk() {
    for (Level& level : levels_) Close(level);
  }
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;

  // Walks the open directory fd, named path; takes fd over.
  bool Run(int fd, const std::string& path) {
    if (!Enter(fd, path, std::string())) return false;
    while (!levels_.empty()) {
      const size_t at = levels_.size() - 1;
      if (levels_[at].next == levels_[at].entries.size()) {
        Close(levels_[at]);
        levels_.pop_back();
        continue;
      }
      const Entry entry = levels_[at].entries[levels_[at].next++];
      const std::string name = levels_[at].path + "/" + entry.name;
      unsigned char type = entry.type;
      if (type == DT_REG || (type == DT_LNK && links_)) {
        if (Filtered(name, false)) continue;
        Found(at, name, type == DT_LNK);
        continue;
      }
      if (type != DT_DIR && type != DT_UNKNOWN) continue;
      const int dfd = Reopen(at);
      if (dfd < 0) continue;  // told; what is left of it is out of reach
      if (type == DT_UNKNOWN) {
        struct stat info;
        if (::fstatat(dfd, entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
        type = S_ISREG(info.st_mode) ? DT_REG : S_ISDIR(info.st_mode) ? DT_DIR : S_ISLNK(info.st_mode) ? DT_LNK : DT_UNKNOWN;
        if ((type == DT_REG || (type == DT_LNK && links_)) && !Filtered(name, false)) Found(at, name, type == DT_LNK);
        if (type != DT_DIR) continue;
      }
      if (Filtered(name, true)) continue;
      const int sub = OpenBelow(at, entry.name);
      if (sub < 0) {
        const int error = errno;
        // A folder we may pass through but not read still shows its .git.
        struct stat git;
        if (error == EACCES && ::fstatat(dfd, (entry.name + "/.git").c_str(), &git, AT_SYMLINK_NOFOLLOW) == 0 &&
            Filtered(name, true, true))
          continue;
        if (error != ENOENT) Fail(name, error);
        continue;
      }
      if (Enter(sub, name, entry.name) && levels_.back().holds_git && Filtered(name, true, true)) {
        // Another repository's, now that its reading shows its .git.
        Close(levels_.back());
        levels_.pop_back();
      }
    }
    return ok_;
  }

 private:
  // A file in level at: it gets the level's directory, kept from now on,
  // while that is open and the walk may keep one more.
  void Found(size_t at, const std::string& name, bool link) {
    Level& level = levels_[at];
    if (level.kept == nullptr && level.fd.valid() && keep_open_ > 0 && kept_->size() - first_kept_ < keep_open_) {
      kept_->push_back(std::make_unique<OpenDirectory>(std::move(level.fd)));
      level.kept = kept_->back().get();
      --open_;
    }
    files_->push_back({name, level.kept, link, {}});
    if (found_) found_(name);
  }

  // Whether the filter passes over the entry name: silently, or told as a
  // file of its own with the filter's note.
  bool Filtered(const std::string& name, bool folder, bool holds_git = false) {
    if (!filter_) return false;
    const std::string why = filter_(std::string_view(name).substr(levels_[0].path.size() + 1), folder, holds_git);
    if (why.empty()) return false;
    if (why != "-") {
      WalkedFile skipped;
      skipped.name = name;
      skipped.skipped = why;
      files_->push_back(std::move(skipped));
      if (found_) found_(name);
    }
    return true;
  }

  void Fail(const std::string& path, int error) {
    fail_(path, error);
    ok_ = false;
  }

  void Close(Level& level) {
    if (!level.fd.valid()) return;
    level.fd.reset();
    --open_;
  }

  // Closes the open level nearest the root, other than the root itself and
  // keep, to make room; false when there is none.
  bool CloseOne(size_t keep) {
    for (size_t i = 1; i < levels_.size(); ++i) {
      if (i != keep && levels_[i].fd.valid()) {
        Close(levels_[i]);
        return true;
      }
    }
    return false;
  }

  // Opens the directory name in the open level at, within the bound and,
  // where the descriptors run out, with fewer open; -1 with errno.
  int OpenBelow(size_t at, const std::string& name) {
    if (open_ >= kMaxOpenLevels) CloseOne(at);
    for (;;) {
      const int fd = ::openat(levels_[at].descriptor(), name.c_str(), kDirectoryFlags);
      if (fd >= 0 || (errno != EMFILE && errno != ENFILE) || !CloseOne(at)) return fd;
    }
  }

  // Reads the directory just opened as fd into a new level; takes fd over.
  bool Enter(int fd, const std::string& path, const std::string& name) {
    UniqueFd own(fd);
    struct stat info;
    if (::fstat(fd, &info) != 0) {
      Fail(path, errno);
      return false;
    }
    Level level;
    level.path = path.ends_with('/') ? path.substr(0, path.size() - 1) : path;
    level.name = name;
    level.dev = info.st_dev;
    level.ino = info.st_ino;
    level.fd = std::move(own);
    ++open_;
    if (const int error = ReadEntries(fd, &level.entries, &level.holds_git); error != 0) Fail(path, error);
    std::sort(level.entries.begin(), level.entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    levels_.push_back(std::move(level));
    return true;
  }

  // The descriptor of level at, re-opened when it was closed: from the
  // nearest open level above it, one name at a time and never through a
  // link, each the very directory the walk saw there (device and inode).
  // Where that fails the walk below the failing one ends, told, and -1.
  // A directory kept for files found in it is the very one, open.
  int Reopen(size_t at) {
    if (levels_[at].available()) return levels_[at].descriptor();
    size_t from = at;
    while (!levels_[from].available()) --from;  // the root stays open
    for (size_t i = from + 1; i <= at; ++i) {
      Level& level = levels_[i];
      if (level.available()) continue;
      int error = 0;
      UniqueFd fd(OpenBelow(i - 1, level.name));
      struct stat info;
      if (!fd.valid()) {
        error = errno;
      } else if (::fstat(fd.get(), &info) != 0) {
        error = errno;
      } else if (info.st_dev != level.dev || info.st_ino != level.ino) {
        error = ESTALE;  // moved or replaced meanwhile
      }
      if (error != 0) {
        Fail(level.path, error);
        for (size_t j = i; j <= at; ++j) levels_[j].next = levels_[j].entries.size();
        return -1;
      }
      level.fd = std::move(fd);
      ++open_;
    }
    return levels_[at].descriptor();
  }

  std::vector<WalkedFile>* files_;
  const WalkFailure& fail_;
  const WalkFound& found_;
  const size_t keep_open_;
  KeptDirectories* kept_;
  const bool links_;
  const WalkFilter& filter_;
  const size_t first_kept_ = kept_ != nullptr ? kept_->size() : 0;  // kept before this walk
  std::vector<Level> levels_;
  size_t open_ = 0;  // levels with a directory of their own open
  bool ok_ = true;
};

}  // namespace

bool WalkDirectory(const std::string& dir, std::vector<WalkedFile>* files, const WalkFailure& fail,
                   const WalkFound& found, size_t keep_open, KeptDirectories* kept, bool links,
                   const WalkFilter& filter) {
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) {
    fail(dir, errno);
    return false;
  }
  return WalkOpenDirectory(std::move(fd), dir, files, fail, found, keep_open, kept, links, filter);
}

bool WalkOpenDirectory(UniqueFd fd, const std::string& dir, std::vector<WalkedFile>* files, const WalkFailure& fail,
                       const WalkFound& found, size_t keep_open, KeptDirectories* kept, bool links,
                       const WalkFilter& filter) {
  return Walk(files, fail, found, keep_open, kept, links, filter).Run(fd.release(), dir);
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
