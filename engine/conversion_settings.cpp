/*
 * Holds the process-wide options and run state, and closes a stream before emptying its slot.
 */
#include "engine/conversion_settings.h"

namespace varnel {

ConversionOptions Options;
ConversionState State;

void CloseSlot(std::unique_ptr<InputStream>& slot) {
  if (slot) slot->Close();
  slot.reset();
}

void CloseSlot(std::unique_ptr<OutputStream>& slot) {
  if (slot) slot->Close();
  slot.reset();
}

}  // namespace varnel
