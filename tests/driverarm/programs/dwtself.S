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
    dwt_comparator1 0x0E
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
