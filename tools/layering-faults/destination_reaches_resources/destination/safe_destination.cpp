// Safe writing reaching for the desktop's dialog numbers.
#include "destination/safe_destination.h"
#include "resources/resource_ids.h"
