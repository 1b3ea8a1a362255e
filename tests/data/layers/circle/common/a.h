// Two files of one folder that include each other.
#include "common/b.h"
