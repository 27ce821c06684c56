// The numbers reaching up to the commands for two of them.
#include "commands/command_window.h"
