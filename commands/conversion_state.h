#ifndef VARNEL_COMMANDS_CONVERSION_STATE_H_
#define VARNEL_COMMANDS_CONVERSION_STATE_H_

// The desktop program's options and what its detection hands its commands,
// one of each for the program.

#include <memory>

#include "engine/byte_stream.h"
#include "engine/conversion_settings.h"
#include "engine/line_ending.h"

namespace varnel {

// What the desktop's detection and commands hand one another during one
// conversion.
struct ConversionState {
  LineEnding DetectedEnding = LE_CRLF;
  std::unique_ptr<InputStream> SourceStream;  // empty slot: null
};

// The desktop program's options, as its two dialogs set them, and its run
// state; there is one of each.
extern ConversionOptions Options;
extern ConversionState State;

// Closes and empties a stream slot; an empty slot is left alone.
void CloseSlot(std::unique_ptr<InputStream>& slot);

}  // namespace varnel

#endif  // VARNEL_COMMANDS_CONVERSION_STATE_H_
