// The DOS program's first instructions: the start-up check of the image as loaded, the
// processor test, the unpacking of the packed part, the clearing of the variables and
// the call of the program.
//
// The "MZ" header starts the image with CS = SS = the segment of the program segment
// prefix (CS:IP = PSP:0100h), and DOS starts every program with DS = ES = that same
// segment, so every offset below is an offset into it (layout.h).
//
// Nothing of the image is used before the start-up check has passed. The check's report
// and its loop lie behind the layout record and are left out of the range it checks: a
// report that is itself damaged could not be trusted to tell of the damage, so a
// damaged byte there is found by the program's self-check instead, once the image is
// unpacked. Only the jump to the check and its loop run before anything is checked.
// Up to the processor test the code is 8086 code.
        .code16
        .section .startup, "ax"
        .globl _start
_start:
        jmp     check_image

// The image's layout record (layout.h's ImageLayout), at IMAGE_START + 2.
        .globl  image_layout
image_layout:
        .globl  image_check
image_check:    .word 0                 // stored by the image builder
check_value:    .word 0                 // stored by the image builder
packed_length:  .word 0                 // stored by the image builder
                .word __packed_start
                .word __packed_end
                .word __check_end
                .word __stack_top
                .word startup_end

// A damaged image: "Unpacker has been corrupted!" with the value computed (DX), the
// bell, exit code 1. The options are not read yet, so the bell always rings.
        .globl  image_damaged
image_damaged:
damaged:                                // (a jump to a local label can be a short one)
        mov     $damaged_digits, %di
        mov     $0x0404, %cx            // CH: the digits, CL: the bits of one
1:      rol     %cl, %dx
        mov     %dl, %al
        and     $0x0F, %al
        cmp     $10, %al                // 0 to 15 become "0" to "9" and "A" to "F"
        sbb     $0x69, %al
        das
        stosb
        dec     %ch
        jnz     1b
        mov     $damaged_text, %dx
        mov     $0x09, %ah              // display the text up to "$"
        int     $0x21
        mov     $0x4C01, %ax            // end with exit code 1
        int     $0x21

damaged_text:
        .ascii  "\r\nUnpacker has been corrupted!   ["
damaged_digits:
        .ascii  "XXXX]\r\n\007$"

// The CRC-16 (reflected polynomial 0xA001, initial value 0, bit by bit) of the image
// as loaded, from behind the stored value to the image's end, without the report
// above and this loop: the rest of the record, the processor test, the unpacker, the
// packed part and the zeros behind it.
check_image:
        cld
        xor     %dx, %dx
        mov     $image_check + 2, %si
        mov     $__image_checked_bytes, %cx
1:      cmp     $image_damaged, %si
        jne     2f
        mov     $startup_end, %si
2:      lodsb
        xor     %al, %dl
        mov     $8, %ah
3:      shr     %dx
        jnc     4f
        xor     $0xA001, %dx
4:      dec     %ah
        jnz     3b
        loop    1b
        cmp     image_check, %dx
        jne     damaged
        .globl  startup_end
startup_end:

// Only 8086 code up to the test: with bits 12 to 14 of the flags set and bit 15 clear,
// an 8086 reads the top four bits back set, an 80286 in real mode clear, and only an
// 80386 as they were written. The flags the program started with come back before
// the verdict (the direction flag cleared by the check above).
test_processor:
        pushf
        pop     %ax
        mov     %ax, %cx
        and     $0x0F, %ah
        or      $0x70, %ah
        push    %ax
        popf
        pushf
        pop     %ax
        push    %cx
        popf
        and     $0xF0, %ah
        cmp     $0x70, %ah
        je      has_386

// (The same ending as the report's, but its own: the report lies outside the range the
// start-up check has vouched for.)
no_386:
        mov     $needs_386, %dx
        mov     $0x09, %ah              // display the text up to "$"
        int     $0x21
        mov     $0x4C01, %ax            // end with exit code 1
        int     $0x21

needs_386:
        .ascii  "Needs an 80386.\r\n$"

// From here on the code may use the 80386's registers. The compiled code addresses
// its stack through ESP, so the upper half must be 0.
has_386:
        movl    $__stack_top, %esp

// The packed part is moved out of the way, in front of the stack, and unpacked from
// there to its place behind the raw part.
        mov     $__packed_start, %si
        mov     $__packed_copy, %di
        mov     packed_length, %cx
        rep movsb
        mov     $__packed_copy, %si
        mov     $__packed_start, %di
        mov     $__packed_end, %bp
        call    unpack

// The variables start at zero.
        mov     $__bss_start, %di
        mov     $__bss_end, %cx
        sub     %di, %cx
        xor     %ax, %ax
        rep stosb

        calll   DosMain

// The unpacker. The packed stream is a series of tokens, bits read from the top of
// bit bytes that stand in the stream where their first bit is needed:
//   a run of literals:       count (gamma), then the bytes;
//   a match at a new offset: high byte of offset - 1 plus 1 (gamma), the low byte,
//                            then length - 1 (gamma), the length at least 2;
//   a match at the offset of the match before: the length (gamma).
// The stream starts with literals. Behind literals, one bit: 0 a match at the old
// offset, 1 at a new one; behind a match: 0 literals, 1 a match at a new offset. A
// gamma number n is, for each bit of n below its top one, a 0 and that bit; then a 1.
// The stream has no end mark: unpacking stops when the destination is full, and no
// token writes past it, whatever the stream holds.
//   SI: the stream; DI: the destination; BP: its end; DL: the bit byte (a marker bit
//   below the bits not yet used); BX: the offset of the last match.
unpack:
        mov     $0x80, %dl
literals:
        call    gamma
        call    clamp
        rep movsb
        cmp     %bp, %di
        jae     unpacked
        call    next_bit
        jc      new_offset
        call    gamma
        jmp     copy_match
after_match:
        cmp     %bp, %di
        jae     unpacked
        call    next_bit
        jnc     literals
new_offset:
        call    gamma
        dec     %cx
        mov     %cl, %bh
        lodsb
        mov     %al, %bl
        inc     %bx
        call    gamma
        inc     %cx
copy_match:
        call    clamp
        push    %si
        mov     %di, %si
        sub     %bx, %si
        rep movsb
        pop     %si
        jmp     after_match

// CX = a gamma number.
gamma:
        mov     $1, %cx
1:      call    next_bit
        jc      unpacked
        call    next_bit
        adc     %cx, %cx
        jmp     1b

// CF = the next bit.
next_bit:
        add     %dl, %dl
        jnz     unpacked
        lodsb
        adc     %al, %al
        mov     %al, %dl
unpacked:
        ret

// CX = at most the room left in the destination.
clamp:
        mov     %bp, %ax
        sub     %di, %ax
        cmp     %ax, %cx
        jbe     unpacked
        mov     %ax, %cx
        ret
