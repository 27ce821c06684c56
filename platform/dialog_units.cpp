/*
 * Turns a font into base units and dialog units into whole pixels; a rectangle's position and size
 * are each rounded on their own.
 */
#include "platform/dialog_units.h"

#include <QFont>
#include <QFontMetrics>
#include <QRect>

namespace varnel {
namespace {

// a * b / c rounded to nearest, halves away from zero.
int MulDivRound(int a, int b, int c) {
  const long long product = static_cast<long long>(a) * b;
  const long long half = c / 2;
  // Adding half the divisor makes the truncating division round: 5 units at cx 6 give (30 + 2) / 4
  // = 8.
  return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}

}  // namespace

DialogBaseUnits BaseUnitsOf(const QFont& font) {
  const QFontMetrics metrics(font);
  const int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // letters / 26 is twice the average width: 338 gives (13 + 1) / 2 = 7.
  return {(letters / 26 + 1) / 2, metrics.height()};
}

int DluToPixelsX(int dlu, DialogBaseUnits units) { return MulDivRound(dlu, units.cx, 4); }
int DluToPixelsY(int dlu, DialogBaseUnits units) { return MulDivRound(dlu, units.cy, 8); }

QRect DluRectToPixels(int x, int y, int cx, int cy, DialogBaseUnits units) {
  return QRect(DluToPixelsX(x, units), DluToPixelsY(y, units), DluToPixelsX(cx, units), DluToPixelsY(cy, units));
}

}  // namespace varnel
