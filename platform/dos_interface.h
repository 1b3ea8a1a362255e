// The DOS services the extractor uses, as one interface.
//
// The core never calls the operating system itself: every file, memory, console and
// process service goes through a `Dos`. The host implementation (host/host_dos.h) provides
// the services on Linux; the in-memory one (tests/support/memory_dos.h) holds files in memory
// and can fail any call on command.
//
// Paths handed to the services are DOS paths: zero-terminated byte strings as the
// program builds them ("C:OUT\FILE.TXT"). The host turns them into host paths; only
// OpenOwnFile takes its path as it is.
//
// On the host the services are virtual, so that tests can stand in for the system:
// every service is a system call there, made once per buffer, never once per byte.
// The DOS program has one platform only (platform/dos/), and there each service is a
// plain call of a static member function: VANTRELS_DOS_SERVICE says which.
#ifndef VANTRELS_PLATFORM_DOS_INTERFACE_H
#define VANTRELS_PLATFORM_DOS_INTERFACE_H

#include <cstddef>
#include <cstdint>

namespace vantrels {

using DosHandle = uint16_t;

#if defined(VANTRELS_PROFILE_DOS)
#define VANTRELS_DOS_SERVICE static
#define VANTRELS_DOS_ABSTRACT
// The OutputBuffer is a DOS memory block of its own, outside the program's segment:
// its bytes are reached through the GS segment register, which AllocateMemory sets.
using OutputByte = __seg_gs uint8_t;
#else
#define VANTRELS_DOS_SERVICE virtual
#define VANTRELS_DOS_ABSTRACT = 0
using OutputByte = uint8_t;
#endif

// Handle 1 is standard output: the /P contents go there (and, on DOS, the messages).
inline constexpr DosHandle STDOUT_HANDLE = 1;

// How WriteMessage writes its bytes on DOS: a message in one INT 21h 40h on handle 1,
// or one character with 02h (the bell, and the line break in front of a piped entry).
enum class MessageForm : uint8_t { TEXT, CHARACTER };

// Access modes of OpenOwnFile (3Dh): read only, and read only with deny-none sharing
// (DOS 3 and later).
inline constexpr uint8_t OPEN_READ_ONLY = 0x00;
inline constexpr uint8_t OPEN_READ_ONLY_DENY_NONE = 0x40;

// Methods of MoveFilePointer (42h).
inline constexpr uint8_t SEEK_FROM_START = 0;
inline constexpr uint8_t SEEK_FROM_CURRENT = 1;

// One stretch of the program's own code or constant data as loaded.
struct ImageRange {
  const uint8_t* start;
  size_t length;
};

class Dos {
 public:
#if !defined(VANTRELS_PROFILE_DOS)
  virtual ~Dos() = default;
#endif

  // Everything the program itself tells the user: every message, every bell and the
  // line break in front of a piped entry (never an entry's contents, which go to
  // handle 1 through WriteFile). On DOS, and by default on the host, it goes to
  // standard output as it is: the `count` bytes of `text` in one INT 21h 40h on handle
  // 1 (MessageForm::TEXT), or the character text[0] with 02h (MessageForm::CHARACTER,
  // `count` 1). Zero bytes are written like any other. Nothing is returned: the
  // program never asks whether a message got out.
  VANTRELS_DOS_SERVICE void WriteMessage(const uint8_t* text, uint16_t count, MessageForm form) VANTRELS_DOS_ABSTRACT;

  // INT 21h 0Ch with 0Ah: empties the type-ahead, then reads one line of input into a
  // buffered-input block with room for `room` bytes (the characters and the Enter
  // key). The characters read are stored from answer[0] on, at most room - 1 of them;
  // an empty line stores nothing, so answer[0] keeps what the caller put there.
  VANTRELS_DOS_SERVICE void ReadAnswer(uint8_t* answer, uint8_t room) VANTRELS_DOS_ABSTRACT;

  // INT 21h 30h: the DOS major version number.
  VANTRELS_DOS_SERVICE uint8_t GetVersion() VANTRELS_DOS_ABSTRACT;

  // INT 21h 39h: creates the directory `path` names. Returns false if DOS refuses.
  VANTRELS_DOS_SERVICE bool CreateDirectory(const uint8_t* path) VANTRELS_DOS_ABSTRACT;

  // INT 21h 3Ch: creates `path` as a normal file (or cuts an existing one to length 0)
  // and opens it for writing. Returns false if DOS refuses.
  VANTRELS_DOS_SERVICE bool CreateFile(const uint8_t* path, DosHandle* handle) VANTRELS_DOS_ABSTRACT;

  // INT 21h 3Eh: closes a handle. Returns false if DOS refuses.
  VANTRELS_DOS_SERVICE bool CloseFile(DosHandle handle) VANTRELS_DOS_ABSTRACT;

  // INT 21h 3Fh: reads up to `count` bytes. Returns false if DOS reports a failure;
  // otherwise *read is the number of bytes read, 0 at the end of the file.
  VANTRELS_DOS_SERVICE bool ReadFile(DosHandle handle, uint8_t* buffer, uint16_t count,
                        uint16_t* read) VANTRELS_DOS_ABSTRACT;

