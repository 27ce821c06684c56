#include "cli/editorconfig_target.h"

#include <editorconfig/editorconfig.h>
#include <fcntl.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include "commands/temporary_files.h"

namespace varnel::cli {

namespace {

// The library's thread safety is not promised; lookups take turns.
std::mutex lookup_mutex;

constexpr char kConfigName[] = ".editorconfig";
// Larger is no settings file: not read, so that a huge one holds no run up.
constexpr size_t kMostConfigBytes = 1024 * 1024;

std::string Reason(int error) { return std::strerror(error != 0 ? error : EIO); }

// A descriptor closed at the end of its scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string InDirectory(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

// One .editorconfig as read: its directory and its text with LF line ends.
struct ConfigFile {
  std::string dir;
  std::string text;
};

// CR LF and a lone CR become LF, which the library reads as line ends; a
// UTF-8 mark in front goes.
std::string Normalized(const std::string& raw) {
  std::string text;
  const size_t from = raw.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  for (size_t i = from; i < raw.size(); ++i) {
    if (raw[i] != '\r') {
      text += raw[i];
    } else if (i + 1 >= raw.size() || raw[i + 1] != '\n') {
      text += '\n';
    }
  }
  return text;
}

std::string Trimmed(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// Whether the lines before the first section say root = true, the mark of
// the last file the search reads.
bool SaysRoot(const std::string& text) {
  bool root = false;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = Trimmed(text.substr(at, end - at));
    at = end + 1;
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') break;
    const size_t eq = line.find_first_of("=:");
    if (eq == std::string::npos) continue;
    if (::strcasecmp(Trimmed(line.substr(0, eq)).c_str(), "root") == 0) {
      root = ::strcasecmp(Trimmed(line.substr(eq + 1)).c_str(), "true") == 0;
    }
  }
  return root;
}

// Reads the .editorconfig in the open directory dir_fd (named dir) into
// *text, or leaves it empty when there is none. False, with the line that
// names it in *error, when it cannot be read or is no regular file.
bool ReadOne(int dir_fd, const std::string& dir, std::optional<std::string>* text, std::string* error) {
  const std::string name = InDirectory(dir, kConfigName);
  struct stat info;
  // Links are followed, as opening the name would; what they reach is
  // looked at before anything opens it.
  if (::fstatat(dir_fd, kConfigName, &info, 0) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return true;
    *error = name + ": " + Reason(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    *error = name + ": not a regular file; not read";
    return false;
  }
  // Never waits: should a FIFO stand there by now, the open returns at once
  // and the check below refuses it.
  Fd fd(::openat(dir_fd, kConfigName, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) {
    *error = name + ": " + Reason(errno);
    return false;
  }
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    *error = name + ": not a regular file; not read";
    return false;
  }
  std::string raw;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *error = name + ": " + Reason(errno);
      return false;
    }
    if (got == 0) break;
    raw.append(buffer, static_cast<size_t>(got));
    if (raw.size() > kMostConfigBytes) {
      *error = name + ": larger than 1 MiB; not read";
      return false;
    }
  }
  *text = Normalized(raw);
  return true;
}

// What one directory's .editorconfig held when it was first read in this
// run: a run reads each once, and every file below gets that same reading.
struct Reading {
  std::optional<std::string> text;  // none: there is none
  std::string error;                // it cannot be read
};
std::map<std::string, Reading> readings;  // by directory, under lookup_mutex

// The .editorconfig files that apply to name (absolute, normal), from the
// topmost that counts (root = true, or the one nearest /) down to the
// file's own directory. The directories are opened one below the other,
// the kernel resolving each name, one descriptor at a time (and not at all
// once every one of them was read before). A file that cannot be read is
// an error only where it counts: a root = true below it makes it none of
// the file's business.
bool ReadChain(const std::string& name, std::vector<ConfigFile>* chain, std::string* error) {
  const std::filesystem::path parent = std::filesystem::path(name).parent_path();
  std::vector<std::string> dirs = {"/"};
  for (const auto& part : parent.relative_path()) {
    if (!part.empty()) dirs.push_back(InDirectory(dirs.back(), part.string()));
  }
  bool all_read = true;
  for (const std::string& dir : dirs) all_read = all_read && readings.count(dir) != 0;
  if (!all_read) {
    Fd dir(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) {
      *error = "/: " + Reason(errno);
      return false;
    }
    for (size_t level = 0; level < dirs.size(); ++level) {
      if (level > 0) {
        const std::string component = std::filesystem::path(dirs[level]).filename().string();
        Fd next(::openat(dir.get(), component.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (next.get() < 0) {
          *error = dirs[level] + ": " + Reason(errno);
          return false;
        }
        dir = std::move(next);
      }
      if (readings.count(dirs[level]) != 0) continue;
      Reading reading;
      if (!ReadOne(dir.get(), dirs[level], &reading.text, &reading.error)) reading.text.reset();
      readings.emplace(dirs[level], std::move(reading));
    }
  }
  std::string pending_error;  // of a file above, unless a root below drops it
  for (const std::string& dir : dirs) {
    const Reading& reading = readings.at(dir);
    if (!reading.error.empty()) {
      pending_error = reading.error;
      continue;
    }
    if (!reading.text) continue;
    if (SaysRoot(*reading.text)) {
      chain->clear();
      pending_error.clear();
    }
    chain->push_back({dir, *reading.text});
  }
  if (!pending_error.empty()) {
    *error = pending_error;
    return false;
  }
  return true;
}

// A private copy of the files of a chain, in a new directory of our own
// under TMPDIR, laid out as the originals below the topmost one, which is
// marked root = true there. The library reads these copies and nothing
// else, so another user can change nothing between our look and its read.
// Removed when it goes.
class Mirror {
 public:
  Mirror(const std::vector<ConfigFile>& chain, std::string* error) : top_(chain.front().dir) {
    const char* tmp = ::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/varnel-editorconfig.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      *error = "cannot make a private copy of the .editorconfig files: " + Reason(errno);
      return;
    }
    base_ = pattern;
    made_.push_back({base_, true});
    for (size_t i = 0; i < chain.size(); ++i) {
      const std::string dir = Place(chain[i].dir);
      if (!MakeDirectories(chain[i].dir)) {
        *error = "cannot make a private copy of the .editorconfig files: " + Reason(errno);
        return;
      }
      const std::string file = dir + "/" + kConfigName;
      Fd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (fd.get() < 0) {
        *error = "cannot make a private copy of the .editorconfig files: " + Reason(errno);
        return;
      }
      made_.push_back({file, false});
      const std::string text = (i == 0 ? "root = true\n" : "") + chain[i].text;
      if (::write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        *error = "cannot make a private copy of the .editorconfig files: " + Reason(errno);
        return;
      }
    }
    ok_ = true;
  }
  ~Mirror() {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
      if (it->second) ::rmdir(it->first.c_str());
      else ::unlink(it->first.c_str());
    }
  }
  Mirror(const Mirror&) = delete;
  Mirror& operator=(const Mirror&) = delete;

  bool ok() const { return ok_; }
  // Where the copy of the directory dir (at or below the top) is.
  std::string Place(const std::string& dir) const { return base_ + (top_ == "/" ? dir : dir.substr(top_.size())); }
  // The original of a name inside the copy.
  std::string Original(const std::string& copy) const {
    if (copy.rfind(base_, 0) != 0) return copy;
    const std::string rest = copy.substr(base_.size());
    return top_ == "/" ? (rest.empty() ? "/" : rest) : top_ + rest;
  }

 private:
  bool MakeDirectories(const std::string& dir) {
    const std::string below = top_ == "/" ? dir : dir.substr(top_.size());
    std::string path = base_;
    for (const auto& part : std::filesystem::path(below).relative_path()) {
      if (part.empty()) continue;
      path += "/" + part.string();
      if (::mkdir(path.c_str(), 0700) == 0) {
        made_.push_back({path, true});
      } else if (errno != EEXIST) {
        return false;
      }
    }
    return true;
  }

  const std::string top_;
  std::string base_;
  std::vector<std::pair<std::string, bool>> made_;  // in the order made; true: a directory
  bool ok_ = false;
};

// Reads the library's name-value pairs into settings.
void TakeValues(editorconfig_handle handle, EditorConfigSettings& s) {
  for (int i = 0, n = editorconfig_handle_get_name_value_count(handle); i < n; ++i) {
    const char* key = nullptr;
    const char* value = nullptr;
    editorconfig_handle_get_name_value(handle, i, &key, &value);
    if (key == nullptr || value == nullptr) continue;
    auto is = [value](const char* v) { return ::strcasecmp(value, v) == 0; };
    if (::strcasecmp(key, "end_of_line") == 0) {
      s.end_of_line.reset();  // "unset", or a value no one knows
      if (is("lf")) s.end_of_line = TargetEnding::kLf;
      if (is("crlf")) s.end_of_line = TargetEnding::kCrLf;
      if (is("cr")) s.end_of_line = TargetEnding::kCr;
    } else if (::strcasecmp(key, "insert_final_newline") == 0) {
      s.final_line_end.reset();
      if (is("true")) s.final_line_end = FinalLineEnd::kAdd;
      if (is("false")) s.final_line_end = FinalLineEnd::kRemove;
    } else if (::strcasecmp(key, "trim_trailing_whitespace") == 0) {
      s.trim_trailing = is("true");
    } else if (::strcasecmp(key, "charset") == 0) {
      s.utf8_mark.reset();
      s.charset_units.reset();
      s.charset = value;
      // UTF-8 either way: a UTF-16 mark contradicts it.
      if (is("utf-8-bom") || is("utf-8")) s.charset_units = TextUnits::kBytes;
      if (is("utf-8-bom")) s.utf8_mark = Utf8Mark::kAdd;
      if (is("utf-8")) s.utf8_mark = Utf8Mark::kRemove;
      if (is("utf-16le")) s.charset_units = TextUnits::kUtf16Le;
      if (is("utf-16be")) s.charset_units = TextUnits::kUtf16Be;
      if (is("latin1")) s.charset_units = TextUnits::kBytes;
    }
  }
}

}  // namespace

