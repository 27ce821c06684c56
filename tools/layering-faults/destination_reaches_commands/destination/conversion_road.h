// The road both front ends take reaching up to the desktop's seam.
#include "commands/command_files.h"
#include "engine/byte_stream.h"
