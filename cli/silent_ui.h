#ifndef VARNEL_CLI_SILENT_UI_H_
#define VARNEL_CLI_SILENT_UI_H_

#include "engine/conversion_ui.h"

namespace varnel::cli {

// The engine's window on a terminal: captions and cursors mean nothing here,
// and the engine's own messages are reported by the caller instead.
class SilentUi : public ConversionUi {
 public:
  void SetWindowText(const std::string&) override {}
  void SetCursor(StockCursor) override {}
  int ShowMessage(const std::string&, const std::string&, unsigned) override { return IDOK; }
};

}  // namespace varnel::cli

#endif  // VARNEL_CLI_SILENT_UI_H_
