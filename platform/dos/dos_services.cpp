// The DOS services on DOS itself: INT 21h and the program segment prefix.
//
// The program is a tiny-model one: CS, DS, ES and SS all hold the segment of the program
// segment prefix, so that a near pointer is an offset into it (platform/dos/start.S
// sets this up). Two things lie outside that segment: the OutputBuffer, a block of its
// own reached through GS, and the environment, read through FS.
#include "platform/dos_interface.h"
#include "platform/dos/layout.h"

#include <cstring>

namespace vantrels {

namespace {

// The places of the program segment prefix.
inline uint8_t* const COMMAND_TAIL_LENGTH = reinterpret_cast<uint8_t*>(0x80);
inline uint8_t* const COMMAND_TAIL_TEXT = reinterpret_cast<uint8_t*>(0x81);
inline const uint16_t* const ENVIRONMENT_SEGMENT = reinterpret_cast<const uint16_t*>(0x2C);

// The version DOS reported; the open modes and the own-file test depend on it.
uint8_t dosVersion;

// The own file's full name as INT 21h 60h gives it (DOS 3 and later), learned when the
// file is opened.
constexpr size_t CANONICAL_ROOM = 128;
uint8_t ownCanonicalName[CANONICAL_ROOM];

// The program's path copied out of the environment, zero-terminated.
uint8_t programPath[CANONICAL_ROOM];

inline uint16_t Near(const void* pointer) {
  return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pointer));
}

// INT 21h with AX, BX, CX and DX; DS:DX is a near pointer where the function takes one.
// Returns false when DOS sets the carry flag; AX (and BX where DOS answers in it) come
// back in place.
inline bool Call(uint16_t& ax, uint16_t& bx, uint16_t cx, uint16_t dx) {
  bool failed;
  asm volatile("int $0x21" : "=@ccc"(failed), "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx)
               :
               : "memory");
  return !failed;
}

inline bool Call(uint16_t ax, uint16_t bx, uint16_t cx, const void* data, uint16_t* result) {
  uint16_t a = ax;
  uint16_t b = bx;
  const bool ok = Call(a, b, cx, Near(data));
  *result = a;
  return ok;
}

// Opens `path` for reading in `mode`.
bool Open(const uint8_t* path, uint8_t mode, DosHandle* handle) {
  return Call(static_cast<uint16_t>(0x3D00 | mode), 0, 0, path, handle);
}

uint8_t OpenMode() { return dosVersion >= 3 ? OPEN_READ_ONLY_DENY_NONE : OPEN_READ_ONLY; }

// INT 21h 60h: the full name DOS resolves `path` to (drive, root, every directory, in
// upper case), into `name` (CANONICAL_ROOM bytes).
bool Canonical(const uint8_t* path, uint8_t* name) {
  bool failed;
  uint16_t ax = 0x6000;
  asm volatile("int $0x21"
               : "=@ccc"(failed), "+a"(ax)
               : "S"(Near(path)), "D"(Near(name))
               : "memory");
  return !failed;
}

bool SameName(const uint8_t* a, const uint8_t* b) {
  for (;; ++a, ++b) {
    if (*a != *b) return false;
    if (*a == 0) return true;
  }
}

// The default name under which DOS 2 finds the program, in the current directory.
constexpr uint8_t DOS2_OWN_NAME[] = "VANTRELS.EXE";

uint8_t FoldToUpper(uint8_t byte) {
  return byte >= 'a' && byte <= 'z' ? static_cast<uint8_t>(byte - 0x20) : byte;
}

// Under DOS 2 nothing tells two names of one file apart, so every path whose last part
// is the default name counts as the own file, wherever it lies.
bool EndsInOwnDefaultName(const uint8_t* path) {
  const uint8_t* last = path;
  for (const uint8_t* p = path; *p != 0; ++p) {
    if (*p == '\\' || *p == ':') last = p + 1;
  }
  size_t i = 0;
  for (; DOS2_OWN_NAME[i] != 0; ++i) {
    if (FoldToUpper(last[i]) != DOS2_OWN_NAME[i]) return false;
  }
  return last[i] == 0;
}

}  // namespace

