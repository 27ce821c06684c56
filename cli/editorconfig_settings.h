#ifndef VARNEL_CLI_EDITORCONFIG_SETTINGS_H_
#define VARNEL_CLI_EDITORCONFIG_SETTINGS_H_

// What a file's .editorconfig files ask of its text, each file read once a
// run and shared by its workers.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/editorconfig_file.h"
#include "cli/options.h"
#include "engine/line_end_target.h"
#include "engine/line_properties.h"
#include "engine/text_units.h"

namespace varnel::cli {

// What a file's .editorconfig files ask of its text: the four line
// properties. A property that is not set, or set to "unset", stays empty.
struct EditorConfigSettings {
  std::optional<TargetEnding> end_of_line;
  std::optional<FinalLineEnd> final_line_end;  // insert_final_newline: true add, false remove
  bool trim_trailing = false;                  // trim_trailing_whitespace = true
  std::optional<Utf8Mark> utf8_mark;           // charset utf-8-bom: add, utf-8: remove
  // The units the text's mark must say: bytes for utf-8, utf-8-bom and
  // latin1, UTF-16 of its order for utf-16le and utf-16be.
  std::optional<TextUnits> charset_units;
  std::string charset;  // the charset's value as written there
  // indent_style, indent_size, tab_width, max_line_length, and charset
  // utf-8 or utf-8-bom asking for UTF-8 bytes.
  LineRules rules;
  // Set when an .editorconfig could not be read, is no regular file, or
  // holds an error: "/abs/dir/.editorconfig: Permission denied".
  std::string error;

  bool any() const {
    return end_of_line || final_line_end || trim_trailing || utf8_mark || charset_units || rules.any();
  }
  // Puts the settings into options for one file, as the command line's
  // --to, --final-eol, --trim-trailing and --bom would, with the rules.
  void ApplyTo(CliOptions& options) const;
};

// What a file's .editorconfig files say of it: its properties, or why
// they cannot be known.
struct EditorConfigProperties {
  std::vector<EditorConfigProperty> properties;
  std::string error;  // "/abs/dir/.editorconfig: Permission denied"
};

// The .editorconfig files of a run, each read and parsed once (the first
// time a file below its directory is looked up) and kept for the run, its
// sections' patterns compiled once; shared by every worker of the run.
// Each is read only when it is a regular file (a FIFO or a link to a
// device is refused unread, so it can hold no run up), from the directory
// above the file up to /, or to one that says root = true; a file that
// cannot be read is an error only where it counts (a root = true below it
// makes it none of the file's business). Nothing is written anywhere.
class EditorConfigReader {
 public:
  // config_name: the name of the files read in each directory.
  explicit EditorConfigReader(std::string config_name = ".editorconfig");
  ~EditorConfigReader();
  EditorConfigReader(const EditorConfigReader&) = delete;
  EditorConfigReader& operator=(const EditorConfigReader&) = delete;

  // One directory's place in the search: its own file, and the chain of
  // files that apply to the files in it, topmost first.
  struct Directory;
  const Directory& Look(const std::string& dir);
  // path made absolute (relative names are taken from the working
  // directory when the reader was made) and normal, or empty with *error.
  std::string FullName(const std::string& path, std::string* error) const;

 private:
  void Fill(Directory& entry, const std::string& dir);

  struct State;
  std::unique_ptr<State> state_;
};

// One worker's way into a reader. It keeps the chain of the directory it
// looked in last, so that the files of one directory are matched in memory
// without taking the reader's lock; a directory new to it takes that lock
// once. Used by one thread at a time.
class EditorConfigLookup {
 public:
  explicit EditorConfigLookup(EditorConfigReader& reader) : reader_(reader) {}
  EditorConfigProperties Properties(const std::string& path, EditorConfigVersion version = {});
  EditorConfigSettings Settings(const std::string& path);

 private:
  EditorConfigReader& reader_;
  std::string dir_;
  const EditorConfigReader::Directory* last_ = nullptr;
};

// What the properties of a file ask of its text.
EditorConfigSettings SettingsFrom(const std::vector<EditorConfigProperty>& properties);

// Looks up the properties of one file with a reader of its own (the
// working directory's .editorconfig files read afresh).
EditorConfigSettings LookUpEditorConfig(const std::string& path);

}  // namespace varnel::cli

#endif  // VARNEL_CLI_EDITORCONFIG_SETTINGS_H_
