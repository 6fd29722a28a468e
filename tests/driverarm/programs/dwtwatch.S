@ A program that sets a DWT watchpoint itself: TRCENA in DEMCR, comparator
@ 1 on `watched` with FUNCTION 6 (a watchpoint on writes). A read of
@ `watched` does not match; the store at watch_store does, and the core
@ halts after it (DFSR.DWTTRAP). FUNCTION1 read back then has MATCHED
@ (bit 24), and a second read has it clear. A second store at
@ second_store halts the core only while TRCENA is set.
    .syntax unified
    .cpu cortex-m4
    .thumb

#include "vectors.inc"
    vectors

    .text
    .global reset_handler, watch_store, after_store, second_store, done, watched, results
    .thumb_func
reset_handler:
    ldr r7, =results
    dwt_comparator1 6
    ldr r0, =watched
    ldr r4, [r0]            @ a read: no match
    movs r3, #0x41
watch_store:
    str r3, [r0]            @ the watchpoint: the core halts after it
after_store:
    ldr r2, [r1, #8]
    str r2, [r7, #4]        @ MATCHED set
    ldr r2, [r1, #8]
    str r2, [r7, #8]        @ and cleared by the read before
    adds r3, r3, #1
second_store:
    str r3, [r0]
    ldr r2, [r1, #8]
    str r2, [r7, #12]
done:
    b done
    .ltorg

    bss_words results, 16
    bss_words watched, 4
