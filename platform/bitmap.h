#ifndef VARNEL_PLATFORM_BITMAP_H_
#define VARNEL_PLATFORM_BITMAP_H_

// The program's bitmaps, loaded by name, with stand-ins drawn in code for a
// build without the bitmap files.

#include <QPixmap>
#include <QPoint>
#include <string>

class QPainter;

namespace varnel {

// Draws a stand-in for a bitmap the program was built without.
using BitmapFallback = QPixmap (*)();

// Registers the stand-in used when the named bitmap is missing.
void RegisterBitmapFallback(const std::string& name, BitmapFallback draw);

// The bitmap resource of that name ("FACE_BMP", "4000"), its stand-in
// when it is missing, or a null pixmap when there is neither.
QPixmap LoadBitmap(const std::string& name);

// The same bitmap drawn twice as large ("NAME@2x"), for screens of twice
// the density: its device pixel ratio is 2, so it covers the size of the
// bitmap itself. A null pixmap when there is none.
QPixmap LoadSharpBitmap(const std::string& name);

// A bitmap resource the window owns and draws: the bitmap and, where there
// is one, its drawing at twice the size, which it copies instead onto a
// device of more than one pixel per unit (QT_SCALE_FACTOR=2, a 2x screen).
class TBitmap {
 public:
  TBitmap() = default;
  explicit TBitmap(const std::string& name);
  // Width and height in pixels of the bitmap itself.
  QPoint GetSize() const;
  // Copies the whole bitmap with its top left corner at (x, y).
  void Draw(QPainter& dc, int x, int y) const;
  const QPixmap& Pixmap() const { return pixmap_; }
  const QPixmap& SharpPixmap() const { return sharp_; }

 private:
  QPixmap pixmap_;
  QPixmap sharp_;
};

}  // namespace varnel

#endif  // VARNEL_PLATFORM_BITMAP_H_
