#ifndef VARNEL_TESTING_MODAL_ANSWER_H_
#define VARNEL_TESTING_MODAL_ANSWER_H_

// Test help: acts on the next modal dialog once its modal loop runs. The
// dialog's showing sets it off, not a timer; a window that the action
// leaves open is ended once a generous wait for it to close runs out, so
// a failing test never hangs.

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>

namespace varnel::testing {

// How long a window may take to close after the action before it counts
// as left open; only reached when a test fails.
inline constexpr int kCloseWaitMs = 5000;

// Whether event shows a modal dialog: the window a modal loop is about to run.
inline QDialog* ShownModalDialog(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Show) return nullptr;
  auto* dialog = qobject_cast<QDialog*>(watched);
  return dialog != nullptr && dialog->isWindow() && dialog->isModal() ? dialog : nullptr;
}

class ModalAnswer : public QObject {
 public:
  using Action = std::function<void(QDialog*)>;

  explicit ModalAnswer(Action action) : action_(std::move(action)) { qApp->installEventFilter(this); }
  ~ModalAnswer() override { qApp->removeEventFilter(this); }

  // Caption of the window acted on; "" while none came up.
  const std::string& Caption() const { return caption_; }
  // Whether the action left its window open and it had to be ended.
  bool LeftOpen() const { return left_open_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // isNull, not a comparison: this also sees the events of a window
    // that is being destroyed, which must not be cast.
    if (QDialog* dialog = window_.isNull() ? ShownModalDialog(watched, event) : nullptr) {
      window_ = dialog;
      // Queued: it runs inside the dialog's own loop.
      QTimer::singleShot(0, this, [this] { Act(); });
    }
    return false;
  }

 private:
  void Act() {
    auto* dialog = qobject_cast<QDialog*>(window_.data());
    if (dialog == nullptr || !dialog->isVisible()) return;
    caption_ = dialog->windowTitle().toStdString();
    action_(dialog);
    auto closed = [this] { return window_.isNull() || !static_cast<QWidget*>(window_.data())->isVisible(); };
    if (!closed() && !QTest::qWaitFor(closed, kCloseWaitMs)) {
      left_open_ = true;
      if (auto* still = qobject_cast<QDialog*>(window_.data())) still->done(-1);
    }
  }

  Action action_;
  QPointer<QObject> window_;
  std::string caption_;
  bool left_open_ = false;
};

// The control of a template dialog window with that id, as T.
template <class T>
T* ControlOf(QWidget* dialog, int id) {
  for (QWidget* child : dialog->findChildren<QWidget*>()) {
    const QVariant value = child->property("controlId");
    if (value.isValid() && value.toInt() == id) return qobject_cast<T*>(child);
  }
  return nullptr;
}

}  // namespace varnel::testing

#endif  // VARNEL_TESTING_MODAL_ANSWER_H_
