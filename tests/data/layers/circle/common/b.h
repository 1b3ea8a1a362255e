#include "common/a.h"
