#ifndef VARNEL_CLI_EDITORCONFIG_FILE_H_
#define VARNEL_CLI_EDITORCONFIG_FILE_H_

// An .editorconfig parsed once, and the properties a chain of them gives one
// file, read and matched as EditorConfig's own core does it.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/editorconfig_glob.h"

namespace varnel::cli {

// A property's name and value: the name in lower case, and the value too
// for the properties whose values EditorConfig reads in any case.
using EditorConfigProperty = std::pair<std::string, std::string>;

// One section of an .editorconfig: its pattern, compiled, and its
// properties in the order written.
struct EditorConfigSection {
  EditorConfigGlob glob;
  std::vector<EditorConfigProperty> properties;
};

// An .editorconfig parsed once, to be matched against any number of files
// from any number of threads.
struct EditorConfigFile {
  bool root = false;   // its preamble says root = true: nothing above counts
  int error_line = 0;  // the first line that is no section, property or comment
  std::vector<EditorConfigSection> sections;
};

// Parses the text of the .editorconfig in the directory dir (absolute, no
// slash at the end; "" for /) as EditorConfig's core reads one: a UTF-8
// mark in front is dropped, and CR LF and a lone CR end lines as LF does.
EditorConfigFile ParseEditorConfig(std::string_view text, const std::string& dir);

// Which version of EditorConfig's rules the defaults follow.
struct EditorConfigVersion {
  int major = 0;
  int minor = 12;
  int patch = 6;
};

// The properties a chain of .editorconfig files (topmost first, from the
// one that says root = true or the one nearest /) gives the file path
// (absolute), in the order each was first set, with EditorConfig's
// defaults for indent_size and tab_width.
std::vector<EditorConfigProperty> MatchEditorConfig(const std::vector<const EditorConfigFile*>& chain,
                                                    std::string_view path, EditorConfigVersion version = {});

}  // namespace varnel::cli

#endif  // VARNEL_CLI_EDITORCONFIG_FILE_H_
