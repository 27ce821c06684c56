#ifndef VARNEL_CLI_EDITORCONFIG_TARGET_H_
#define VARNEL_CLI_EDITORCONFIG_TARGET_H_

#include <optional>
#include <string>
#include <vector>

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
  // Set when an .editorconfig could not be read, is no regular file, or
  // holds an error: "/abs/dir/.editorconfig: Permission denied".
  std::string error;

  bool any() const { return end_of_line || final_line_end || trim_trailing || utf8_mark || charset_units; }
  // Puts the settings into options for one file, as the command line's
  // --to, --final-eol, --trim-trailing and --bom would.
  void ApplyTo(CliOptions& options) const;
};

// Looks up the properties for path (relative names are taken from the
// working directory) with the EditorConfig library: every .editorconfig
// from the file's directory up to the root, or to one that says root =
// true. Each of them is opened relative to its opened directory and read
// only when it is a regular file (a FIFO or a link to a device is refused
// unread, so it can hold no run up), and the library reads private copies
// of them, so what is checked is what is read. CR line ends are read as
// line ends.
EditorConfigSettings LookUpEditorConfig(const std::string& path);

// The same for several files at once, each setting in the place of its
// path: files of one directory share one private copy of their
// .editorconfig files.
std::vector<EditorConfigSettings> LookUpEditorConfigs(const std::vector<std::string>& paths);

}  // namespace varnel::cli

#endif  // VARNEL_CLI_EDITORCONFIG_TARGET_H_
