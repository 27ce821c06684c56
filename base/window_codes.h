#ifndef VARNEL_BASE_WINDOW_CODES_H_
#define VARNEL_BASE_WINDOW_CODES_H_

// The codes the engine, the commands and the windowing layer pass between
// them: stock cursors, message box styles and the buttons a box or dialog
// returns. Plain constants, so every room may use them.
namespace varnel {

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

}  // namespace varnel

#endif  // VARNEL_BASE_WINDOW_CODES_H_
