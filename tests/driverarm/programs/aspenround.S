@ One round of floating-point code and an SVC, run four times with
@ FPCCR.ASPEN clear, set, clear and set (LSPEN set): the round writes
@ FPCCR itself, so the same instructions run in every round, from the
@ branch to the round on. CONTROL.FPCA is clear when a round starts (the
@ first round's basic frame returned, then MSR CONTROL at the end of each
@ round). With ASPEN set the first floating-point instruction sets FPCA
@ and starts a new context (FPSCR from FPDSCR), the SVC keeps room for the
@ extended frame (EXC_RETURN FFFFFFE9h) and the thread's FPSCR comes back
@ after the handler changed it; with ASPEN clear FPCA stays clear, FPSCR
@ stays as it was and the SVC stacks the basic frame (FFFFFFF9h). A round
@ notes CONTROL and FPSCR after its return and FPSCR as its first
@ floating-point instruction left it; the handler notes EXC_RETURN and
@ CONTROL.
    .syntax unified
    .cpu cortex-m4
    .fpu fpv4-sp-d16
    .thumb

#include "vectors.inc"
    vectors
    vector 11, svc_handler          @ SVCall

    .text
    .global reset_handler, round, round_back, svc_handler, svc_seen, done, results
    .thumb_func
reset_handler:
    ldr r7, =results
    fpu_for_all_code
    ldr r1, =0xE000EF3C     @ FPDSCR: round towards zero
    mov r2, #0x00C00000
    str r2, [r1]
    dsb
    isb
    mov r5, #0x40000000     @ FPCCR of the round: ASPEN clear, LSPEN set
    movs r6, #0             @ the round
    b round

    .p2align 2
round:
    ldr r1, =0xE000EF34
    str r5, [r1]
    dsb
    isb
    mov r0, #0x40000000     @ 2.0
    vmov s0, r0
    vmrs r4, fpscr
    ldr r0, =0x00400000     @ FPSCR: round towards plus infinity
    vmsr fpscr, r0
    vadd.f32 s1, s0, s0
    svc #1
round_back:
    mrs r2, control
    vmrs r3, fpscr
    add r0, r7, r6, lsl #5
    strd r2, r3, [r0]
    str r4, [r0, #16]
    adds r6, r6, #1
    cmp r6, #4
    beq done
    bic r2, r2, #4          @ FPCA clear
    msr control, r2
    isb
    eor r5, r5, #0x80000000 @ ASPEN the other way
    b round
done:
    b done

    .thumb_func
svc_handler:
    add r0, r7, r6, lsl #5
    str lr, [r0, #8]
    mrs r2, control
    str r2, [r0, #12]
    movs r1, #0             @ FPSCR changed: the thread's comes back
    vmsr fpscr, r1
svc_seen:
    bx lr

    default_handler_loop
    .ltorg

    bss_words results, 128
