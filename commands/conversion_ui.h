#ifndef VARNEL_COMMANDS_CONVERSION_UI_H_
#define VARNEL_COMMANDS_CONVERSION_UI_H_

// The main window's caption, cursor and message boxes as the desktop's
// detection and conversions use them, so that tests need no screen.

#include <string>

#include "base/window_codes.h"

namespace varnel {

// The main window as the desktop's detection and conversions see it: its
// caption, its cursor and its message boxes, so that they run without any
// user interface behind them in tests.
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

#endif  // VARNEL_COMMANDS_CONVERSION_UI_H_