  // INT 21h 40h: writes `count` bytes. Returns false if DOS reports a failure;
  // otherwise *written is the number written, which is less than `count` when the
  // disk is full (a short write).
  VANTRELS_DOS_SERVICE bool WriteFile(DosHandle handle, const uint8_t* data, uint16_t count,
                         uint16_t* written) VANTRELS_DOS_ABSTRACT;
#if defined(VANTRELS_PROFILE_DOS)
  // The same from the OutputBuffer's block.
  static bool WriteFile(DosHandle handle, const OutputByte* data, uint16_t count,
                        uint16_t* written);
#endif

  // INT 21h 42h: moves the file pointer by `offset` from the start
  // (SEEK_FROM_START) or from the current position (SEEK_FROM_CURRENT) and
  // stores the new position. Returns false if DOS refuses.
  VANTRELS_DOS_SERVICE bool MoveFilePointer(DosHandle handle, uint8_t method, uint32_t offset,
                               uint32_t* position) VANTRELS_DOS_ABSTRACT;

  // INT 21h 48h: allocates a block of `paragraphs` 16-byte paragraphs. Returns the
  // block, or nullptr when DOS refuses; *largest is then the size in paragraphs of
  // the largest free block.
  VANTRELS_DOS_SERVICE OutputByte* AllocateMemory(uint16_t paragraphs, uint16_t* largest) VANTRELS_DOS_ABSTRACT;

  // INT 21h 4Ah on the program's own memory block: asks that the block reach
  // `paragraphs` paragraphs from its start. Returns false if DOS refuses.
  VANTRELS_DOS_SERVICE bool ResizeProgramBlock(uint32_t paragraphs) VANTRELS_DOS_ABSTRACT;

  // INT 21h 4Ch: ends the process with `code`. Never returns.
  [[noreturn]] VANTRELS_DOS_SERVICE void Terminate(uint8_t code) VANTRELS_DOS_ABSTRACT;

  // INT 21h 57h subfunction 01h: sets a file's date and time from DOS's packed
  // words. Returns false if DOS refuses (a field out of range, or a host failure).
  VANTRELS_DOS_SERVICE bool SetFileDateTime(DosHandle handle, uint16_t date, uint16_t time) VANTRELS_DOS_ABSTRACT;

  // The command tail of the program segment prefix: its text (without the length
  // byte), followed by a carriage return at text[*length]. The storage belongs to
  // the platform and may be rewritten in place by the command line parser, which
  // then puts the new length in *length and a carriage return behind it. The host
  // accepts tails longer than DOS's 126 characters.
  VANTRELS_DOS_SERVICE uint8_t* CommandTail(size_t* length) VANTRELS_DOS_ABSTRACT;

  // The program's full path that DOS 3 and later place behind the environment
  // strings, zero-terminated.
  VANTRELS_DOS_SERVICE const uint8_t* ProgramPath() VANTRELS_DOS_ABSTRACT;

  // --- Services the host adds ---

  // INT 21h 3Dh for the program's own file: opens it for reading in `mode`
  // (OPEN_READ_ONLY or OPEN_READ_ONLY_DENY_NONE), `path` taken as it is (not a DOS
  // path to translate). Returns false if DOS refuses, and when the file's identity
  // (for IsOwnFile) cannot be learned.
  VANTRELS_DOS_SERVICE bool OpenOwnFile(const uint8_t* path, uint8_t mode, DosHandle* handle) VANTRELS_DOS_ABSTRACT;

  // The overwrite question's existence test (on DOS an open of `path` in access mode
  // 0): true when `path` names anything that exists (a symbolic link included, not
  // followed) and is not a directory, and when the host cannot tell.
  VANTRELS_DOS_SERVICE bool FileExists(const uint8_t* path) VANTRELS_DOS_ABSTRACT;

  // True when `path` exists as a symbolic link (the link itself, not followed), and
  // when the host cannot tell.
  VANTRELS_DOS_SERVICE bool IsSymbolicLink(const uint8_t* path) VANTRELS_DOS_ABSTRACT;

  // True when `path` names the file that OpenOwnFile opened, under this name or any
  // other (a hard link, a path through a linked directory), and when the host cannot
  // tell: creating it would cut short the archive that is being read.
  VANTRELS_DOS_SERVICE bool IsOwnFile(const uint8_t* path) VANTRELS_DOS_ABSTRACT;

  // The entry selection's last word on an entry that the file specs chose: `path` is
  // the path it gets below the command line's output directory (a DOS path,
  // zero-terminated: "DOCS\NOTES.TXT"). True when the entry is taken; on DOS always.
  VANTRELS_DOS_SERVICE bool SelectsEntry(const uint8_t* path) VANTRELS_DOS_ABSTRACT;

  // Asked before the overwrite question for the existing file `path`: true when the
  // file is kept without the question (the entry is passed over, and counts as dealt
  // with, not as unmatched); false when the question is asked, as always on DOS.
  VANTRELS_DOS_SERVICE bool KeepsExistingFile(const uint8_t* path) VANTRELS_DOS_ABSTRACT;

  // The program's own code and constant data as loaded: fills up to `room` ranges
  // and returns how many there are.
  VANTRELS_DOS_SERVICE size_t OwnImageRanges(ImageRange* ranges, size_t room) VANTRELS_DOS_ABSTRACT;

  // The check value stored in the program when it was built.
  VANTRELS_DOS_SERVICE uint16_t StoredCheckValue() VANTRELS_DOS_ABSTRACT;
};

}  // namespace vantrels

#endif  // VANTRELS_PLATFORM_DOS_INTERFACE_H
