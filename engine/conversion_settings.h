#ifndef VARNEL_ENGINE_CONVERSION_SETTINGS_H_
#define VARNEL_ENGINE_CONVERSION_SETTINGS_H_

// The five options of the two option dialogs, which also steer the layout
// conversion.

#include <cstdint>

namespace varnel {

// The five options the user sets in the two option dialogs, which also
// tell the layout conversion what to do. Each is 0 or 1; exactly one of
// DosUnix and DosMac is 1. The initialisers are the defaults every start
// of the program begins with.
struct ConversionOptions {
  int16_t MaintainLayout = 1;     // empty and indented lines keep their breaks
  int16_t CutMultipleBlanks = 1;  // a run of blanks shrinks to one
  int16_t KeepTabs = 0;           // "Do Not Convert Tabstops"
  int16_t DosUnix = 1;            // Convert Format works between DOS and Unix
  int16_t DosMac = 0;             // Convert Format works between DOS and Macintosh
};

}  // namespace varnel

#endif  // VARNEL_ENGINE_CONVERSION_SETTINGS_H_
