/*
 * Check boxes, radio buttons, lists and edit fields whose frames are drawn here. The two buttons
 * let the style draw them with the focus state removed and then add the dotted frame; the list
 * adds it over its finished contents, at the rectangle FocusFrameRect works out. The edit field
 * gets an outline that does not change with the focus. Radio buttons also do their own exclusive
 * selection: clicks and arrow keys both end in nextCheckState, which clears the siblings.
 */
#include "platform/focus_widgets.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QStylePainter>

namespace varnel {
namespace {

// Room around a button's text for the focus frame.
constexpr int kFrameRoom = 2;

// Draws a check box or radio button by the style, without the style's own
// focus mark, then the dotted frame around its text when focused.
void PaintFramedButton(QAbstractButton* button, QStyle::ControlElement element, QStyle::SubElement focus_rect,
                       const QStyleOptionButton& base) {
  QStylePainter painter(button);
  QStyleOptionButton option = base;
  option.state &= ~QStyle::State_HasFocus;
  painter.drawControl(element, option);
  if (button->hasFocus()) {
    option.state |= QStyle::State_HasFocus;
    // The focus state is set again before the style is asked where the focus rectangle lies.
    const QRect text = button->style()->subElementRect(focus_rect, &option, button);
    // One pixel wider on each side, which is the room the size hints add: a text 40 pixels wide
    // gets a frame of 42, cut off at the button's edge.
    PaintFocusFrame(painter, text.adjusted(-1, 0, 1, 0).intersected(button->rect()));
  }
}

}  // namespace

void PaintFocusFrame(QPainter& painter, const QRect& rect) {
  if (rect.width() < 2 || rect.height() < 2) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::NoBrush);
  const QColor ink(Qt::black);
  // Pixel by pixel, so the dots stay one pixel apart at any scale.
  auto dot = [&](int x, int y) {
    // Going by the parity of x + y carries the pattern around the corners: in a 4 by 3 rectangle
    // at 0,0 the top row has dots at x 0 and 2, and the right side one at y 1.
    if (((x + y) & 1) == 0) painter.fillRect(QRect(x, y, 1, 1), ink);
  };
  for (int x = rect.left(); x <= rect.right(); ++x) {
    dot(x, rect.top());
    dot(x, rect.bottom());
  }
  // The corners belong to the rows above, so the sides leave out the first and last y.
  for (int y = rect.top() + 1; y < rect.bottom(); ++y) {
    dot(rect.left(), y);
    dot(rect.right(), y);
  }
  painter.restore();
}

FocusCheckBox::FocusCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {}

QSize FocusCheckBox::sizeHint() const { return QCheckBox::sizeHint() + QSize(kFrameRoom, 0); }

void FocusCheckBox::paintEvent(QPaintEvent*) {
  QStyleOptionButton option;
  initStyleOption(&option);
  PaintFramedButton(this, QStyle::CE_CheckBox, QStyle::SE_CheckBoxFocusRect, option);
}

FocusRadioButton::FocusRadioButton(const QString& text, QWidget* parent) : QRadioButton(text, parent) {
  // Exclusive by our own hand: Qt makes an exclusive set a single tab stop.
  setAutoExclusive(false);
}

QSize FocusRadioButton::sizeHint() const { return QRadioButton::sizeHint() + QSize(kFrameRoom, 0); }

void FocusRadioButton::paintEvent(QPaintEvent*) {
  QStyleOptionButton option;
  initStyleOption(&option);
  PaintFramedButton(this, QStyle::CE_RadioButton, QStyle::SE_RadioButtonFocusRect, option);
}

QList<FocusRadioButton*> FocusRadioButton::Siblings() const {
  QList<FocusRadioButton*> all;
  if (parentWidget() == nullptr) return all;
  for (auto* radio : parentWidget()->findChildren<FocusRadioButton*>(Qt::FindDirectChildrenOnly)) {
    // Arrow keys step through this list, so it holds just the buttons that can take the focus.
    if (radio->isVisible() && radio->isEnabled()) all << radio;
  }
  return all;
}

