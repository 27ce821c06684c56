#ifndef VARNEL_ENGINE_SILENT_UI_H_
#define VARNEL_ENGINE_SILENT_UI_H_

#include <string>

#include "engine/conversion_ui.h"

namespace varnel {

// A ConversionUi for runs nobody watches: captions and cursors go nowhere,
// and every message is answered OK, so the caller reports failures itself.
class SilentUi : public ConversionUi {
 public:
  void SetWindowText(const std::string&) override {}
  void SetCursor(StockCursor) override {}
  int ShowMessage(const std::string&, const std::string&, unsigned) override { return IDOK; }
};

}  // namespace varnel

#endif  // VARNEL_ENGINE_SILENT_UI_H_
