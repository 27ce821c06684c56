#include "cli/editorconfig_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <unordered_map>

namespace varnel::cli {

namespace {

// Larger is no settings file: not read, so that a huge one holds no run up.
constexpr size_t kMostConfigBytes = 1024 * 1024;

std::string Reason(int error) { return std::strerror(error != 0 ? error : EIO); }

// A descriptor closed at the end of its scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads the file name into *text, or leaves it empty when there is none.
// False, with the line that names it in *error, when it cannot be read or
// is no regular file.
bool ReadOne(const std::string& name, std::optional<std::string>* text, std::string* error) {
  struct stat info;
  // Links are followed, as opening the name would; what they reach is
  // looked at before anything opens it.
  if (::stat(name.c_str(), &info) != 0) {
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
  Fd fd(::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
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
  *text = std::move(raw);
  return true;
}

std::string Parent(const std::string& dir) {
  const size_t slash = dir.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : dir.substr(0, slash);
}

}  // namespace

struct EditorConfigReader::Directory {
  std::once_flag once;
  std::unique_ptr<EditorConfigFile> own;  // the file in it, when there is one
  std::vector<const EditorConfigFile*> chain;
  // Why the files in it have no settings: a file of the chain cannot be
  // read or holds an error.
  std::string error;
};

struct EditorConfigReader::State {
  std::string config_name;
  std::string cwd;  // empty: unknown
  int cwd_error = 0;
  // The directories by name, in shards of their own locks, each taken
  // once a directory a worker: workers in different directories seldom
  // wait for each other.
  struct Shard {
    std::mutex mutex;
    std::unordered_map<std::string, std::unique_ptr<Directory>> dirs;
  };
  static constexpr size_t kShards = 64;
  std::array<Shard, kShards> shards;
};

EditorConfigReader::EditorConfigReader(std::string config_name) : state_(std::make_unique<State>()) {
  state_->config_name = std::move(config_name);
  std::error_code failed;
  state_->cwd = std::filesystem::current_path(failed).string();
  if (failed) {
    state_->cwd.clear();
    state_->cwd_error = failed.value();
  }
}

EditorConfigReader::~EditorConfigReader() = default;

std::string EditorConfigReader::FullName(const std::string& path, std::string* error) const {
  if (path.empty()) {
    *error = Reason(ENOENT);
    return {};
  }
  if (path.front() != '/' && state_->cwd.empty()) {
    *error = Reason(state_->cwd_error);
    return {};
  }
  const std::filesystem::path full(path.front() == '/' ? path : state_->cwd + "/" + path);
  return full.lexically_normal().string();
}

const EditorConfigReader::Directory& EditorConfigReader::Look(const std::string& dir) {
  Directory* entry;
  {
    State::Shard& shard = state_->shards[std::hash<std::string>{}(dir) % State::kShards];
    std::lock_guard<std::mutex> lock(shard.mutex);
    std::unique_ptr<Directory>& slot = shard.dirs[dir];
    if (!slot) slot = std::make_unique<Directory>();
    entry = slot.get();
  }
  // Read once: another worker that wants it meanwhile waits for it.
  std::call_once(entry->once, [&] { Fill(*entry, dir); });
  return *entry;
}

void EditorConfigReader::Fill(Directory& entry, const std::string& dir) {
  if (dir != "/") {
    const Directory& up = Look(Parent(dir));
    entry.chain = up.chain;
    entry.error = up.error;
  }
  const std::string name = (dir == "/" ? "/" : dir + "/") + state_->config_name;
  std::optional<std::string> text;
  std::string error;
  if (!ReadOne(name, &text, &error)) {
    if (entry.error.empty()) entry.error = error;
    return;
  }
  if (!text) return;
  entry.own = std::make_unique<EditorConfigFile>(ParseEditorConfig(*text, dir == "/" ? "" : dir));
  if (entry.own->root) {
    entry.chain.clear();
    entry.error.clear();
  }
  entry.chain.push_back(entry.own.get());
  if (entry.own->error_line != 0 && entry.error.empty()) {
    entry.error = name + ": syntax error in line " + std::to_string(entry.own->error_line);
  }
}

EditorConfigProperties EditorConfigLookup::Properties(const std::string& path, EditorConfigVersion version) {
  EditorConfigProperties found;
  const std::string full = reader_.FullName(path, &found.error);
  if (full.empty()) return found;
  const size_t slash = full.rfind('/');
  const std::string dir = slash == 0 ? "/" : full.substr(0, slash);
  if (last_ == nullptr || dir != dir_) {
    last_ = &reader_.Look(dir);
    dir_ = dir;
  }
  if (!last_->error.empty()) {
    found.error = last_->error;
    return found;
  }
  found.properties = MatchEditorConfig(last_->chain, full, version);
  return found;
}

EditorConfigSettings EditorConfigLookup::Settings(const std::string& path) {
  const EditorConfigProperties found = Properties(path);
  if (!found.error.empty()) {
    EditorConfigSettings s;
    s.error = found.error;
    return s;
  }
  return SettingsFrom(found.properties);
}

namespace {

// A positive whole number as EditorConfig writes one, or 0.
uint64_t Number(const std::string& value) {
  if (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != std::string::npos) return 0;
  return std::stoull(value);
}

}  // namespace

EditorConfigSettings SettingsFrom(const std::vector<EditorConfigProperty>& properties) {
  EditorConfigSettings s;
  s.rules.markers = true;
  for (const auto& [key, value] : properties) {
    if (key == "indent_style") {
      s.rules.indent = value == "tab"     ? LineRules::Indent::kTabs
                       : value == "space" ? LineRules::Indent::kSpaces
                                          : LineRules::Indent::kAny;
    } else if (key == "indent_size") {
      s.rules.indent_size = static_cast<uint32_t>(Number(value));
    } else if (key == "tab_width") {
      s.rules.tab_width = static_cast<uint32_t>(Number(value));
    } else if (key == "max_line_length") {
      s.rules.max_line_length = Number(value);  // off: 0
    }
    if (key == "end_of_line") {
      s.end_of_line.reset();  // "unset", or a value no one knows
      if (value == "lf") s.end_of_line = TargetEnding::kLf;
      if (value == "crlf") s.end_of_line = TargetEnding::kCrLf;
      if (value == "cr") s.end_of_line = TargetEnding::kCr;
    } else if (key == "insert_final_newline") {
      s.final_line_end.reset();
      if (value == "true") s.final_line_end = FinalLineEnd::kAdd;
      if (value == "false") s.final_line_end = FinalLineEnd::kRemove;
    } else if (key == "trim_trailing_whitespace") {
      s.trim_trailing = value == "true";
    } else if (key == "charset") {
      s.utf8_mark.reset();
      s.charset_units.reset();
      s.charset = value;
      // UTF-8 either way: a UTF-16 mark contradicts it.
      if (value == "utf-8-bom" || value == "utf-8") s.charset_units = TextUnits::kBytes;
      s.rules.utf8 = value == "utf-8-bom" || value == "utf-8";
      if (value == "utf-8-bom") s.utf8_mark = Utf8Mark::kAdd;
      if (value == "utf-8") s.utf8_mark = Utf8Mark::kRemove;
      if (value == "utf-16le") s.charset_units = TextUnits::kUtf16Le;
      if (value == "utf-16be") s.charset_units = TextUnits::kUtf16Be;
      if (value == "latin1") s.charset_units = TextUnits::kBytes;
    }
  }
  return s;
}

void EditorConfigSettings::ApplyTo(CliOptions& options) const {
  options.target = end_of_line;
  options.target_auto = false;
  options.line.final_line_end = final_line_end.value_or(FinalLineEnd::kLeave);
  options.line.trim_trailing = trim_trailing;
  options.line.utf8_mark = utf8_mark.value_or(Utf8Mark::kLeave);
  options.charset_units = charset_units;
  options.charset_name = charset;
  options.keep_line_ends = !end_of_line;
  options.rules = rules;
}

EditorConfigSettings LookUpEditorConfig(const std::string& path) {
  EditorConfigReader reader;
  return EditorConfigLookup(reader).Settings(path);
}

}  // namespace varnel::cli
