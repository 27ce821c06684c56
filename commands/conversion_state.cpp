/*
 * Defines the shared globals; CloseSlot closes a slot's stream before destroying it.
 */
#include "commands/conversion_state.h"

namespace varnel {

ConversionOptions Options;
ConversionState State;

void CloseSlot(std::unique_ptr<InputStream>& slot) {
  if (slot) slot->Close();
  slot.reset();
}

}  // namespace varnel
