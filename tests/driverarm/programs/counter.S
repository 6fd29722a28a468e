@ A counter loop for the debugger tests. Each label marks an instruction
@ whose length the tests know: 16-bit ones and 32-bit ones, one of them at
@ an address with bit 1 set (the upper halfword of its word).
    .syntax unified
    .cpu cortex-m4
    .fpu fpv4-sp-d16
    .thumb

#include "vectors.inc"
    vectors

    .text
    .global reset_handler, loop, after_add, wide_upper, after_wide, loop_end, counter
    .thumb_func
reset_handler:
    movs r0, #0             @ the counter
    ldr r1, =counter
    movs r3, #7
    .p2align 2
loop:
    adds r0, r0, #1         @ 16-bit, lower halfword of its word
after_add:
    str r0, [r1]            @ 16-bit, upper halfword
    add.w r2, r0, #3        @ 32-bit, at a word boundary
    nop                     @ 16-bit: puts the next one at bit 1 set
wide_upper:
    add.w r4, r2, r3, lsl #2 @ 32-bit, starts in the upper halfword
after_wide:
    eor.w r5, r4, r0        @ 32-bit
loop_end:
    b loop
    .ltorg

    bss_words counter, 4
