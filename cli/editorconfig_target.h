#ifndef VARNEL_CLI_EDITORCONFIG_TARGET_H_
#define VARNEL_CLI_EDITORCONFIG_TARGET_H_

#include <optional>
#include <string>

#include "engine/line_end_target.h"

namespace varnel::cli {

// What a file's .editorconfig files say about its line ends.
struct EndOfLineSetting {
  std::optional<TargetEnding> target;  // none: no end_of_line (or "unset")
  std::string error;                   // a .editorconfig could not be read
};

// Looks up end_of_line for path (relative names are taken from the working
// directory) with the EditorConfig library: every .editorconfig from the
// file's directory up to the root, or to one that says root = true.
EndOfLineSetting LookUpEndOfLine(const std::string& path);

}  // namespace varnel::cli

#endif  // VARNEL_CLI_EDITORCONFIG_TARGET_H_
