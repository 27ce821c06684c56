#ifndef VARNEL_TESTING_MODAL_SCRIPT_H_
#define VARNEL_TESTING_MODAL_SCRIPT_H_

// Test help: plays the user's part in modal dialogs and message boxes,
// from inside the modal loops they run.

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "testing/modal_answer.h"

namespace varnel::ui_test {

using testing::ControlOf;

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
// as those windows come up: a modal window's showing, or a step that leaves
// its window open, sets the next step off. A window nobody expects, or one
// that stays up with no step for it, is recorded and closed once a generous
// wait for it to go runs out, so a failing test never hangs.
class ModalScript : public QObject {
 public:
  using Action = std::function<void(QWidget*)>;

  ModalScript() { qApp->installEventFilter(this); }
  ~ModalScript() override { qApp->removeEventFilter(this); }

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

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (testing::ShownModalDialog(watched, event) != nullptr) Queue();
    return false;
  }

 private:
  struct Step {
    std::string caption;
    Action action;
  };

  // Runs inside the modal loop of the window that is up.
  void Queue() {
    QTimer::singleShot(0, this, [this] { Advance(); });
  }

  void Advance() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible() || waiting_ == modal) return;
    const std::string caption = modal->windowTitle().toStdString();
    if (!steps_.empty() && steps_.front().caption == caption) {
      Step step = std::move(steps_.front());
      steps_.pop_front();
      seen_.push_back(caption);
      QPointer<QWidget> acted_on = modal;
      step.action(modal);
      // Still up: the next step may be for it.
      if (acted_on != nullptr && acted_on->isVisible()) Queue();
      return;
    }
    // No step for it: give it time to go, then end it.
    QPointer<QWidget> stuck = modal;
    waiting_ = modal;
    const bool gone = QTest::qWaitFor(
        [&] { return stuck == nullptr || !stuck->isVisible() || QApplication::activeModalWidget() != stuck; },
        testing::kCloseWaitMs);
    waiting_ = nullptr;
    if (gone) return;
    problems_.push_back("unexpected window: " + caption);
    if (auto* dialog = qobject_cast<QDialog*>(stuck.data())) dialog->done(-1);
  }

  std::deque<Step> steps_;
  std::vector<std::string> seen_;
  std::vector<std::string> problems_;
  QPointer<QWidget> waiting_;
};

}  // namespace varnel::ui_test

#endif  // VARNEL_TESTING_MODAL_SCRIPT_H_
