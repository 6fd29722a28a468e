@ A program that sets the DWT's data trace itself: TRCENA in DEMCR,
@ comparator 1 on `watched` with FUNCTION 0Eh (its reads: the PC and the
@ value), then three reads of `watched` and a store (which the function
@ does not take). The function reads back as written.
    .syntax unified
    .cpu cortex-m4
    .thumb

#include "vectors.inc"
    vectors

    .text
    .global reset_handler, armed, first_read, done, watched, results
    .thumb_func
reset_handler:
    ldr r7, =results
    ldr r1, =0xE000EDFC     @ DEMCR: TRCENA
    ldr r2, [r1]
    orr r2, r2, #(1 << 24)
    str r2, [r1]
    ldr r1, =0xE0001030     @ DWT_COMP1, MASK1, FUNCTION1
    ldr r2, =watched
    str r2, [r1]
    movs r2, #0
    str r2, [r1, #4]
    movs r2, #0x0E
    str r2, [r1, #8]
    ldr r2, [r1, #8]
    str r2, [r7]            @ FUNCTION1 as read back
armed:
    ldr r0, =watched
    movs r3, #0x41
    str r3, [r0]            @ a store: not traced
first_read:
    ldr r4, [r0]
    adds r3, r3, #1
    str r3, [r0]
    ldr r4, [r0]
    adds r3, r3, #1
    str r3, [r0]
    ldr r4, [r0]
done:
    b done
    .ltorg

    bss_words results, 16
    bss_words watched, 4
