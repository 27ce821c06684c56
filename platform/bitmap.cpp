#include "platform/bitmap.h"

#include <QPainter>
#include <map>

namespace varnel {
namespace {

std::map<std::string, BitmapFallback>& Fallbacks() {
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

TBitmap::TBitmap(const std::string& name) : pixmap_(LoadBitmap(name)) {}

QPoint TBitmap::GetSize() const { return QPoint(pixmap_.width(), pixmap_.height()); }

void TBitmap::Draw(QPainter& dc, int x, int y) const { dc.drawPixmap(x, y, pixmap_); }

}  // namespace varnel
