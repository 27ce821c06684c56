#ifndef VARNEL_COMMANDS_FILE_CHOOSER_H_
#define VARNEL_COMMANDS_FILE_CHOOSER_H_

// What the desktop's file dialogs decide, without Qt: patterns, typed paths
// completed, directories listed, so that tests run without a screen.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnel {

// True when name matches a file-name pattern of '*' (any run) and '?' (any
// one character; a byte in the C locale), by fnmatch(3); every other
// character stands for itself. Letters match without regard to case, so
// "*.TXT" finds "notes.txt", and a pattern ending in ".*" also takes names
// without a dot: "*.*" means every file. Neither may hold a NUL.
bool MatchesPattern(std::string_view pattern, std::string_view name);

// Completes what the user typed to a full path: relative to directory
// unless it starts with '/', with "." and ".." resolved and repeated slashes
// dropped (std::filesystem's lexical normal form). A text whose last part is empty, "." or ".." names a directory
// and keeps one trailing '/'. False (and path untouched) when the text is no
// valid name here: empty, holding a NUL, a part longer than the system's
// name limit, or a result longer than its path limit.
bool CompletePath(std::string_view text, const std::string& directory, std::string* path);

// "~" and "~/..." with home in place of the '~', as a shell reads them;
// any other text, and every text when home is "", as it is.
std::string ExpandHome(std::string_view text, const std::string& home);

// The user's home directory: $HOME, else the password entry's; "" when
// neither is a full path.
std::string HomeDirectory();

// One entry of a directory, as a DirectoryReader sees it.
struct DirectoryEntry {
  std::string name;
  bool is_directory = false;
};

// What reading a directory came to.
enum class ReadStatus {
  kRead,         // the entries are there
  kNoDirectory,  // no directory of that name can be seen
  kUnreadable,   // a directory, but its entries cannot be read
};

// The file system as the chooser sees it, so tests can refuse a directory
// even to root.
class DirectoryReader {
 public:
  virtual ~DirectoryReader() = default;
  // The entries of directory, "." and ".." left out.
  virtual ReadStatus Read(const std::string& directory, std::vector<DirectoryEntry>* entries) = 0;
};

// The real file system.
DirectoryReader& SystemDirectoryReader();

// The directory the file dialogs work in. It lives as long as the process,
// so the destination dialog opens where the source dialog was left, without
// changing the working directory of the whole process.
class ChooserDirectory {
 public:
  // Starts in the process's working directory (or "/" if it has none).
  ChooserDirectory();
  explicit ChooserDirectory(std::string directory) : path_(std::move(directory)) {}
  const std::string& path() const { return path_; }
  void set_path(std::string path) { path_ = std::move(path); }

 private:
  std::string path_;  // full path, no trailing '/' except for the root
};

// The one every dialog of the program shares.
ChooserDirectory& ProcessChooserDirectory();

// What OK came to.
enum class OkOutcome {
  kAccepted,  // the dialog closes; accepted() holds the full path
  kListed,    // a directory or pattern was listed; the dialog stays open
  kRejected,  // not a name or not listable: beep, focus the name field
};

// The logic of one file dialog: the current pattern, the listing of the
// current directory, and what OK and the lists do. A view shows its state
// and passes the user's actions on.
class FileChooser {
 public:
  // home: what a leading "~" of a typed name stands for.
  FileChooser(ChooserDirectory& directory, DirectoryReader& reader, std::string home = HomeDirectory());

  // Lists filter as the starting path, or "*.*" if it cannot be listed.
  void Open(std::string_view filter);

  // OK with the name field's text; directory_list_focused when the
  // directory list has the focus, which makes OK list the text. An existing
  // file is accepted even when its name holds '*' or '?'.
  OkOutcome Ok(std::string_view text, bool directory_list_focused);

  // The name-field text for a click on entry index of directories(): that
  // directory followed by the current pattern.
  std::string DirectoryEntryText(size_t index) const;
  // A double click on entry index of directories(): changes into it.
  OkOutcome OpenDirectoryEntry(size_t index);

  // The current directory, shown in the dialog's directory line.
  const std::string& directory() const { return directory_.path(); }
  // The current pattern; after every listing the name field shows it.
  const std::string& pattern() const { return pattern_; }
  // Files of the current directory matching the pattern, dot files left
  // out, sorted.
  const std::vector<std::string>& files() const { return files_; }
  // ".." unless at the root, then the subdirectories (dot ones left out),
  // sorted.
  const std::vector<std::string>& directories() const { return directories_; }
  // The full path OK accepted.
  const std::string& accepted() const { return accepted_; }

 private:
  ReadStatus List(const std::string& full_path);
  // Whether the directory of full_path lists a file of its name.
  bool IsFile(const std::string& full_path);

  ChooserDirectory& directory_;
  DirectoryReader& reader_;
  std::string home_;
  std::string pattern_ = "*.*";
  std::vector<std::string> files_;
  std::vector<std::string> directories_;
  std::string accepted_;
};

}  // namespace varnel

#endif  // VARNEL_COMMANDS_FILE_CHOOSER_H_
