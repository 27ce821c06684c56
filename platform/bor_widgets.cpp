/*
 * Paints the grey dialog face, its bevels and the push buttons, and supplies the palette that goes
 * with them. The colour constants at the top are shared by the palette and the painting functions,
 * so a change to one shows in both. A button's paintEvent works from the outside in: frame and
 * bevel, then picture, text or glyph with word inside InnerBox, then the focus frame. Stacked and
 * PaintGlyphAndWord measure the same row with the same formula and must be changed together.
 * Painting reads the button's state afresh and stores nothing.
 */
#include "platform/bor_widgets.h"

#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QStyle>
#include <QStyleOptionButton>

#include "base/window_codes.h"
#include "platform/focus_widgets.h"

namespace varnel {
namespace {

const QColor kFace(0xC0, 0xC0, 0xC0);
const QColor kLight(0xFF, 0xFF, 0xFF);
const QColor kShadow(0x80, 0x80, 0x80);
const QColor kDark(0x40, 0x40, 0x40);

// The stroke goes through points given as shares of the box: in a 10 by 10 box at the origin they
// are (0, 5.5), (3.8, 10) and (10, 0). The wider dark copy, one pixel right and down, must be
// drawn first so that the bright one lies over it. Round caps reach half a pen's width outside the
// box, so the caller passes a box smaller than the glyph's square.
void PaintCheckMark(QPainter& painter, const QRectF& box) {
  QPainterPath path;
  path.moveTo(box.left(), box.top() + box.height() * 0.55);
  path.lineTo(box.left() + box.width() * 0.38, box.bottom());
  path.lineTo(box.right(), box.top());
  painter.setPen(QPen(QColor(0x00, 0x60, 0x00), box.width() * 0.30, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawPath(path.translated(1, 1));
  painter.setPen(QPen(QColor(0x00, 0xB0, 0x00), box.width() * 0.22, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawPath(path);
}

void PaintCross(QPainter& painter, const QRectF& box) {
  painter.setPen(QPen(QColor(0x70, 0x00, 0x00), box.width() * 0.30, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(box.topLeft() + QPointF(1, 1), box.bottomRight() + QPointF(1, 1));
  painter.drawLine(box.topRight() + QPointF(1, 1), box.bottomLeft() + QPointF(1, 1));
  painter.setPen(QPen(QColor(0xE0, 0x10, 0x10), box.width() * 0.22, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(box.topLeft(), box.bottomRight());
  painter.drawLine(box.topRight(), box.bottomLeft());
}

// A circle meets its box's diagonal about 0.146 of the width in from the corner. The bar starts at
// 0.18, so its ends fall just inside the middle of the ring's line and join it: in a box 16 wide
// that is 2.9 against 2.3, under a pen 2.6 wide.
void PaintNoSign(QPainter& painter, const QRectF& box) {
  painter.setPen(QPen(QColor(0xD0, 0x10, 0x10), box.width() * 0.16));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(box);
  const qreal inset = box.width() * 0.18;
  painter.drawLine(box.topLeft() + QPointF(inset, inset), box.bottomRight() - QPointF(inset, inset));
}

}  // namespace

QPalette DialogPalette() {
  QPalette palette;
  palette.setColor(QPalette::Window, kFace);
  palette.setColor(QPalette::Button, kFace);
  palette.setColor(QPalette::Light, kLight);
  palette.setColor(QPalette::Midlight, QColor(0xE0, 0xE0, 0xE0));
  palette.setColor(QPalette::Mid, kShadow);
  palette.setColor(QPalette::Dark, kShadow);
  palette.setColor(QPalette::Shadow, kDark);
  // setColor without a group writes the active, inactive and disabled groups alike, so the greys
  // for the disabled group have to be set after these or black would replace them.
  palette.setColor(QPalette::WindowText, Qt::black);
  palette.setColor(QPalette::ButtonText, Qt::black);
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::Text, Qt::black);
  // A disabled control greys its words.
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, kShadow);
  palette.setColor(QPalette::Disabled, QPalette::WindowText, kShadow);
  palette.setColor(QPalette::Disabled, QPalette::Text, kShadow);
  return palette;
}

// Draws two nested one-pixel rings. Within a ring the lower colour is drawn last and so takes the
// top right and bottom left corners, which both colours touch.
void PaintBevel(QPainter& painter, const QRect& rect, bool raised) {
  const QColor upper = raised ? kLight : kShadow;
  const QColor lower = raised ? kShadow : kLight;
  for (int i = 0; i < 2; ++i) {
    const QRect r = rect.adjusted(i, i, -i, -i);
    painter.setPen(upper);
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topLeft(), r.bottomLeft());
    painter.setPen(lower);
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomRight());
  }
}

void PaintDialogFace(QPainter& painter, const QRect& rect) {
  painter.fillRect(rect, kFace);
  painter.setPen(kLight);
  painter.drawLine(rect.topLeft(), rect.topRight());
  painter.drawLine(rect.topLeft(), rect.bottomLeft());
  painter.setPen(kShadow);
  painter.drawLine(rect.bottomLeft(), rect.bottomRight());
  painter.drawLine(rect.topRight(), rect.bottomRight());
  // The groove: a shadow line with a light line just inside it.
  const QRect groove = rect.adjusted(3, 3, -4, -4);
  painter.setPen(kShadow);
  painter.drawRect(groove);
  painter.setPen(kLight);
  painter.drawRect(groove.translated(1, 1));
}

// For a face 100 wide the right edge is pixel 99 and the groove's lines lie on 96 and 97, so the
// inside ends at 95.
QRect DialogFaceInside(const QRect& rect) {
  // The groove's lines lie 3 and 4 pixels in from the left and top edges
  // and 3 and 2 from the right and bottom ones (a drawn rectangle reaches
  // a pixel past its right and bottom).
  return rect.adjusted(5, 5, -4, -4);
}

// Mouse events pass through to whatever lies beneath, and Tab and clicks never give the frame the
// focus.
ShadeFrame::ShadeFrame(bool raised, QWidget* parent) : QWidget(parent), raised_(raised) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
}

void ShadeFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  PaintBevel(painter, rect(), raised_);
}

// A picture button keeps an empty text, so no mnemonic letter can match it.
BorButton::BorButton(Face face, const QString& text, QWidget* parent) : QPushButton(parent), face_(face) {
  // The standard buttons show their own words, whatever the template says.
  switch (face) {
    case Face::kOk: setText(QStringLiteral("OK")); break;
    case Face::kCancel: setText(QStringLiteral("Cancel")); break;
    case Face::kYes: setText(QStringLiteral("&Yes")); break;
    case Face::kNo: setText(QStringLiteral("&No")); break;
    case Face::kPicture: break;
    case Face::kText: setText(text); break;
  }
}

// kPicture is never returned: it depends on the control's style, which TDialog::MakePushButton
// checks after asking here.
BorButton::Face BorButton::FaceForId(int id) {
  switch (id) {
    case IDOK: return Face::kOk;
    case IDCANCEL: return Face::kCancel;
    case IDYES: return Face::kYes;
    case IDNO: return Face::kNo;
    default: return Face::kText;
  }
}

bool BorButton::Emphasised() const {
  if (!isEnabled()) return false;
  if (hasFocus()) return true;
  if (!template_default_) return false;
  // In an inactive window hasFocus() is false though the window still remembers its focus widget,
  // so that widget can be this very button. Focus in a field or list counts as no push button, and
  // the template's default then keeps its thick frame.
  const auto* focused = qobject_cast<const QPushButton*>(window()->focusWidget());
  return focused == nullptr || focused == this;
}

namespace {

// Room a glyph and a word need in a row, and the inner box a button of
// that size has.
QRect InnerBox(const QRect& outer) { return outer.adjusted(5, 5, -6, -6); }

}  // namespace

// A value from SetStacked wins over the measurement. Otherwise a button 60 by 30 has an inner box
// of 49 by 19 and a glyph of 15; with the gap of 4 a word of 30 just fits beside it, and one of 31
// goes below. The '&' is left out of the measurement because it marks the mnemonic and is not
// drawn.
bool BorButton::Stacked() const {
  if (stacked_) return *stacked_;
  if (face_ == Face::kText || face_ == Face::kPicture) return false;
  const QRect inner = InnerBox(rect());
  const int word = fontMetrics().horizontalAdvance(QString(text()).remove(QLatin1Char('&')));
  const int glyph = std::max(8, std::min(inner.height() - 4, 18));
  return glyph + 4 + word > inner.width();
}

void BorButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The frame's one-pixel lines need antialiasing off to stay crisp; the slanted strokes of the
  // glyphs need it on.
  painter.setRenderHint(QPainter::Antialiasing, false);
  const bool down = isDown();
  PaintFrame(painter, down);
  QRect inner = InnerBox(rect());
  if (down) inner.translate(1, 1);
  painter.setRenderHint(QPainter::Antialiasing, true);
  if (face_ == Face::kPicture) {
    // center() rounds down on an even width, which the added pixel makes up for: a picture 20 wide
    // in an inner box 20 wide gets left + 9 - 10 + 1, exactly the left edge.
    const QPoint at = inner.center() - picture_.GetSize() / 2 + QPoint(1, 1);
    picture_.Draw(painter, at.x(), at.y());
  } else if (face_ == Face::kText) {
    style()->drawItemText(&painter, inner, Qt::AlignCenter | Qt::TextShowMnemonic, palette(), isEnabled(), text(),
                          QPalette::ButtonText);
  } else {
    PaintGlyphAndWord(painter, inner);
  }
  if (hasFocus()) PaintFocusFrame(painter, inner.adjusted(-1, -1, 1, 1));
}

void BorButton::PaintFrame(QPainter& painter, bool down) {
  const bool emphasised = Emphasised();
  const QRect outer = rect();
  painter.fillRect(outer, kFace);
  painter.setPen(Qt::black);
  painter.drawRect(outer.adjusted(0, 0, -1, -1));
  if (emphasised) painter.drawRect(outer.adjusted(1, 1, -2, -2));
  // The bevel starts inside the black frame, so it moves in by one more pixel when the frame is
  // two lines thick.
  const QRect bevel =
      outer.adjusted(emphasised ? 2 : 1, emphasised ? 2 : 1, emphasised ? -3 : -2, emphasised ? -3 : -2);
  if (down) {
    painter.setPen(kShadow);
    painter.drawLine(bevel.topLeft(), bevel.topRight());
    painter.drawLine(bevel.topLeft(), bevel.bottomLeft());
  } else {
    PaintBevel(painter, bevel, true);
  }
}

void BorButton::PaintGlyphAndWord(QPainter& painter, const QRect& inner) {
  // A glyph at the left and the word beside it, centred together; where
  // the button is too narrow for both in a row, the glyph above the word.
  const QString label = text();
  const int word = fontMetrics().horizontalAdvance(QString(label).remove(QLatin1Char('&')));
  const int line = fontMetrics().height();
  const int gap = 4;
  int glyph = std::max(8, std::min(inner.height() - 4, 18));
  QRectF box;
  QRect text_box;
  int align = Qt::AlignVCenter | Qt::TextShowMnemonic;
  if (Stacked()) {
    // Stacked, the glyph gets the height the word's line leaves, between 8 and 18: an inner height
    // of 29 with a line of 14 gives 14. The lower limit can make both taller than the box, and
    // max(0, ...) then keeps the glyph from starting above it.
    glyph = std::max(8, std::min(inner.height() - line - 1, 18));
    const int top = inner.top() + std::max(0, (inner.height() - glyph - 1 - line) / 2);
    box = QRectF(inner.center().x() - glyph / 2.0, top, glyph, glyph);
    text_box = QRect(inner.left() - 2, top + glyph + 1, inner.width() + 4, line);
    align |= Qt::AlignHCenter;
  } else {
    // The spare width is halved: 49 inside, a glyph of 15, the gap of 4 and a word of 20 leave 10,
    // so the glyph starts 5 in.
    const int left = inner.left() + std::max(0, (inner.width() - glyph - gap - word) / 2);
    box = QRectF(left, inner.center().y() - glyph / 2.0, glyph, glyph);
    text_box = QRect(static_cast<int>(box.right()) + gap, inner.top(),
                     inner.right() - static_cast<int>(box.right()) - gap, inner.height());
    align |= Qt::AlignLeft;
  }
  // Opacity fades just the glyph. It is set back before the word, which takes its disabled grey
  // from the palette and would otherwise be dimmed twice.
  if (!isEnabled()) painter.setOpacity(0.4);
  if (face_ == Face::kOk || face_ == Face::kYes) PaintCheckMark(painter, box.adjusted(2, 2, -2, -2));
  if (face_ == Face::kCancel) PaintCross(painter, box.adjusted(3, 3, -3, -3));
  if (face_ == Face::kNo) PaintNoSign(painter, box.adjusted(1, 1, -1, -1));
  painter.setOpacity(1.0);
  style()->drawItemText(&painter, text_box, align, palette(), isEnabled(), label, QPalette::ButtonText);
}

}  // namespace varnel
