#include "platform/bitmap.h"

#include <QPainter>
#include <map>

namespace varnel {
namespace {

std::map<std::string, BitmapFallback>& Fallbacks() {
  // Built on the first call, so registrations made during static initialisation find it ready.
  static std::map<std::string, BitmapFallback> fallbacks;
  return fallbacks;
}

}  // namespace

void RegisterBitmapFallback(const std::string& name, BitmapFallback draw) { Fallbacks()[name] = draw; }

QPixmap LoadBitmap(const std::string& name) {
  QPixmap pixmap(QStringLiteral(":/bitmaps/") + QString::fromStdString(name));
  if (pixmap.isNull()) {
    const auto found = Fallbacks().find(name);
    if (found != Fallbacks().end()) pixmap = found->second();
  }
  return pixmap;
}

QPixmap LoadSharpBitmap(const std::string& name) {
  QPixmap pixmap(QStringLiteral(":/bitmaps/") + QString::fromStdString(name) + QStringLiteral("@2x"));
  pixmap.setDevicePixelRatio(2);
  return pixmap;
}

TBitmap::TBitmap(const std::string& name) : pixmap_(LoadBitmap(name)), sharp_(LoadSharpBitmap(name)) {}

QPoint TBitmap::GetSize() const { return QPoint(pixmap_.width(), pixmap_.height()); }

void TBitmap::Draw(QPainter& dc, int x, int y) const {
  // QPixmap::size counts device pixels whatever the ratio: a 32x32 bitmap needs a 64x64 sharp one.
  const bool dense = dc.device() != nullptr && dc.device()->devicePixelRatio() > 1;
  // The sharp one only where it is of the same picture: twice the size.
  if (dense && !sharp_.isNull() && sharp_.size() == pixmap_.size() * 2) {
    dc.drawPixmap(x, y, sharp_);
  } else {
    dc.drawPixmap(x, y, pixmap_);
  }
}

}  // namespace varnel
