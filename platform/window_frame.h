#ifndef VARNEL_PLATFORM_WINDOW_FRAME_H_
#define VARNEL_PLATFORM_WINDOW_FRAME_H_

class QWidget;

namespace varnel {

// Asks the window manager for a caption and a thin border only, with no
// minimize, maximize or close box, as a plain overlapped window has. Qt
// leaves the boxes to the window manager, which shows them all; on X11
// this says so in the Motif hints. Elsewhere it does nothing.
void RequestCaptionOnlyFrame(QWidget* window);

}  // namespace varnel

#endif  // VARNEL_PLATFORM_WINDOW_FRAME_H_
