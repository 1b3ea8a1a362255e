// Forced into every source of the browser build (emcc -include): Emscripten's C library
// defines PAGE_SIZE (its WebAssembly page) in <limits.h>, a name the host's sources use
// for a constant of their own (programs/archive_place.cpp: the executable header's
// 512-byte page). Included first and then undefined, the macro stays out of them.
#ifndef VANTRELS_WEB_LIBC_NAMES_H
#define VANTRELS_WEB_LIBC_NAMES_H

#include <limits.h>
#undef PAGE_SIZE

#endif  // VANTRELS_WEB_LIBC_NAMES_H
