#ifndef VARNEL_CLI_SILENT_UI_H_
#define VARNEL_CLI_SILENT_UI_H_

#include "engine/silent_ui.h"

namespace varnel::cli {

// The engine's window on a terminal: captions and cursors mean nothing here,
// and the engine's own messages are reported by the caller instead.
using SilentUi = varnel::SilentUi;

}  // namespace varnel::cli

#endif  // VARNEL_CLI_SILENT_UI_H_
