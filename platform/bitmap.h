#ifndef VARNEL_PLATFORM_BITMAP_H_
#define VARNEL_PLATFORM_BITMAP_H_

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

// A bitmap resource the window owns and draws.
class TBitmap {
 public:
  explicit TBitmap(const std::string& name);
  // Width and height in pixels.
  QPoint GetSize() const;
  // Copies the whole bitmap with its top left corner at (x, y).
  void Draw(QPainter& dc, int x, int y) const;
  const QPixmap& Pixmap() const { return pixmap_; }

 private:
  QPixmap pixmap_;
};

}  // namespace varnel

#endif  // VARNEL_PLATFORM_BITMAP_H_
