# The core's sources, defined once for the host programs, the fuzz target and the DOS
# program. Set before including: VANTRELS_ROOT, the project's root. Defines
#   VANTRELS_CORE_SOURCES      the core, in the order its folders stand on each other:
#                              the ground (common/), the archive input and the output
#                              stage, the decoders, the driver;
#   VANTRELS_DOS_CORE_SOURCES  the same without the host's fast paths
#                              (methods/*_fast.cpp), which the DOS program leaves out.
include_guard(GLOBAL)
file(GLOB VANTRELS_CORE_SOURCES CONFIGURE_DEPENDS
     ${VANTRELS_ROOT}/common/*.cpp ${VANTRELS_ROOT}/archive/*.cpp ${VANTRELS_ROOT}/output/*.cpp
     ${VANTRELS_ROOT}/methods/*.cpp ${VANTRELS_ROOT}/driver/*.cpp)
set(VANTRELS_DOS_CORE_SOURCES ${VANTRELS_CORE_SOURCES})
list(FILTER VANTRELS_DOS_CORE_SOURCES EXCLUDE REGEX ".*_fast\\.cpp$")
