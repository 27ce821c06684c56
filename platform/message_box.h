#ifndef VARNEL_PLATFORM_MESSAGE_BOX_H_
#define VARNEL_PLATFORM_MESSAGE_BOX_H_

// The desktop's modal message boxes, with the icons and buttons a style
// names.

#include <string>

class QWidget;

namespace varnel {

// Object name of every message box window, so tests and the screen
// renderer can find the one that is open.
inline constexpr char kMessageBoxName[] = "varnel_message_box";

// A modal message box over owner (null: over nothing) with the icon and
// buttons the style names (MB_ICONHAND, MB_ICONASTERISK, MB_ICONQUESTION;
// MB_OK or MB_YESNO). Returns IDOK, IDYES or IDNO. Escape and a close
// request answer IDOK where OK is the only button and do nothing for a
// question, which must be answered.
int ShowMessage(QWidget* owner, const std::string& text, const std::string& caption, unsigned style);

}  // namespace varnel

#endif  // VARNEL_PLATFORM_MESSAGE_BOX_H_
