#ifndef VARNEL_PLATFORM_FOCUS_WIDGETS_H_
#define VARNEL_PLATFORM_FOCUS_WIDGETS_H_

// Check boxes, radio buttons and list boxes that draw the old dialogs'
// dotted focus frame and keyboard rules.

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>

class QPainter;

namespace varnel {

// The dotted focus frame of the old dialogs: every other pixel of a
// one-pixel rectangle, drawn just inside rect.
void PaintFocusFrame(QPainter& painter, const QRect& rect);

// A check box that frames its text with the dotted focus frame while it
// has the focus, however the focus came to it.
class FocusCheckBox : public QCheckBox {
  Q_OBJECT
 public:
  FocusCheckBox(const QString& text, QWidget* parent);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// An automatic radio button: a click selects it and clears the other
// radio buttons of its dialog, a click on a selected one keeps it selected,
// and each one is a tab stop of its own. The arrow keys move to the next
// or previous one and select it. Its text is framed while it has the focus.
class FocusRadioButton : public QRadioButton {
  Q_OBJECT
 public:
  FocusRadioButton(const QString& text, QWidget* parent);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void nextCheckState() override;
  void keyPressEvent(QKeyEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  QList<FocusRadioButton*> Siblings() const;
};

// A list box that frames its current entry while it has the focus, or the
// first entry while none is current, where the arrow keys would start;
// without entries, the place of the first one.
class FocusList : public QListWidget {
  Q_OBJECT
 public:
  explicit FocusList(QWidget* parent);
  // The rectangle the focus frame surrounds; empty when the list has no
  // focus.
  QRect FocusFrameRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
};

// An edit field, framed (when framed) as the list boxes are: a plain
// one-pixel outline, whether it has the focus or not. The caret and the
// selected text show the focus, as in the other fields of the dialogs,
// not a coloured rounded frame of the style.
class FocusEdit : public QLineEdit {
  Q_OBJECT
 public:
  FocusEdit(const QString& text, bool framed, QWidget* parent);
  bool Framed() const { return framed_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool framed_;
};

}  // namespace varnel

#endif  // VARNEL_PLATFORM_FOCUS_WIDGETS_H_