void FocusRadioButton::nextCheckState() {
  // Set rather than toggled, so a click on a selected button leaves it selected.
  setChecked(true);
  for (FocusRadioButton* other : Siblings()) {
    if (other != this) other->setChecked(false);
  }
}

// The whole widget takes clicks, not just the mark and text the style would accept.
bool FocusRadioButton::hitButton(const QPoint& pos) const { return rect().contains(pos); }

void FocusRadioButton::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  const bool forward = key == Qt::Key_Down || key == Qt::Key_Right;
  const bool back = key == Qt::Key_Up || key == Qt::Key_Left;
  if ((!forward && !back) || event->modifiers() != Qt::NoModifier) {
    QRadioButton::keyPressEvent(event);
    return;
  }
  const QList<FocusRadioButton*> all = Siblings();
  const qsizetype at = all.indexOf(this);
  // With nowhere to go the arrow key ends here and is not passed to the base class.
  if (all.size() < 2 || at < 0) return;
  // Back adds size - 1 instead of subtracting 1, so the index never goes negative: of three
  // buttons, back from 0 gives 2 % 3 = 2, and forward from 2 gives 3 % 3 = 0.
  FocusRadioButton* next = all.at((at + (forward ? 1 : all.size() - 1)) % all.size());
  next->setFocus(Qt::TabFocusReason);
  // A click, not setChecked, so that the siblings are cleared and the clicked signal goes out as
  // for the mouse.
  next->click();
}

FocusList::FocusList(QWidget* parent) : QListWidget(parent) {}

QRect FocusList::FocusFrameRect() const {
  if (!hasFocus()) return {};
  if (count() == 0) {
    // No entries: where the first one would stand, one line of text high.
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.text = QStringLiteral(" ");
    option.features |= QStyleOptionViewItem::HasDisplay;
    // The invalid index brings no text, so the blank set above is what gives the line its height.
    const int height = itemDelegate()->sizeHint(option, QModelIndex()).height();
    return QRect(0, 0, viewport()->width(), height).intersected(viewport()->rect());
  }
  const QModelIndex current = currentIndex().isValid() ? currentIndex() : model()->index(0, 0);
  return visualRect(current).intersected(viewport()->rect());
}

void FocusList::paintEvent(QPaintEvent* event) {
  QListWidget::paintEvent(event);
  const QRect frame = FocusFrameRect();
  if (frame.isEmpty()) return;
  // Opened after the base class has painted, as the viewport takes one painter at a time and the
  // frame must lie on top of the entries.
  QPainter painter(viewport());
  PaintFocusFrame(painter, frame);
}

void FocusList::focusInEvent(QFocusEvent* event) {
  QListWidget::focusInEvent(event);
  // The frame can stand where no entry is current or none exists, so the whole viewport is
  // repainted instead of relying on the base class to cover that place.
  viewport()->update();
}

void FocusList::focusOutEvent(QFocusEvent* event) {
  QListWidget::focusOutEvent(event);
  viewport()->update();
}

FocusEdit::FocusEdit(const QString& text, bool framed, QWidget* parent) : QLineEdit(text, parent), framed_(framed) {
  // The style's own frame is the one that lights up with the focus: ours
  // is drawn over a frameless field, with room for it.
  setFrame(false);
  if (framed_) setTextMargins(2, 1, 2, 1);
}

void FocusEdit::paintEvent(QPaintEvent* event) {
  QLineEdit::paintEvent(event);
  if (!framed_) return;
  QPainter painter(this);
  QStyleOptionFrame frame;
  frame.initFrom(this);
  // initFrom copies the focus state from the widget; without it the style draws the same outline
  // either way.
  frame.state &= ~QStyle::State_HasFocus;
  frame.state |= QStyle::State_Sunken;
  frame.frameShape = QFrame::StyledPanel;
  frame.lineWidth = 1;
  frame.midLineWidth = 0;
  style()->drawControl(QStyle::CE_ShapedFrame, &frame, &painter, this);
}

}  // namespace varnel
