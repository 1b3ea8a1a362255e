// A file of the archive input that stands on the driver above it.
#include "driver/b.h"
