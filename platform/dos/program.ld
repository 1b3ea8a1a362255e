/* The DOS program's layout in the segment of its program segment prefix (layout.h).
 *
 *   0100h            the raw part: the start-up check, the layout record, the processor
 *                    test, the unpacker
 *   __packed_start   the packed part, unpacked here: code, constants, initialised data
 *   __packed_end     the variables, cleared at start-up; the decoder tables among them
 *   __stack_top      the top of the stack; the stack grows down towards the variables
 *   __raw_buffer     the RawBuffer, up to 16,384 bytes
 *
 * The start-up asks DOS for a block that reaches FIXED_STORAGE_SIZE (48,217) plus the
 * RawBuffer's capacity plus 256 bytes from the program segment prefix, in whole
 * paragraphs, the remainder dropped: 48,464 bytes plus the capacity. The RawBuffer
 * lies at 48,464 (BD50h), so that every capacity the start-up chooses lies wholly
 * inside that block; all the fixed storage lies in front of it.
 */
OUTPUT_FORMAT("elf32-i386")
ENTRY(_start)

STACK_SIZE = 1536;

SECTIONS
{
  . = 0x100;
  .raw : {
    KEEP(*(.startup))
  }
  __packed_start = .;
  .text : {
    *(.text .text.*)
  }
  .rodata : {
    *(.rodata .rodata.*)
  }
  __check_end = .;
  .data : {
    *(.data .data.*)
  }
  __packed_end = .;
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    __bss_end = .;
  }
  /* The image as loaded, 7,694 bytes from 0100h, and how many of its bytes the start-up
     check takes: all behind the stored value but its own report and loop, which lie
     between the layout record and startup_end. */
  __image_end = 0x100 + 7694;
  __image_checked_bytes = (image_damaged - (image_check + 2)) + (__image_end - startup_end);
  ASSERT(__packed_start <= __image_end, "the raw part does not fit the image")

  __raw_buffer = 0xBD50;
  __stack_top = __raw_buffer;
  /* The packed part waits behind the variables, in front of the stack, while it is
     unpacked; 7,694 bytes is the most it can be. */
  __packed_copy = __stack_top - STACK_SIZE - 7694;

  ASSERT(__bss_end + STACK_SIZE <= __stack_top, "the variables and the stack do not fit")
  ASSERT(__packed_end <= __packed_copy, "the packed part would be unpacked over itself")

  /DISCARD/ : {
    *(.eh_frame) *(.eh_frame_hdr) *(.comment) *(.note .note.*) *(.gnu.*)
  }
}
