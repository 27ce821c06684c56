// varnel-cli reaching for the desktop's commands.
#include "commands/conversion_state.h"
#include "destination/conversion_road.h"
