@ A program that sets a DWT PC watchpoint itself: TRCENA in DEMCR,
@ comparator 1 on the instruction at `watched` with FUNCTION 4 (a
@ watchpoint on an instruction address). MATCHED is clear before that
@ instruction runs; the core halts after it (DFSR.DWTTRAP), and FUNCTION1
@ read back then has MATCHED (bit 24), a second read has it clear. The
@ second pass through `watched` halts the core only while TRCENA is set.
    .syntax unified
    .cpu cortex-m4
    .thumb

#include "vectors.inc"
    vectors

    .text
    .global reset_handler, watched, after_match, done, results
    .thumb_func
reset_handler:
    ldr r7, =results
    dwt_comparator1 4
    ldr r2, [r1, #8]
    str r2, [r7, #4]        @ MATCHED clear: the instruction has not run
    movs r3, #0
    movs r5, #0             @ the pass
watched:
    adds r3, r3, #1         @ the PC watchpoint: the core halts after it
after_match:
    ldr r2, [r1, #8]
    add r0, r7, r5, lsl #3
    str r2, [r0, #8]        @ MATCHED set
    ldr r2, [r1, #8]
    str r2, [r0, #12]       @ and cleared by the read before
    adds r5, r5, #1
    cmp r5, #2
    bne watched
done:
    b done
    .ltorg

    bss_words results, 32
