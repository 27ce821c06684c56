// Production code reaching for the test kit.
#include "commands/file_helpers.h"
#include "testing/test_files.h"
