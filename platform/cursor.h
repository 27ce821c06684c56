#ifndef VARNEL_PLATFORM_CURSOR_H_
#define VARNEL_PLATFORM_CURSOR_H_

// The wait cursor and the arrow over every window of the program.

#include "base/window_codes.h"

namespace varnel {

// Shows the wait cursor over every window of the program, or the arrow
// again; the change reaches the screen before this returns.
void SetStockCursor(StockCursor cursor);

// The cursor now shown.
StockCursor CurrentStockCursor();

}  // namespace varnel

#endif  // VARNEL_PLATFORM_CURSOR_H_
