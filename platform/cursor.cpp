/*
 * Uses Qt's override cursor for the wait state: the arrow empties the override stack, and the
 * query looks at its top.
 */
#include "platform/cursor.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>

namespace varnel {

void SetStockCursor(StockCursor cursor) {
  if (cursor == StockCursor::kWait) {
    // With an override already in place nothing is pushed, so repeated wait requests do not pile
    // up.
    if (QGuiApplication::overrideCursor() == nullptr) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    while (QGuiApplication::overrideCursor() != nullptr) QGuiApplication::restoreOverrideCursor();
  }
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

StockCursor CurrentStockCursor() {
  const QCursor* shown = QGuiApplication::overrideCursor();
  return shown != nullptr && shown->shape() == Qt::WaitCursor ? StockCursor::kWait : StockCursor::kArrow;
}

}  // namespace varnel
