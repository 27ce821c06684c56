#ifndef VARNEL_ENGINE_CONVERSION_UI_H_
#define VARNEL_ENGINE_CONVERSION_UI_H_

#include <string>

namespace varnel {

// The application's name; the main window shows it as its caption whenever
// no conversion runs.
inline constexpr char kAppName[] = "Varnel for Windows";

// The two stock cursors the conversions switch between.
enum class StockCursor { kArrow, kWait };
inline constexpr StockCursor IDC_ARROW = StockCursor::kArrow;
inline constexpr StockCursor IDC_WAIT = StockCursor::kWait;

// Message box styles: an icon or'ed with a button set.
inline constexpr unsigned MB_OK = 0x00;
inline constexpr unsigned MB_YESNO = 0x04;
inline constexpr unsigned MB_ICONHAND = 0x10;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONASTERISK = 0x40;

// Button codes a message box or dialog returns.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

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
  virtual int ShowMessage(const std::string& text, const std::string& caption,
                          unsigned style) = 0;
};

}  // namespace varnel

#endif  // VARNEL_ENGINE_CONVERSION_UI_H_
