#ifndef VARNEL_PLATFORM_WINDOW_FRAME_H_
#define VARNEL_PLATFORM_WINDOW_FRAME_H_

// The caption-only frame every window of ours asks the window manager for,
// and a window brought back when one is minimized anyway.

class QWidget;

namespace varnel {

// Asks the window manager for a caption and a thin border only, with no
// minimize, maximize or close box and no minimizing or maximizing at all,
// as every window of ours has: the main window, the dialogs and the
// message boxes. Qt leaves the boxes to the window manager, which shows
// them all; on X11 this says so in the Motif hints, which Qt writes when
// the native window is made, so call it after that (a dialog does it as
// it is shown). Elsewhere it does nothing.
void RequestCaptionOnlyFrame(QWidget* window);

// Brings a window straight back when the window manager minimizes it
// anyway (some keep their minimize box whatever a program asks): with no
// box of ours and often no task bar, nothing else would bring it back, nor
// the main window a minimized dialog takes with it.
void KeepFromMinimizing(QWidget* window);

}  // namespace varnel

#endif  // VARNEL_PLATFORM_WINDOW_FRAME_H_
