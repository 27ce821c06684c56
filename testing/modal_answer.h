#ifndef VARNEL_TESTING_MODAL_ANSWER_H_
#define VARNEL_TESTING_MODAL_ANSWER_H_

// Test help: acts on the next modal window from inside the modal loop it
// runs. If none comes up in time, nothing is done; a window that the
// action leaves open is ended, so a failing test never hangs.

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "platform/dialog.h"

namespace varnel::testing {

class ModalAnswer {
 public:
  using Action = std::function<void(QDialog*)>;

  explicit ModalAnswer(Action action) : action_(std::move(action)) {
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { Tick(); });
    timer_.start(5);
  }
  // Caption of the window acted on; "" while none came up.
  const std::string& Caption() const { return caption_; }
  // Whether the action left its window open and it had to be ended.
  bool LeftOpen() const { return left_open_; }

 private:
  void Tick() {
    auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!acted_) {
      if (modal == nullptr || !modal->isVisible()) return;
      acted_ = true;
      caption_ = modal->windowTitle().toStdString();
      window_ = modal;
      action_(modal);
      return;
    }
    if (window_ != nullptr && window_->isVisible() && ++waited_ > 100) {
      left_open_ = true;
      window_->done(-1);
    }
    if (window_ == nullptr || !window_->isVisible()) timer_.stop();
  }

  Action action_;
  QTimer timer_;
  QPointer<QDialog> window_;
  std::string caption_;
  bool acted_ = false;
  bool left_open_ = false;
  int waited_ = 0;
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
