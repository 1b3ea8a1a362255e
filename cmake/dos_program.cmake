# The DOS program and its stub image, for the main project and the fuzz project.
# Set before including: VANTRELS_ROOT, the project's root, and VANTRELS_CRC_LIBRARY, a
# library with output/crc.cpp built for the host. Defines the target `dos` and
# DOS_DIR/stub_image.cpp, the image as a source for the builder.
# The DOS program: the same core built by clang for the 80386 in real mode (-m16),
# small, with the DOS profile's capacities, the DOS platform (platform/dos/) and its
# start-up code, linked by ld.lld into a flat binary that runs at 0100h. The image
# builder packs it into the stub image that every self-extracting file begins with.
find_program(VANTRELS_DOS_CXX NAMES clang++ clang++-14 REQUIRED)
find_program(VANTRELS_DOS_LD NAMES ld.lld ld.lld-14 REQUIRED)
set(DOS_DIR ${CMAKE_BINARY_DIR}/dos)
file(MAKE_DIRECTORY ${DOS_DIR})
set(DOS_FLAGS -std=c++20 -m16 -march=i386 -Oz -flto -mregparm=3 -ffreestanding
    -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-asynchronous-unwind-tables
    -fno-unwind-tables -fno-jump-tables -fno-pie -fno-pic -nostdinc -nostdinc++
    -isystem ${VANTRELS_ROOT}/platform/dos/include -I${VANTRELS_ROOT}
    -DVANTRELS_PROFILE_DOS -Wall -Wextra -Wshadow)
file(GLOB DOS_SOURCES CONFIGURE_DEPENDS
     ${VANTRELS_ROOT}/common/*.cpp ${VANTRELS_ROOT}/archive/*.cpp ${VANTRELS_ROOT}/output/*.cpp
     ${VANTRELS_ROOT}/methods/*.cpp ${VANTRELS_ROOT}/driver/*.cpp
     ${VANTRELS_ROOT}/platform/dos/*.cpp ${VANTRELS_ROOT}/programs/dos/*.cpp)
# Every header the DOS sources can include: each object depends on all of them, since
# the depfiles are not read when the objects are built for another target.
file(GLOB DOS_HEADERS CONFIGURE_DEPENDS
     ${VANTRELS_ROOT}/common/*.h ${VANTRELS_ROOT}/archive/*.h ${VANTRELS_ROOT}/output/*.h
     ${VANTRELS_ROOT}/methods/*.h ${VANTRELS_ROOT}/driver/*.h ${VANTRELS_ROOT}/platform/dos_interface.h
     ${VANTRELS_ROOT}/platform/dos/*.h ${VANTRELS_ROOT}/platform/dos/include/*)
set(DOS_OBJECTS)
foreach(dos_source ${DOS_SOURCES})
  file(RELATIVE_PATH dos_name ${VANTRELS_ROOT} ${dos_source})
  string(REPLACE "/" "_" dos_name ${dos_name})
  set(dos_object ${DOS_DIR}/${dos_name}.o)
  add_custom_command(OUTPUT ${dos_object}
                     COMMAND ${VANTRELS_DOS_CXX} ${DOS_FLAGS} -MD -MF ${dos_object}.d
                             -c ${dos_source} -o ${dos_object}
                     DEPENDS ${dos_source} ${DOS_HEADERS} DEPFILE ${dos_object}.d
                     COMMENT "Compiling ${dos_name} for DOS" VERBATIM)
  list(APPEND DOS_OBJECTS ${dos_object})
endforeach()
add_custom_command(OUTPUT ${DOS_DIR}/start.o
                   COMMAND ${VANTRELS_DOS_CXX} -m16 -c ${VANTRELS_ROOT}/platform/dos/start.S
                           -o ${DOS_DIR}/start.o
                   DEPENDS ${VANTRELS_ROOT}/platform/dos/start.S COMMENT "Assembling the DOS start-up" VERBATIM)
add_custom_command(OUTPUT ${DOS_DIR}/program.bin
                   COMMAND ${VANTRELS_DOS_LD} -m elf_i386 -T ${VANTRELS_ROOT}/platform/dos/program.ld
                           --gc-sections --oformat=binary -Map=${DOS_DIR}/program.map
                           -o ${DOS_DIR}/program.bin ${DOS_DIR}/start.o ${DOS_OBJECTS}
                   DEPENDS ${DOS_DIR}/start.o ${DOS_OBJECTS} ${VANTRELS_ROOT}/platform/dos/program.ld
                   COMMENT "Linking the DOS program" VERBATIM)

# The image builder: a library the tests share, and the command that makes the image.
add_library(vantrels_dos_image STATIC ${VANTRELS_ROOT}/tools/dos_image/dos_image.cpp)
target_include_directories(vantrels_dos_image PUBLIC ${VANTRELS_ROOT})
target_link_libraries(vantrels_dos_image PUBLIC ${VANTRELS_CRC_LIBRARY})
add_executable(vantrels-dos-image ${VANTRELS_ROOT}/tools/dos_image/dos_image_main.cpp)
target_link_libraries(vantrels-dos-image PRIVATE vantrels_dos_image)
add_custom_command(OUTPUT ${DOS_DIR}/stub_image.bin ${DOS_DIR}/stub_image.cpp
                   COMMAND vantrels-dos-image ${DOS_DIR}/program.bin ${DOS_DIR}/stub_image.bin
                           ${DOS_DIR}/stub_image.cpp
                   DEPENDS vantrels-dos-image ${DOS_DIR}/program.bin
                   COMMENT "Making the DOS program's image" VERBATIM)
add_custom_target(dos DEPENDS ${DOS_DIR}/stub_image.bin)

