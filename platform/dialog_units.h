#ifndef VARNEL_PLATFORM_DIALOG_UNITS_H_
#define VARNEL_PLATFORM_DIALOG_UNITS_H_

// Dialog units to pixels from a font's base units, so that the templates
// lay out as they always have.

class QFont;
class QRect;
class QSize;

namespace varnel {

// A dialog font's base units: its average character width and its
// height in pixels. A horizontal dialog unit is a quarter of the width,
// a vertical one an eighth of the height.
struct DialogBaseUnits {
  int cx = 0;
  int cy = 0;
};

// Base units measured from a font; the width is the rounded average
// advance of the 52 Latin letters.
DialogBaseUnits BaseUnitsOf(const QFont& font);

// Dialog units to pixels, rounding as the old dialog manager did.
int DluToPixelsX(int dlu, DialogBaseUnits units);
int DluToPixelsY(int dlu, DialogBaseUnits units);
QRect DluRectToPixels(int x, int y, int cx, int cy, DialogBaseUnits units);

}  // namespace varnel

#endif  // VARNEL_PLATFORM_DIALOG_UNITS_H_