void EditorConfigSettings::ApplyTo(CliOptions& options) const {
  options.target = end_of_line;
  options.target_auto = false;
  options.line.final_line_end = final_line_end.value_or(FinalLineEnd::kLeave);
  options.line.trim_trailing = trim_trailing;
  options.line.utf8_mark = utf8_mark.value_or(Utf8Mark::kLeave);
  options.charset_units = charset_units;
  options.charset_name = charset;
  options.keep_line_ends = !end_of_line;
}

namespace {

// A file's name made absolute and normal, or the reason it cannot be.
std::string FullName(const std::string& path, std::string* error) {
  std::error_code failed;
  const std::filesystem::path full = std::filesystem::absolute(path, failed);
  if (failed) {
    *error = failed.message();
    return {};
  }
  return full.lexically_normal().string();
}

// What the library makes of the copy of the file name (absolute, normal)
// in mirror, whose chain is chain.
void Parse(const Mirror& mirror, const std::vector<ConfigFile>& chain, const std::string& name,
           EditorConfigSettings& settings) {
  const std::filesystem::path full(name);
  const std::string copy = mirror.Place(full.parent_path().string()) + "/" + full.filename().string();
  editorconfig_handle handle = editorconfig_handle_init();
  if (handle == nullptr) {
    settings.error = "out of memory";
    return;
  }
  const int parsed = editorconfig_parse(copy.c_str(), handle);
  if (parsed != 0) {
    const char* file = editorconfig_handle_get_err_file(handle);
    const std::string original = file != nullptr ? mirror.Original(file) : std::string(kConfigName);
    // The topmost copy has a line of ours in front.
    const int line = original == InDirectory(chain.front().dir, kConfigName) ? parsed - 1 : parsed;
    settings.error = original + ": " +
                     (parsed > 0 ? "syntax error in line " + std::to_string(line) : editorconfig_get_error_msg(parsed));
  } else {
    TakeValues(handle, settings);
  }
  editorconfig_handle_destroy(handle);
}

}  // namespace

