#ifndef VARNEL_CLI_NAME_QUOTING_H_
#define VARNEL_CLI_NAME_QUOTING_H_

// File names made fit to print: one message stays one line, and no escape
// sequence in a name reaches the terminal.

#include <string>

namespace varnel::cli {

// A file name as a message shows it: unchanged when it is printable UTF-8,
// otherwise quoted for the shell with $'...' escapes for the control and
// invalid bytes ('a'$'\n''b'), so that one message stays one line and no
// escape sequence reaches the terminal.
std::string QuoteName(const std::string& name);

// The name as a JSON string, quotes included. Bytes that are not UTF-8
// become \udcXX (XX the byte), as a file system decoder reads them back.
std::string JsonName(const std::string& name);

}  // namespace varnel::cli

#endif  // VARNEL_CLI_NAME_QUOTING_H_
