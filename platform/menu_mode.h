#ifndef VARNEL_PLATFORM_MENU_MODE_H_
#define VARNEL_PLATFORM_MENU_MODE_H_

// The menu bar's menu mode as the keyboard reaches it (Alt, F10, the
// arrows), and how it is drawn.

class QMenuBar;

namespace varnel {

// Menu mode of a window's menu bar, as the keyboard reaches it: Alt
// pressed and released alone (Qt's own), or F10 (EnterMenuMode) highlights
// the first title; the arrows move between titles, Enter or Down opens,
// a plain letter opens its menu, and Escape or Alt leaves.

// Draws the highlighted title of menu mode as a title whose menu is
// open, so the mode is seen (the style alone shows it only while a menu
// is open).
void ShowMenuModeHighlight(QMenuBar* bar);

// Enters menu mode, or leaves it when the bar is in it, as Alt pressed and
// released alone does.
void ToggleMenuMode(QMenuBar* bar);

}  // namespace varnel

#endif  // VARNEL_PLATFORM_MENU_MODE_H_
