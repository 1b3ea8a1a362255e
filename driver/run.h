// The state of one run of the extractor.
//
// There is one of everything: one archive, one output at a time, one buffer of each
// kind, one decoder work area. It all lives in one `Run`, which the host program keeps
// in static storage and the tests create fresh for every case. Nothing in it is
// allocated after start-up: the output buffer is the block that DOS grants at start.
#ifndef VANTRELS_DRIVER_RUN_H
#define VANTRELS_DRIVER_RUN_H

#include <cstddef>
#include <cstdint>

#include "platform/dos.h"

namespace vantrels {

// ---------------------------------------------------------------------------
// Option bits (OptionFlags)

inline constexpr uint8_t OPT_REPLACE = 0x01;      // /R: replace existing files unasked
inline constexpr uint8_t OPT_QUIET = 0x02;        // /Q: no bell
inline constexpr uint8_t OPT_PIPE = 0x04;         // /P: entries to standard output
inline constexpr uint8_t OPT_TEST = 0x08;         // /T: test only, write nothing
inline constexpr uint8_t OPT_HEADER_SCAN = 0x10;  // internal: a header is being read
inline constexpr uint8_t OPT_FLAT = 0x20;         // /5: no subdirectories

// ---------------------------------------------------------------------------
// Entry kinds

inline constexpr uint8_t KIND_END = 0;
inline constexpr uint8_t KIND_SUBDIR_START = 30;
inline constexpr uint8_t KIND_SUBDIR_END = 31;

inline constexpr uint8_t HEADER_MARKER = 0x1A;
inline constexpr uint16_t HEADER_READ_SIZE = 64;

// ---------------------------------------------------------------------------
// Fixed sizes

// Bytes from the end of the executable header to the archive's first byte.
inline constexpr uint16_t STUB_IMAGE_SIZE = 7694;

// The program's fixed working storage in front of the input buffer (code,
// messages, variables, decoder tables and stack), as the memory request counts it.
inline constexpr uint32_t FIXED_STORAGE_SIZE = 48217;

inline constexpr uint16_t RAW_BUFFER_MAX = 16384;
inline constexpr uint16_t RAW_BUFFER_MIN = 1024;
inline constexpr uint16_t RAW_BUFFER_STEP = 1024;

inline constexpr uint16_t OUTPUT_PARAGRAPHS = 2304;       // 36,864 bytes
inline constexpr uint16_t OUTPUT_PARAGRAPHS_TEST = 4064;  // 65,024 bytes under /T
inline constexpr uint16_t OUTPUT_PARAGRAPHS_MIN = 2;      // 32 bytes

// Paths: at most 4,095 bytes of text, then the zero byte, then at least one 0xFF so
// that the buffer can be printed as a message.
inline constexpr size_t PATH_TEXT_MAX = 4095;
inline constexpr size_t PATH_BUFFER_SIZE = PATH_TEXT_MAX + 2;

inline constexpr size_t NAME_FIELD_SIZE = 13;
inline constexpr size_t PASSWORD_SIZE = 32;
inline constexpr size_t FILE_SPEC_MAX = 16;
inline constexpr size_t SUBDIR_LEVELS_MAX = 255;

// ---------------------------------------------------------------------------
// Command line results (filled by ParseOptions and ParseFileSpecs)

// 8 name positions then 3 extension positions, blank-filled, folded to upper case.
struct NamePattern {
  uint8_t position[11];
};

struct FileSpecTable {
  uint8_t count = 0;
  NamePattern pattern[FILE_SPEC_MAX];
};

// The directory part of every output file, followed by the entry's name.
struct OutputPath {
  uint8_t buffer[PATH_BUFFER_SIZE];
  size_t end = 0;       // where names are written
  size_t savedEnd = 0;  // the end position the command line set (the output directory)
};

struct Password {
  uint8_t bytes[PASSWORD_SIZE];
  uint8_t length = 0;  // 0: no password in force
};

// ---------------------------------------------------------------------------
// Archive input

struct EntryHeader {
  uint8_t kind = 0;
  uint8_t name[NAME_FIELD_SIZE] = {};
  uint32_t packedSize = 0;
  uint16_t date = 0;
  uint16_t time = 0;
  uint16_t crc = 0;
  uint32_t unpackedSize = 0;
};

// The file-level read buffer.
struct RawBuffer {
  uint8_t storage[RAW_BUFFER_MAX];
  uint16_t capacity = 0;         // chosen once at start-up
  uint8_t* readPosition = nullptr;  // next byte not yet taken
  uint16_t left = 0;             // bytes in the storage not yet taken
  uint32_t filePosition = 0;     // file position just behind the bytes last read
};

// The bytes of the current entry taken from the RawBuffer and handed out one by one.
// Invariant: the window's unread bytes are the `count` bytes directly in front of
// the RawBuffer's readPosition.
struct EntryWindow {
  const uint8_t* readPosition = nullptr;
  uint16_t count = 0;         // bytes not yet handed out; 0 = empty
  int32_t remaining = 0;      // how many more bytes the window may take
  uint8_t passwordInForce = 0;  // password bytes in use (0 while a header is read)
  uint8_t passwordIndex = 0;    // place of the password byte used last
};

struct ArchiveInput {
  DosHandle archiveHandle = 0;  // the own file; 0 while not open
  RawBuffer raw;
  EntryWindow window;
  EntryHeader header;
  uint32_t entryDataStart = 0;  // file position of the first byte behind the header
};

// ---------------------------------------------------------------------------
// Output stage

struct OutputBuffer {
  uint8_t* storage = nullptr;  // the block DOS granted at start-up
  uint16_t fill = 0;           // bytes stored since the last flush
  uint16_t limit = 0;          // fill at which the next store first flushes; = capacity
};

struct OutputStage {
  OutputBuffer buffer;
  uint16_t runningCrc = 0;
  DosHandle outputHandle = 0;  // 0 none, 1 standard output under /P, else the file
};

// ---------------------------------------------------------------------------
// Entry loop

struct EntryLoopState {
  // The current entry's name: the name field up to its first zero, zero bytes in
  // the rest, and the 0xFF terminator.
  uint8_t displayName[NAME_FIELD_SIZE + 1];
  // Subdirectory levels: the end position saved by each open start, innermost last.
  size_t savedEnds[SUBDIR_LEVELS_MAX];
  uint16_t levelCount = 0;
  // Starts beyond the stored levels, refused and counted for their ends.
  uint32_t excessStarts = 0;
};

// ---------------------------------------------------------------------------
// Decoders

// The run-length filter's state: two adjacent bytes, updated together.
struct RunLengthState {
  uint8_t stateByte = 0;   // last byte outside an escape; 0x90 while an escape waits
  uint8_t repeatByte = 0;  // the byte a run repeats
};

inline constexpr size_t SQUEEZE_NODES_MAX = 258;

inline constexpr uint16_t NO_ENTRY = 0xFFFF;
inline constexpr size_t STATIC_TABLE_SIZE = 4096;

struct StaticLzwEntry {
  uint16_t link;         // next slot of the same collision chain, or NO_ENTRY
  uint16_t predecessor;  // code of the string this one extends, or NO_ENTRY for a root
  uint8_t suffix;        // the string's last byte
  uint8_t inUse;         // 1 when the slot holds a string
};

// Levels a string walk may hold: a chain that ends has at most 4,097 slots, so only a
// chain that loops reaches the limit.
inline constexpr size_t STATIC_STRING_LEVELS = 4160;

struct StaticLzwState {
  uint16_t freeEntryCount = 0;
  uint8_t heldNibble = 0xFF;  // low half of a code byte waiting, or 0xFF
  // The slots of the string being written, last byte's slot first.
  uint16_t stringSlots[STATIC_STRING_LEVELS];
};

inline constexpr size_t DYNAMIC_TABLE_SIZE = 8192;
inline constexpr size_t DECODE_STACK_SIZE = 8193;

struct DynamicLzwState {
  uint16_t depthSteps = 0;
  uint16_t nextFreeCode = 0;
  uint16_t previousCode = 0;
  uint16_t incomingCode = 0;
  uint16_t maxCode = 0;
  uint8_t firstByte = 0;
  uint8_t codeWidth = 0;
  int8_t groupLimit = 0;
  uint8_t groupOffset = 0;
  uint8_t groupBuffer[13] = {};  // zero at start-up, never cleared
};

// One work area holds the tables of whichever decoder is running.
union DecoderWorkArea {
  uint16_t squeezeTree[SQUEEZE_NODES_MAX * 2];  // DecodeTree: node n's children at 2n, 2n+1
  StaticLzwEntry staticTable[STATIC_TABLE_SIZE];
  struct {
    uint16_t prefixTable[DYNAMIC_TABLE_SIZE];
    uint8_t suffixTable[DYNAMIC_TABLE_SIZE];
    uint8_t decodeStack[DECODE_STACK_SIZE];
    // The decoder's shortcut through the tables: for a slot whose whole chain was
    // built since the last clear, its string's length (0: no shortcut), its last
    // 1 to 8 bytes (counted in blocks of eight from the string's start, zeros above)
    // and the code of the string in front of those bytes.
    uint16_t stringLength[DYNAMIC_TABLE_SIZE];
    uint16_t blockPrefix[DYNAMIC_TABLE_SIZE];
    uint64_t blockTail[DYNAMIC_TABLE_SIZE];
  } dynamic;
};

// ---------------------------------------------------------------------------
// The run

struct Run {
  // A fresh run: every count 0, every buffer empty, `SelfPath` the default name.
  explicit Run(Dos& platform);
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  Dos& dos;

  // Start-up and reporting
  uint8_t errorCount = 0;
  uint8_t anySelected = 0;
  uint8_t optionFlags = 0;
  uint8_t dosMajorVersion = 0;
  uint8_t selfPath[PATH_BUFFER_SIZE];  // zero-terminated, then 0xFF bytes

  // Command line
  Password password;
  FileSpecTable fileSpecs;
  OutputPath outputPath;

  ArchiveInput input;
  OutputStage output;
  EntryLoopState loop;

  RunLengthState runLength;
  StaticLzwState staticLzw;
  DynamicLzwState dynamicLzw;
  DecoderWorkArea work;
};

}  // namespace vantrels

#endif  // VANTRELS_DRIVER_RUN_H
