// The engine reaching up to the commands.
#include "commands/command_files.h"
#include "engine/byte_stream.h"
