#include "platform/keyboard_return.h"

#include <QApplication>
#include <QGuiApplication>
#include <QEvent>
#include <QWidget>

namespace varnel {
namespace {

// Hands the keyboard to the window's owner as the window hides.
class KeyboardReturn : public QObject {
 public:
  explicit KeyboardReturn(QWidget* window) : QObject(window), window_(window) {
    setObjectName(QString::fromLatin1(kName));
    window->installEventFilter(this);
  }
  static constexpr char kName[] = "varnel_keyboard_return";

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != window_ || event->type() != QEvent::Hide || event->spontaneous()) return false;
    // Another window of ours that has the keyboard keeps it.
    const QWidget* active = QApplication::activeWindow();
    if (active != nullptr && active != window_) return false;
    for (QWidget* owner = window_->parentWidget(); owner != nullptr; owner = owner->window()->parentWidget()) {
      QWidget* top = owner->window();
      if (top->isVisible() && !top->isMinimized()) {
        top->activateWindow();
        break;
      }
    }
    return false;
  }

 private:
  QWidget* window_;
};

}  // namespace

void ReturnKeyboardOnClose(QWidget* window) {
  // Only X may leave the keyboard nowhere when a window closes; a Wayland
  // compositor hands it on itself.
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
  // By name: the class has no meta-object of its own to find it by.
  if (window->findChild<QObject*>(QString::fromLatin1(KeyboardReturn::kName), Qt::FindDirectChildrenOnly) == nullptr) {
    new KeyboardReturn(window);
  }
}

}  // namespace varnel
