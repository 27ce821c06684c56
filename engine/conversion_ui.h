#ifndef VARNEL_ENGINE_CONVERSION_UI_H_
#define VARNEL_ENGINE_CONVERSION_UI_H_

#include <string>

#include "base/window_codes.h"

namespace varnel {

// The application's name; the main window shows it as its caption whenever
// no conversion runs.
inline constexpr char kAppName[] = "Varnel for Windows";

// The main window as the engine sees it, so detection and the conversions
// run without any user interface behind them.
class ConversionUi {
 public:
  virtual ~ConversionUi() = default;
  // Sets the caption; it must show at once, while the caller keeps working.
  virtual void SetWindowText(const std::string& text) = 0;
  // Switches the mouse cursor at once.
  virtual void SetCursor(StockCursor cursor) = 0;
  // Modal message box owned by the main window; returns the button pressed.
  virtual int ShowMessage(const std::string& text, const std::string& caption, unsigned style) = 0;
};

}  // namespace varnel

#endif  // VARNEL_ENGINE_CONVERSION_UI_H_
