#ifndef VARNEL_COMMANDS_CONVERSION_COMMANDS_H_
#define VARNEL_COMMANDS_CONVERSION_COMMANDS_H_

// The desktop's two conversion commands, from choosing the source to the
// destination in place.

#include "commands/command_files.h"
#include "commands/command_window.h"

namespace varnel {

// File > Convert Format: choose the source, settle the destination, and
// rewrite the line ends between DOS and the convention the options pick.
// Runs to its end; every file it opened is closed when it returns, and the
// destination is replaced only by a complete conversion.
void CmConvertFormat(CommandWindow& window);
// File > Convert Layout: the same road into the layout conversion.
void CmConvertLayout(CommandWindow& window);

// The same over the given file operations.
void CmConvertFormat(CommandWindow& window, CommandFiles& files);
void CmConvertLayout(CommandWindow& window, CommandFiles& files);

}  // namespace varnel

#endif  // VARNEL_COMMANDS_CONVERSION_COMMANDS_H_
