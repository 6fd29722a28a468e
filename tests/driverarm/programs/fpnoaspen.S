@ The floating-point unit as software finds it and without automatic
@ state preservation: MVFR0 and MVFR1 describe the single-precision unit;
@ with FPCCR.ASPEN (and LSPEN) clear a floating-point instruction does
@ not set CONTROL.FPCA, so the SVC that follows stacks the basic frame
@ (EXC_RETURN FFFFFFF9h). With ASPEN set again the next one does, and
@ the SVC after it keeps room for the extended frame (FFFFFFE9h), lazily. The handler
@ notes EXC_RETURN, CONTROL and the main stack pointer.
    .syntax unified
    .cpu cortex-m4
    .fpu fpv4-sp-d16
    .thumb

#include "vectors.inc"
    vectors
    vector 11, svc_handler          @ SVCall

    .text
    .global reset_handler, svc_handler, svc_seen, fp_off, fp_on, done, results
    .thumb_func
reset_handler:
    ldr r7, =results
    ldr r1, =0xE000EF40     @ MVFR0, MVFR1
    ldr r2, [r1]
    ldr r3, [r1, #4]
    strd r2, r3, [r7]
    fpu_for_all_code
    ldr r1, =0xE000EF34     @ FPCCR: ASPEN and LSPEN clear
    movs r2, #0
    str r2, [r1]
    dsb
    isb
    mov r0, #0x40000000     @ 2.0
    vmov s0, r0
    vadd.f32 s1, s0, s0
fp_off:
    mrs r2, control
    str r2, [r7, #8]
    movs r0, #0x11
    svc #1
    ldr r1, =0xE000EF34     @ FPCCR: ASPEN and LSPEN again
    mov r2, #0xC0000000
    str r2, [r1]
    isb
    vadd.f32 s2, s1, s0
fp_on:
    mrs r2, control
    str r2, [r7, #12]
    svc #2
    vmov r0, s2
    str r0, [r7, #16]
done:
    b done

    .thumb_func
svc_handler:
    ldr r0, =results + 20
    ldr r1, [r0, #12]       @ the first or the second round
    add r0, r0, r1
    str lr, [r0]
    mrs r2, control
    str r2, [r0, #4]
    mov r2, sp
    str r2, [r0, #8]
    ldr r0, =results + 20
    adds r1, r1, #16
    str r1, [r0, #12]
svc_seen:
    bx lr

    default_handler_loop
    .ltorg

    bss_words results, 64
