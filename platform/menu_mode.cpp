#include "platform/menu_mode.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QProxyStyle>
#include <QStyleOption>

namespace varnel {
namespace {

// The bar's style, but the title highlighted in menu mode (the bar has
// the focus then) drawn as pressed. A title under the mouse stays plain.
class MenuModeStyle : public QProxyStyle {
 public:
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    if (element == CE_MenuBarItem && widget != nullptr && widget->hasFocus() && (option->state & State_Selected) != 0) {
      if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
        QStyleOptionMenuItem pressed = *item;
        pressed.state |= State_Sunken;
        QProxyStyle::drawControl(element, &pressed, painter, widget);
        return;
      }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
  }
};

}  // namespace

void ShowMenuModeHighlight(QMenuBar* bar) {
  auto* style = new MenuModeStyle;
  style->setParent(bar);
  bar->setStyle(style);
}

void ToggleMenuMode(QMenuBar* bar) {
  // Qt keeps its menu mode to itself and enters or leaves it when Alt is
  // pressed and released with no other key between: F10 plays that to the
  // bar's window, as a real Alt arrives (shortcut override, press, release).
  QWidget* window = bar->window();
  QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Alt, Qt::AltModifier);
  QApplication::sendEvent(window, &override);
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
  QApplication::sendEvent(window, &press);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
  QApplication::sendEvent(window, &release);
}

}  // namespace varnel
