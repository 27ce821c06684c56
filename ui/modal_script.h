#ifndef VARNEL_UI_MODAL_SCRIPT_H_
#define VARNEL_UI_MODAL_SCRIPT_H_

// Test help: plays the user's part in modal dialogs and message boxes,
// from inside the modal loops they run.

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace varnel::ui_test {

// The control of a template dialog with that id, as type T.
template <class T>
T* Control(QWidget* dialog, int id) {
  for (QWidget* child : dialog->findChildren<QWidget*>()) {
    const QVariant value = child->property("controlId");
    if (value.isValid() && value.toInt() == id) return qobject_cast<T*>(child);
  }
  return nullptr;
}

// The texts of a list's rows.
inline QStringList Rows(QListWidget* list) {
  QStringList rows;
  for (int i = 0; list != nullptr && i < list->count(); ++i) rows << list->item(i)->text();
  return rows;
}

// Double clicks the row with that text.
inline void DoubleClickRow(QListWidget* list, const QString& text) {
  const QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchExactly);
  if (found.isEmpty()) return;
  const QPoint at = list->visualItemRect(found.front()).center();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

// Replaces a line edit's text as typing would, then presses Enter there.
inline void TypeAndEnter(QLineEdit* edit, const QString& text) {
  edit->setFocus();
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClicks(edit, text);
  QTest::keyClick(edit, Qt::Key_Return);
}

// The text of a message box.
inline std::string MessageText(QWidget* box) {
  auto* label = box->findChild<QLabel*>(QStringLiteral("text"));
  return label != nullptr ? label->text().toStdString() : std::string();
}

// Steps, each for the modal window whose caption it names, run in order
// as those windows come up. A window nobody expects, or a step that never
// finds its window, is recorded and closed, so a failing test never hangs.
class ModalScript {
 public:
  using Action = std::function<void(QWidget*)>;

  ModalScript() {
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { Tick(); });
    timer_.start(5);
  }

  // When the modal window captioned caption is up, do action to it.
  void Then(const std::string& caption, Action action) { steps_.push_back({caption, std::move(action)}); }

  // Captions of the windows the steps acted on, in order.
  const std::vector<std::string>& Seen() const { return seen_; }
  // What went wrong: windows nobody expected, steps never reached.
  std::vector<std::string> Problems() const {
    std::vector<std::string> problems = problems_;
    for (const Step& step : steps_) problems.push_back("never came up: " + step.caption);
    return problems;
  }

 private:
  struct Step {
    std::string caption;
    Action action;
  };

  void Tick() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible()) return;
    const std::string caption = modal->windowTitle().toStdString();
    if (!steps_.empty() && steps_.front().caption == caption) {
      Step step = std::move(steps_.front());
      steps_.pop_front();
      waited_ = 0;
      seen_.push_back(caption);
      step.action(modal);
      return;
    }
    // Give a closing window a moment, then end whatever is stuck.
    if (++waited_ < 200) return;
    waited_ = 0;
    problems_.push_back("unexpected window: " + caption);
    if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->done(-1);
  }

  QTimer timer_;
  std::deque<Step> steps_;
  std::vector<std::string> seen_;
  std::vector<std::string> problems_;
  int waited_ = 0;
};

}  // namespace varnel::ui_test

#endif  // VARNEL_UI_MODAL_SCRIPT_H_
