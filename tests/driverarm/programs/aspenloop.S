@ The same floating-point code run twice: first with FPCCR.ASPEN (and
@ LSPEN) clear, then with ASPEN set. In the second round the floating-point
@ instruction sets CONTROL.FPCA, so the SVC after it stacks the extended
@ frame (EXC_RETURN FFFFFFE9h) and the thread's FPSCR comes back after the
@ handler changed it. The handler notes EXC_RETURN and CONTROL; the thread
@ notes CONTROL and FPSCR after each round.
    .syntax unified
    .cpu cortex-m4
    .fpu fpv4-sp-d16
    .thumb

#include "vectors.inc"
    vectors
    vector 11, svc_handler          @ SVCall

    .text
    .global reset_handler, round, round_svc, round_back, svc_handler, svc_seen, done, results
    .thumb_func
reset_handler:
    movs r1, #1
    ldr r7, =results
    fpu_for_all_code
    ldr r1, =0xE000EF34     @ FPCCR: ASPEN and LSPEN clear
    movs r2, #0
    str r2, [r1]
    dsb
    isb
    movs r6, #0             @ the round
round:
    mov r0, #0x40000000     @ 2.0
    vmov s0, r0
    ldr r0, =0x00400000     @ FPSCR: round towards plus infinity
    vmsr fpscr, r0
    vadd.f32 s1, s0, s0
round_svc:
    svc #1
round_back:
    mrs r2, control
    vmrs r3, fpscr
    add r0, r7, r6, lsl #4
    strd r2, r3, [r0, #8]
    adds r6, r6, #1
    cmp r6, #2
    beq done
    ldr r1, =0xE000EF34     @ FPCCR: ASPEN and LSPEN set
    mov r2, #0xC0000000
    str r2, [r1]
    isb
    b round
done:
    b done

    .thumb_func
svc_handler:
    add r0, r7, r6, lsl #4
    str lr, [r0, #16]
    mrs r2, control
    str r2, [r0, #20]
    ldr r1, =0xE000EF34     @ FPCCR.ASPEN set: the handler changes FPSCR
    ldr r1, [r1]
    tst r1, #0x80000000
    beq svc_seen
    movs r1, #0
    vmsr fpscr, r1
svc_seen:
    bx lr

    default_handler_loop
    .ltorg

    bss_words results, 64
