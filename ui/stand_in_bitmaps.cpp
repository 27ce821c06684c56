/*
 * Paints two pixmaps from fixed coordinates with QPainter and hands the painting functions to the
 * bitmap fallback registry under the names FACE_BMP and 4000. Each call paints a new picture, and
 * the two functions share no state. QPixmap needs a QGuiApplication, so one must exist before
 * either is called.
 */
#include "ui/stand_in_bitmaps.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include "platform/bitmap.h"

namespace varnel {
namespace {

QPainterPath TextPath(const QString& text, const QFont& font, QPointF baseline) {
  QPainterPath path;
  path.addText(baseline, font, text);
  return path;
}

}  // namespace

QPixmap DrawStandInLogo() {
  QPixmap pixmap(471, 141);
  pixmap.fill(QColor(0xC0, 0xC0, 0xC0));
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  QFont name(QStringLiteral("sans-serif"));
  name.setBold(true);
  name.setPixelSize(84);
  const QPainterPath word = TextPath(QStringLiteral("Varnel"), name, QPointF(22, 104));
  // The black copy, shifted 5 pixels right and down, goes first so that the green word covers all
  // but its shadow edge.
  painter.fillPath(word.translated(5, 5), Qt::black);
  painter.fillPath(word, QColor(0x00, 0xFF, 0x00));
  QFont version(QStringLiteral("serif"));
  version.setBold(true);
  version.setItalic(true);
  version.setPixelSize(100);
  const QPainterPath figures = TextPath(QStringLiteral("1.0"), version, QPointF(318, 112));
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(Qt::black, 3));
  painter.drawPath(figures.translated(5, 5));
  painter.setPen(QPen(QColor(0xFF, 0x00, 0x00), 3));
  painter.drawPath(figures);
  return pixmap;
}

QPixmap DrawStandInAboutPicture() {
  QPixmap pixmap(64, 64);
  pixmap.fill(QColor(0x00, 0x80, 0x00));
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  auto page = [&painter](QRectF box) {
    painter.setPen(Qt::black);
    painter.setBrush(Qt::white);
    painter.drawRect(box);
    // A page from y 3 to 25 gets lines at 6, 9, 12, 15, 18 and 21; 24 is already too close to the
    // edge.
    for (qreal y = box.top() + 3; y < box.bottom() - 1; y += 3) {
      painter.drawLine(QPointF(box.left() + 2, y), QPointF(box.right() - 2, y));
    }
  };
  page(QRectF(4, 3, 18, 22));
  page(QRectF(42, 39, 18, 22));
  QPainterPath arrow;
  // Starts at the middle of the first page's right edge, 4 + 18 = 22 and 3 + 11 = 14.
  arrow.moveTo(22, 14);
  arrow.cubicTo(48, 10, 56, 22, 51, 37);
  painter.setPen(QPen(QColor(0xFF, 0x00, 0x00), 3));
  // page() left a white brush set, which would fill the curve.
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(arrow);
  painter.setBrush(QColor(0xFF, 0x00, 0x00));
  painter.setPen(Qt::NoPen);
  painter.drawPolygon(QPolygonF({QPointF(45, 33), QPointF(57, 33), QPointF(51, 41)}));
  QFont font(QStringLiteral("sans-serif"));
  font.setBold(true);
  font.setPixelSize(12);
  painter.setFont(font);
  painter.setPen(QColor(0x00, 0x00, 0xFF));
  painter.drawText(QRectF(0, 24, 64, 14), Qt::AlignCenter, QStringLiteral("VARNEL"));
  font.setPixelSize(10);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRectF(3, 48, 30, 14), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("1.0"));
  return pixmap;
}

void RegisterStandInBitmaps() {
  RegisterBitmapFallback("FACE_BMP", &DrawStandInLogo);
  RegisterBitmapFallback("4000", &DrawStandInAboutPicture);
}

}  // namespace varnel
