#ifndef VARNEL_UI_STAND_IN_BITMAPS_H_
#define VARNEL_UI_STAND_IN_BITMAPS_H_

// Pictures drawn in code for a build without the bitmap files.

#include <QPixmap>

namespace varnel {

// Pictures drawn in code for a build without the bitmap files: the logo
// FACE_BMP (471 x 141) and the About picture (64 x 64).
QPixmap DrawStandInLogo();
QPixmap DrawStandInAboutPicture();

// Registers both as the stand-ins of FACE_BMP and bitmap 4000.
void RegisterStandInBitmaps();

}  // namespace varnel

#endif  // VARNEL_UI_STAND_IN_BITMAPS_H_