EditorConfigSettings LookUpEditorConfig(const std::string& path) { return LookUpEditorConfigs({path}).front(); }

std::vector<EditorConfigSettings> LookUpEditorConfigs(const std::vector<std::string>& paths) {
  std::vector<EditorConfigSettings> all(paths.size());
  std::vector<std::string> names(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) names[i] = FullName(paths[i], &all[i].error);

  std::lock_guard<std::mutex> lock(lookup_mutex);
  for (size_t first = 0; first < paths.size();) {
    // The files from first on in the same directory share its chain and
    // one copy of it.
    const std::filesystem::path dir = std::filesystem::path(names[first]).parent_path();
    size_t end = first + 1;
    while (end < paths.size() && !names[end].empty() && std::filesystem::path(names[end]).parent_path() == dir) ++end;
    if (names[first].empty()) {  // its name is wrong already
      first = end;
      continue;
    }
    std::vector<ConfigFile> chain;
    std::string error;
    if (!ReadChain(names[first], &chain, &error) || chain.empty()) {
      for (size_t i = first; i < end; ++i) all[i].error = error;
      first = end;
      continue;
    }
    // The copies are there only while the library reads them: a fatal
    // signal waits until they are gone.
    FatalSignalBlock quiet;
    Mirror mirror(chain, &error);
    for (size_t i = first; i < end; ++i) {
      if (mirror.ok()) {
        Parse(mirror, chain, names[i], all[i]);
      } else {
        all[i].error = error;
      }
    }
    first = end;
  }
  return all;
}

}  // namespace varnel::cli
