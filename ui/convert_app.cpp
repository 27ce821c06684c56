/*
 * The constructor registers the bitmaps before InitMainWindow makes the window, which loads one by
 * name.
 */
#include "ui/convert_app.h"

#include "ui/convert_window.h"
#include "ui/stand_in_bitmaps.h"

namespace varnel {

TConvertApp::TConvertApp(const std::string& name) : TApplication(name) { RegisterStandInBitmaps(); }

void TConvertApp::InitMainWindow() { MainWindow = std::make_unique<TConvertWindow>(nullptr, Name); }

}  // namespace varnel