void Dos::WriteMessage(const uint8_t* text, uint16_t count, MessageForm form) {
  uint16_t ax = 0x0200;
  uint16_t bx = 0;
  if (form == MessageForm::CHARACTER) {
    Call(ax, bx, 0, text[0]);
  } else {
    Call(0x4000, STDOUT_HANDLE, count, text, &ax);
  }
}

void Dos::ReadAnswer(uint8_t* answer, uint8_t room) {
  // The buffered-input block: its room, the count DOS fills in, then the characters
  // and the carriage return of the Enter key.
  uint8_t block[2 + 255];
  block[0] = room;
  block[1] = 0;
  uint16_t ignored = 0;
  Call(0x0C0A, 0, 0, block, &ignored);
  for (uint8_t i = 0; i < block[1] && i + 1 < room; ++i) answer[i] = block[2 + i];
}

uint8_t Dos::GetVersion() {
  uint16_t ax = 0x3000;
  uint16_t bx = 0;
  Call(ax, bx, 0, 0);
  dosVersion = static_cast<uint8_t>(ax);
  return dosVersion;
}

bool Dos::CreateDirectory(const uint8_t* path) {
  uint16_t ignored = 0;
  return Call(0x3900, 0, 0, path, &ignored);
}

bool Dos::CreateFile(const uint8_t* path, DosHandle* handle) {
  return Call(0x3C00, 0, 0, path, handle);
}

bool Dos::CloseFile(DosHandle handle) {
  uint16_t ax = 0x3E00;
  return Call(ax, handle, 0, 0);
}

bool Dos::ReadFile(DosHandle handle, uint8_t* buffer, uint16_t count, uint16_t* read) {
  return Call(0x3F00, handle, count, buffer, read);
}

bool Dos::WriteFile(DosHandle handle, const uint8_t* data, uint16_t count, uint16_t* written) {
  return Call(0x4000, handle, count, data, written);
}

bool Dos::WriteFile(DosHandle handle, const OutputByte* data, uint16_t count,
                    uint16_t* written) {
  bool failed;
  uint16_t ax = 0x4000;
  asm volatile(
      "push %%ds\n\t"
      "push %%gs\n\t"
      "pop %%ds\n\t"
      "int $0x21\n\t"
      "pop %%ds"
      : "=@ccc"(failed), "+a"(ax)
      : "b"(handle), "c"(count), "d"(static_cast<uint16_t>(reinterpret_cast<uintptr_t>(data)))
      : "memory");
  *written = ax;
  return !failed;
}

bool Dos::MoveFilePointer(DosHandle handle, uint8_t method, uint32_t offset,
                          uint32_t* position) {
  bool failed;
  uint16_t ax = static_cast<uint16_t>(0x4200 | method);
  uint16_t dx = static_cast<uint16_t>(offset);
  asm volatile("int $0x21"
               : "=@ccc"(failed), "+a"(ax), "+d"(dx)
               : "b"(handle), "c"(static_cast<uint16_t>(offset >> 16))
               : "memory");
  if (failed) return false;
  *position = static_cast<uint32_t>(dx) << 16 | ax;
  return true;
}

OutputByte* Dos::AllocateMemory(uint16_t paragraphs, uint16_t* largest) {
  uint16_t ax = 0x4800;
  uint16_t bx = paragraphs;
  if (!Call(ax, bx, 0, 0)) {
    *largest = bx;
    return nullptr;
  }
  // GS one paragraph below the block, so that the block's first byte is GS:0010 and
  // no pointer to it is null. A block granted here is never over 4,064 paragraphs
  // (a larger free block would have granted the first request), so every byte of it
  // lies within GS's 64 KB.
  const uint16_t segment = static_cast<uint16_t>(ax - 1);
  asm volatile("mov %0, %%gs" : : "r"(segment));
  return reinterpret_cast<OutputByte*>(16);
}

bool Dos::ResizeProgramBlock(uint32_t paragraphs) {
  if (paragraphs > 0xFFFF) return false;
  uint16_t ax = 0x4A00;
  uint16_t bx = static_cast<uint16_t>(paragraphs);
  // ES holds the program segment prefix, the start of the program's block.
  return Call(ax, bx, 0, 0);
}

