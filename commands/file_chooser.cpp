/*
 * Turns text typed or picked in a file dialog into either a new listing or an accepted absolute
 * path. Ok expands a leading "~", CompletePath makes the text absolute and normal, and List splits
 * the result at its last slash into a directory to read and a pattern to filter its files by.
 * Relative text is resolved against a ChooserDirectory held by reference, so choosers given the
 * same one carry on from wherever the last successful listing led. A failed read changes nothing;
 * only Open, once its fallbacks are used up, empties the lists.
 */
#include "commands/file_chooser.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace varnel {

namespace {

char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// fnmatch(3) with only '*' and '?' special: '[' and '\\' stand for
// themselves, as in the dialogs' patterns.
bool Match(std::string_view pattern, std::string_view name) {
  std::string plain;
  plain.reserve(pattern.size());
  for (char c : pattern) {
    if (c == '[' || c == '\\') plain += '\\';
    plain += c;
  }
  return fnmatch(plain.c_str(), std::string(name).c_str(), FNM_CASEFOLD) == 0;
}

// List-box order: letters without regard to case, ties by byte.
bool ListOrder(const std::string& a, const std::string& b) {
  // The first differing folded letter decides, then length, so "ab" precedes "abc". Names equal
  // but for case fall to the byte comparison: "README" before "readme".
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const char fa = Fold(a[i]), fb = Fold(b[i]);
    if (fa != fb) return static_cast<unsigned char>(fa) < static_cast<unsigned char>(fb);
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

bool HasWildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

// Reads real directories; *entries is replaced only when the whole directory was read, so a
// failure midway hands over no partial list.
class SystemReader : public DirectoryReader {
 public:
  ReadStatus Read(const std::string& directory, std::vector<DirectoryEntry>* entries) override {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(directory.c_str()), closedir);
    if (!dir) {
      // A directory that exists but may not be read must stay distinct from a missing one: Ok
      // rejects the first but accepts the second as a file name.
      struct stat st;
      const bool is_dir =
          errno != ENOENT && errno != ENOTDIR && stat(directory.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      return is_dir ? ReadStatus::kUnreadable : ReadStatus::kNoDirectory;
    }
    const int fd = dirfd(dir.get());
    std::vector<DirectoryEntry> found;
    for (;;) {
      // readdir returns null both at the end and on an error; only an errno cleared beforehand
      // tells them apart.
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

// A trailing ".*" also matches names without an extension: "*.*" fails on "readme" as it stands,
// then matches it as "*".
bool MatchesPattern(std::string_view pattern, std::string_view name) {
  if (Match(pattern, name)) return true;
  return pattern.ends_with(".*") && Match(pattern.substr(0, pattern.size() - 2), name);
}

bool CompletePath(std::string_view text, const std::string& directory, std::string* path) {
  if (text.empty() || text.find('\0') != std::string_view::npos) return false;
  std::string joined;
  if (text.front() != '/') joined = directory + "/";
  joined += text;
  // Each part is measured before ".." is folded away, so an overlong part is rejected even if the
  // normal form would drop it. The last pass ends at the end of the text, which puts start beyond
  // it.
  for (size_t start = 0; start <= joined.size();) {
    const size_t slash = std::min(joined.find('/', start), joined.size());
    if (slash - start > NAME_MAX) return false;
    start = slash + 1;
  }
  // lexically_normal leaves a path of nothing but slashes alone: the root
  // is one slash.
  if (joined.starts_with("//")) {
    const size_t first = joined.find_first_not_of('/');
    joined.erase(0, (first == std::string::npos ? joined.size() : first) - 1);
  }
  // A last part of "." or ".." names a directory: it keeps a trailing '/'.
  std::string full = std::filesystem::path(joined).lexically_normal().string();
  // PATH_MAX counts the closing NUL, so the longest path accepted has PATH_MAX - 1 bytes.
  if (full.size() >= PATH_MAX) return false;
  *path = std::move(full);
  return true;
}

// Only "~" and "~/..." are expanded; "~ann/x" stays as typed, as does everything when home is
// empty.
std::string ExpandHome(std::string_view text, const std::string& home) {
  if (home.empty() || !(text == "~" || text.starts_with("~/"))) return std::string(text);
  return home + "/" + std::string(text.substr(text.size() == 1 ? 1 : 2));
}

// A HOME that is unset or relative is passed over for the user database; an empty result turns
// ExpandHome off.
std::string HomeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  if (const passwd* entry = getpwuid(getuid());
      entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/') {
    return entry->pw_dir;
  }
  return "";
}

DirectoryReader& SystemDirectoryReader() {
  static SystemReader reader;
  return reader;
}

// The root stays when getcwd fails or gives a path that does not start with '/'.
ChooserDirectory::ChooserDirectory() : path_("/") {
  std::vector<char> buffer(PATH_MAX);
  if (getcwd(buffer.data(), buffer.size()) && buffer[0] == '/') path_ = buffer.data();
}

ChooserDirectory& ProcessChooserDirectory() {
  static ChooserDirectory directory;
  return directory;
}

FileChooser::FileChooser(ChooserDirectory& directory, DirectoryReader& reader, std::string home)
    : directory_(directory), reader_(reader), home_(std::move(home)) {}

// Tries the filter, then "*.*" in the current directory, then "*.*" in the root, stopping at the
// first that can be listed.
void FileChooser::Open(std::string_view filter) {
  std::string full;
  if (CompletePath(filter, directory(), &full) && !full.ends_with('/') && List(full) == ReadStatus::kRead) {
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
  std::string typed = ExpandHome(text, home_);
  if (typed.ends_with("..")) typed += '/';
  std::string full;
  if (!CompletePath(typed, directory(), &full)) return OkOutcome::kRejected;

  // A name that looks like a pattern but is an existing file is the file.
  if (!directory_list_focused && HasWildcard(full) && IsFile(full)) {
    accepted_ = std::move(full);
    return OkOutcome::kAccepted;
  }
  if (full.ends_with('/') || HasWildcard(full) || directory_list_focused) {
    if (full.ends_with('/')) full += pattern_;
    return List(full) == ReadStatus::kRead ? OkOutcome::kListed : OkOutcome::kRejected;
  }
  // A plain name is tried as a directory first, and if that succeeds the chooser has moved there.
  // Otherwise it is accepted without checking that the file exists.
  switch (List(full + "/" + pattern_)) {
    case ReadStatus::kRead: return OkOutcome::kListed;
    case ReadStatus::kUnreadable:
      // A directory is never a file to convert, even when it cannot be listed.
      return OkOutcome::kRejected;
    case ReadStatus::kNoDirectory: break;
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

// Looks for the exact name, case included, in its parent's listing; a parent that cannot be read
// counts as no.
bool FileChooser::IsFile(const std::string& full_path) {
  const size_t slash = full_path.rfind('/');
  if (slash == std::string::npos || slash + 1 == full_path.size()) return false;
  std::vector<DirectoryEntry> entries;
  if (reader_.Read(slash == 0 ? "/" : full_path.substr(0, slash), &entries) != ReadStatus::kRead) return false;
  const std::string_view name = std::string_view(full_path).substr(slash + 1);
  return std::ranges::any_of(entries, [name](const DirectoryEntry& e) { return !e.is_directory && e.name == name; });
}

// full_path must contain a slash. The pattern filters files only; directories are listed whatever
// it says, and names starting with a dot are left out.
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
  // Added after sorting so that it comes first whatever the other names are; the root has no
  // parent to offer.
  if (dir != "/") directories.insert(directories.begin(), "..");

  directory_.set_path(dir);
  pattern_ = std::move(pattern);
  files_ = std::move(files);
  directories_ = std::move(directories);
  return ReadStatus::kRead;
}

}  // namespace varnel
