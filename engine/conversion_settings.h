#ifndef VARNEL_ENGINE_CONVERSION_SETTINGS_H_
#define VARNEL_ENGINE_CONVERSION_SETTINGS_H_

#include <cstdint>
#include <memory>

#include "engine/byte_stream.h"
#include "engine/line_ending.h"

namespace varnel {

// The five options the user sets in the two option dialogs. Each is 0 or 1;
// exactly one of DosUnix and DosMac is 1. The initialisers are the defaults
// every start of the program begins with.
struct ConversionOptions {
  int16_t MaintainLayout = 1;     // empty and indented lines keep their breaks
  int16_t CutMultipleBlanks = 1;  // a run of blanks shrinks to one
  int16_t KeepTabs = 0;           // "Do Not Convert Tabstops"
  int16_t DosUnix = 1;            // Convert Format works between DOS and Unix
  int16_t DosMac = 0;             // Convert Format works between DOS and Macintosh
};

// What detection, the conversions and the commands hand one another during
// one conversion.
struct ConversionState {
  LineEnding DetectedEnding = LE_CRLF;
  uint8_t CurrentByte = 0;
  uint8_t PreviousByte = 0;
  std::unique_ptr<InputStream> SourceStream;  // empty slot: null
  std::unique_ptr<OutputStream> DestStream;
};

// The process-wide options and run state; there is one of each.
extern ConversionOptions Options;
extern ConversionState State;

// Closes and empties a stream slot; an empty slot is left alone.
void CloseSlot(std::unique_ptr<InputStream>& slot);
void CloseSlot(std::unique_ptr<OutputStream>& slot);

}  // namespace varnel

#endif  // VARNEL_ENGINE_CONVERSION_SETTINGS_H_