void Dos::Terminate(uint8_t code) {
  for (;;) {
    uint16_t ax = static_cast<uint16_t>(0x4C00 | code);
    uint16_t bx = 0;
    Call(ax, bx, 0, 0);
  }
}

bool Dos::SetFileDateTime(DosHandle handle, uint16_t date, uint16_t time) {
  uint16_t ax = 0x5701;
  uint16_t bx = handle;
  return Call(ax, bx, time, date);
}

uint8_t* Dos::CommandTail(size_t* length) {
  *length = *COMMAND_TAIL_LENGTH;
  return COMMAND_TAIL_TEXT;
}

const uint8_t* Dos::ProgramPath() {
  // The environment: zero-terminated "NAME=value" strings, a zero byte after the last
  // (an empty environment is that zero byte alone), a 16-bit count, then the path.
  asm volatile("mov %0, %%fs" : : "r"(*ENVIRONMENT_SEGMENT));
  const __seg_fs uint8_t* environment = nullptr;
  uint16_t at = 0;
  while (environment[at] != 0) {
    while (environment[at] != 0) ++at;
    ++at;
  }
  at = static_cast<uint16_t>(at + 3);
  size_t i = 0;
  for (; i + 1 < CANONICAL_ROOM && environment[at + i] != 0; ++i) {
    programPath[i] = environment[at + i];
  }
  programPath[i] = 0;
  return programPath;
}

bool Dos::OpenOwnFile(const uint8_t* path, uint8_t mode, DosHandle* handle) {
  if (!Open(path, mode, handle)) return false;
  // Under DOS 3 and later the own file is known by its full name; an open whose name
  // cannot be learned counts as failed.
  if (dosVersion >= 3 && !Canonical(path, ownCanonicalName)) return false;
  return true;
}

bool Dos::FileExists(const uint8_t* path) {
  DosHandle handle = 0;
  if (!Open(path, OpenMode(), &handle)) return false;
  if (handle > 1) CloseFile(handle);
  return true;
}

bool Dos::IsSymbolicLink(const uint8_t*) { return false; }

bool Dos::IsOwnFile(const uint8_t* path) {
  if (dosVersion < 3) return EndsInOwnDefaultName(path);
  // A path DOS cannot resolve cannot be created either.
  uint8_t name[CANONICAL_ROOM];
  return Canonical(path, name) && SameName(name, ownCanonicalName);
}

// Every entry the file specs choose is taken, and every existing file is asked about.
bool Dos::SelectsEntry(const uint8_t*) { return true; }

bool Dos::KeepsExistingFile(const uint8_t*) { return false; }

size_t Dos::OwnImageRanges(ImageRange* ranges, size_t room) {
  // Everything up to checkEnd but the two stored values (layout.h).
  const ImageLayout& layout = *IMAGE_LAYOUT;
  const uint8_t* start = reinterpret_cast<const uint8_t*>(IMAGE_START);
  const uint8_t* values = reinterpret_cast<const uint8_t*>(&layout.imageCheckValue);
  const uint8_t* behind = reinterpret_cast<const uint8_t*>(&layout.checkValue + 1);
  const uint8_t* end = reinterpret_cast<const uint8_t*>(layout.checkEnd);
  if (room < 2) return 0;
  ranges[0] = ImageRange{start, static_cast<size_t>(values - start)};
  ranges[1] = ImageRange{behind, static_cast<size_t>(end - behind)};
  return 2;
}

uint16_t Dos::StoredCheckValue() { return IMAGE_LAYOUT->checkValue; }

}  // namespace vantrels

// The compiler's block moves and clears, within the program's segment (ES = DS).
extern "C" void* memcpy(void* to, const void* from, size_t count) {
  void* t = to;
  asm volatile("rep movsb" : "+D"(t), "+S"(from), "+c"(count) : : "memory");
  return to;
}

extern "C" void* memset(void* to, int byte, size_t count) {
  void* t = to;
  asm volatile("rep stosb" : "+D"(t), "+c"(count) : "a"(byte) : "memory");
  return to;
}
