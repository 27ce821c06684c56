#include "commands/file_chooser.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace varnel {

namespace {

char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// '*' and '?' with backtracking to the last star: linear in practice.
bool Match(std::string_view pattern, std::string_view name) {
  size_t p = 0, n = 0;
  size_t star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || Fold(pattern[p]) == Fold(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// List-box order: letters without regard to case, ties by byte.
bool ListOrder(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const char fa = Fold(a[i]), fb = Fold(b[i]);
    if (fa != fb) return static_cast<unsigned char>(fa) < static_cast<unsigned char>(fb);
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

bool HasWildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

class SystemReader : public DirectoryReader {
 public:
  ReadStatus Read(const std::string& directory,
                  std::vector<DirectoryEntry>* entries) override {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(directory.c_str()), closedir);
    if (!dir) {
      struct stat st;
      const bool is_dir = errno != ENOENT && errno != ENOTDIR &&
                          stat(directory.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      return is_dir ? ReadStatus::kUnreadable : ReadStatus::kNoDirectory;
    }
    const int fd = dirfd(dir.get());
    std::vector<DirectoryEntry> found;
    for (;;) {
      errno = 0;
      const dirent* e = readdir(dir.get());
      if (!e) {
        if (errno != 0) return ReadStatus::kUnreadable;
        break;
      }
      const std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      bool is_dir = e->d_type == DT_DIR;
      bool is_file = e->d_type == DT_REG;
      if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
        // Follow links; what cannot be looked at is left out.
        struct stat st;
        if (fstatat(fd, e->d_name, &st, 0) == 0) {
          is_dir = S_ISDIR(st.st_mode);
          is_file = S_ISREG(st.st_mode);
        }
      }
      // Devices, pipes and sockets are no text files to convert.
      if (is_dir || is_file) found.push_back({std::string(name), is_dir});
    }
    *entries = std::move(found);
    return ReadStatus::kRead;
  }
};

}  // namespace

bool MatchesPattern(std::string_view pattern, std::string_view name) {
  if (Match(pattern, name)) return true;
  return pattern.ends_with(".*") && Match(pattern.substr(0, pattern.size() - 2), name);
}

bool CompletePath(std::string_view text, const std::string& directory,
                  std::string* path) {
  if (text.empty() || text.find('\0') != std::string_view::npos) return false;
  std::string joined;
  if (text.front() != '/') joined = directory + "/";
  joined += text;

  std::vector<std::string_view> parts;
  const std::string_view all = joined;
  std::string_view last;
  for (size_t start = 0;;) {
    const size_t slash = all.find('/', start);
    last = all.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (last == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!last.empty() && last != ".") {
      if (last.size() > NAME_MAX) return false;
      parts.push_back(last);
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  const bool names_directory = last.empty() || last == "." || last == "..";

  std::string full;
  for (std::string_view part : parts) {
    full += '/';
    full += part;
  }
  if (full.empty() || names_directory) full += '/';
  if (full.size() >= PATH_MAX) return false;
  *path = std::move(full);
  return true;
}

DirectoryReader& SystemDirectoryReader() {
  static SystemReader reader;
  return reader;
}

ChooserDirectory::ChooserDirectory() : path_("/") {
  std::vector<char> buffer(PATH_MAX);
  if (getcwd(buffer.data(), buffer.size()) && buffer[0] == '/') path_ = buffer.data();
}

ChooserDirectory& ProcessChooserDirectory() {
  static ChooserDirectory directory;
  return directory;
}

FileChooser::FileChooser(ChooserDirectory& directory, DirectoryReader& reader)
    : directory_(directory), reader_(reader) {}

void FileChooser::Open(std::string_view filter) {
  std::string full;
  if (CompletePath(filter, directory(), &full) && !full.ends_with('/') &&
      List(full) == ReadStatus::kRead) {
    return;
  }
  // A current directory that vanished falls back to the root.
  if (List(directory() == "/" ? "/*.*" : directory() + "/*.*") == ReadStatus::kRead) return;
  if (List("/*.*") == ReadStatus::kRead) return;
  pattern_ = "*.*";
  files_.clear();
  directories_.clear();
}

OkOutcome FileChooser::Ok(std::string_view text, bool directory_list_focused) {
  std::string typed(text);
  if (typed.ends_with("..")) typed += '/';
  std::string full;
  if (!CompletePath(typed, directory(), &full)) return OkOutcome::kRejected;

  if (full.ends_with('/') || HasWildcard(full) || directory_list_focused) {
    if (full.ends_with('/')) full += pattern_;
    return List(full) == ReadStatus::kRead ? OkOutcome::kListed : OkOutcome::kRejected;
  }
  switch (List(full + "/" + pattern_)) {
    case ReadStatus::kRead:
      return OkOutcome::kListed;
    case ReadStatus::kUnreadable:
      // A directory is never a file to convert, even when it cannot be listed.
      return OkOutcome::kRejected;
    case ReadStatus::kNoDirectory:
      break;
  }
  accepted_ = std::move(full);
  return OkOutcome::kAccepted;
}

std::string FileChooser::DirectoryEntryText(size_t index) const {
  if (index >= directories_.size()) return {};
  return directories_[index] + "/" + pattern_;
}

OkOutcome FileChooser::OpenDirectoryEntry(size_t index) {
  if (index >= directories_.size()) return OkOutcome::kRejected;
  return Ok(DirectoryEntryText(index), true);
}

ReadStatus FileChooser::List(const std::string& full_path) {
  const size_t slash = full_path.rfind('/');
  const std::string dir = slash == 0 ? "/" : full_path.substr(0, slash);
  std::string pattern = full_path.substr(slash + 1);
  if (pattern.empty()) pattern = pattern_;

  std::vector<DirectoryEntry> entries;
  const ReadStatus status = reader_.Read(dir, &entries);
  if (status != ReadStatus::kRead) return status;

  std::vector<std::string> files, directories;
  for (DirectoryEntry& e : entries) {
    if (e.name.starts_with('.')) continue;
    if (e.is_directory) {
      directories.push_back(std::move(e.name));
    } else if (MatchesPattern(pattern, e.name)) {
      files.push_back(std::move(e.name));
    }
  }
  std::sort(files.begin(), files.end(), ListOrder);
  std::sort(directories.begin(), directories.end(), ListOrder);
  if (dir != "/") directories.insert(directories.begin(), "..");

  directory_.set_path(dir);
  pattern_ = std::move(pattern);
  files_ = std::move(files);
  directories_ = std::move(directories);
  return ReadStatus::kRead;
}

}  // namespace varnel
