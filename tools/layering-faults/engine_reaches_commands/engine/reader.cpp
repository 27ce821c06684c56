// The engine reaching up to the commands.
#include "engine/byte_stream.h"
#include "commands/command_files.h"
