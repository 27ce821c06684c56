/*
 * Turns a text, a caption and a style word into a modal dialog and returns the id of the button
 * that ended it. ShowMessage builds a MessageBoxWindow on the stack and runs it; the constructor
 * takes the icon from one hex digit of the style and the buttons from the lowest one. A button
 * ends the dialog through done() with its own id, and a mnemonic letter only clicks the button, so
 * both take the same path. Escape and close requests both arrive in reject().
 */
#include "platform/message_box.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "base/window_codes.h"
#include "platform/bor_widgets.h"
#include "platform/keyboard_return.h"
#include "platform/window_frame.h"

namespace varnel {
namespace {

enum class Icon { kNone, kStop, kInformation, kQuestion };

// Only bits 4 to 7 choose the icon, so the button bits do not matter here: a style of 0x24 is
// looked up as 0x20. A value outside the three cases gives a box without an icon.
Icon IconOf(unsigned style) {
  switch (style & 0xF0u) {
    case MB_ICONHAND: return Icon::kStop;
    case MB_ICONQUESTION: return Icon::kQuestion;
    case MB_ICONASTERISK: return Icon::kInformation;
    default: return Icon::kNone;
  }
}

// The 32 x 32 icon at the left of the text.
class MessageIcon : public QWidget {
 public:
  MessageIcon(Icon icon, QWidget* parent) : QWidget(parent), icon_(icon) { setFixedSize(32, 32); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(1, 1, 30, 30);
    QFont font = painter.font();
    font.setBold(true);
    if (icon_ == Icon::kStop) {
      // A red octagon with a white rim and the word on it.
      QPolygonF octagon;
      // The corners are cut 9 pixels in from a box that runs from 1 to 31, so the top edge goes
      // from x 10 to x 22. That is 12 long against 12.7 for a slanted side, close to a regular
      // octagon.
      const qreal c = 9;
      octagon << QPointF(box.left() + c, box.top()) << QPointF(box.right() - c, box.top())
              << QPointF(box.right(), box.top() + c) << QPointF(box.right(), box.bottom() - c)
              << QPointF(box.right() - c, box.bottom()) << QPointF(box.left() + c, box.bottom())
              << QPointF(box.left(), box.bottom() - c) << QPointF(box.left(), box.top() + c);
      painter.setPen(QPen(Qt::black, 1));
      painter.setBrush(QColor(0xD0, 0x10, 0x10));
      painter.drawPolygon(octagon);
      painter.setPen(QPen(Qt::white, 1.5));
      painter.setBrush(Qt::NoBrush);
      // Shrinks the outline about the icon's centre: a point is moved by -16, scaled and moved
      // back, so the top edge at y 1 lands at 16 - 15 * 0.85 = 3.25. Without the two moves it
      // would shrink towards the corner.
      painter.drawPolygon(QTransform().translate(16, 16).scale(0.85, 0.85).translate(-16, -16).map(octagon));
      font.setPixelSize(9);
      painter.setFont(font);
      painter.drawText(box, Qt::AlignCenter, QStringLiteral("STOP"));
    } else if (icon_ != Icon::kNone) {
      const bool question = icon_ == Icon::kQuestion;
      painter.setPen(QPen(Qt::black, 1));
      painter.setBrush(question ? QColor(0x00, 0x90, 0x30) : QColor(0x10, 0x40, 0xC0));
      painter.drawEllipse(box);
      painter.setPen(Qt::white);
      font.setPixelSize(22);
      font.setFamily(QStringLiteral("serif"));
      painter.setFont(font);
      painter.drawText(box, Qt::AlignCenter, question ? QStringLiteral("?") : QStringLiteral("i"));
    }
  }

 private:
  Icon icon_;
};

class MessageBoxWindow : public QDialog {
 public:
  MessageBoxWindow(QWidget* owner, const std::string& text, const std::string& caption, unsigned style)
      : QDialog(owner), yes_no_((style & 0x0Fu) == MB_YESNO) {
    setObjectName(QString::fromLatin1(kMessageBoxName));
    setWindowTitle(QString::fromStdString(caption));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setPalette(DialogPalette());
    KeepFromMinimizing(this);
    ReturnKeyboardOnClose(this);

    auto* label = new QLabel(this);
    label->setObjectName(QStringLiteral("text"));
    // Left to detect the format itself, a QLabel may take text with tags for rich text, which
    // folds runs of spaces and line breaks. Callers lay out their messages with both.
    label->setTextFormat(Qt::PlainText);
    label->setText(QString::fromStdString(text));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    auto* body = new QHBoxLayout;
    body->setSpacing(16);
    const Icon icon = IconOf(style);
    if (icon != Icon::kNone) body->addWidget(new MessageIcon(icon, this), 0, Qt::AlignTop);
    body->addWidget(label, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    if (yes_no_) {
      AddButton(buttons, IDYES)->setDefault(true);
      AddButton(buttons, IDNO);
    } else {
      AddButton(buttons, IDOK)->setDefault(true);
    }
    buttons->addStretch();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 14);
    column->setSpacing(16);
    column->addLayout(body);
    column->addLayout(buttons);
    // Ties the window to the layout's size hint, so it fits the text and the user cannot resize
    // it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
  }

  // Escape and a close request answer OK, and nothing for a question.
  void reject() override {
    // For a question the dialog stays visible, so QDialog ignores the close request and exec()
    // keeps running until a button is pressed.
    if (!yes_no_) done(IDOK);
  }

 protected:
  void showEvent(QShowEvent* event) override {
    QDialog::showEvent(event);
    RequestCaptionOnlyFrame(this);
  }

  // A button's mnemonic letter answers with or without Alt, as in the
  // template dialogs.
  void keyPressEvent(QKeyEvent* event) override {
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    // Keys such as Enter also carry one character of text, but it matches no mnemonic, so they
    // fall through to QDialog, which presses the default button.
    if ((modifiers == Qt::NoModifier || modifiers == Qt::AltModifier) && event->text().size() == 1) {
      const QChar letter = event->text().front().toLower();
      for (BorButton* button : findChildren<BorButton*>()) {
        const QString text = button->text();
        const qsizetype at = text.indexOf(QLatin1Char('&'));
        // The letter after the ampersand is the mnemonic, so "&Yes" answers to y in either case.
        // The length check covers a text that ends in an ampersand.
        if (at >= 0 && at + 1 < text.size() && text.at(at + 1).toLower() == letter) {
          button->setFocus(Qt::ShortcutFocusReason);
          button->click();
          return;
        }
      }
    }
    QDialog::keyPressEvent(event);
  }

  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    PaintDialogFace(painter, rect());
  }

 private:
  BorButton* AddButton(QHBoxLayout* row, int id) {
    auto* button = new BorButton(BorButton::FaceForId(id), QString(), this);
    button->setFixedSize(84, 34);
    // With autoDefault, Enter presses the button that has the focus, and the default one only
    // while no such button has it.
    button->setAutoDefault(true);
    row->addWidget(button);
    connect(button, &QAbstractButton::clicked, this, [this, id] { done(id); });
    return button;
  }

  // Set once from the style; the button row and reject() both depend on it.
  bool yes_no_;
};

}  // namespace

int ShowMessage(QWidget* owner, const std::string& text, const std::string& caption, unsigned style) {
  // Owned by the owner's top-level window, whatever widget of it was named.
  MessageBoxWindow box(owner != nullptr ? owner->window() : nullptr, text, caption, style);
  return box.exec();
}

}  // namespace varnel
