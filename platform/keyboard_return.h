#ifndef VARNEL_PLATFORM_KEYBOARD_RETURN_H_
#define VARNEL_PLATFORM_KEYBOARD_RETURN_H_

// The keyboard handed back to the window that opened a dialog, where no
// window manager does it.

class QWidget;

namespace varnel {

// When window (a dialog, a message box, the help window) closes with the
// keyboard, the window that opened it gets the keyboard back: the first
// of its owners still shown. A window manager does that; without one the
// keyboard would go to the screen's root, and no key would reach us. On
// X11; elsewhere the display server does it.
void ReturnKeyboardOnClose(QWidget* window);

}  // namespace varnel

#endif  // VARNEL_PLATFORM_KEYBOARD_RETURN_H_
