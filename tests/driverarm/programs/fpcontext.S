@ The floating-point context across an exception: thread code holds
@ S15 = 1.0, S0 = 0.5 and FPSCR = 20000013h and calls SVC; the handler
@ uses S0, S15 and FPSCR for its own values; back in thread mode the
@ thread has its own again and CONTROL shows FPCA alone. Lazy stacking is
@ off (FPCCR: ASPEN set, LSPEN clear), so the frame holds S0-S15 and
@ FPSCR from the entry on.
    .syntax unified
    .cpu cortex-m4
    .fpu fpv4-sp-d16
    .thumb

#include "vectors.inc"
    vectors
    vector 11, svc_handler          @ SVCall

    .text
    .global reset_handler, thread_ready, svc_handler, handler_used, thread_back, results
    .thumb_func
reset_handler:
    movs r3, #1             @ the flags, unknown after reset
    fpu_for_all_code
    dsb
    isb
    ldr r1, =0xE000EF34     @ FPCCR
    mov r2, #0x80000000     @ ASPEN
    str r2, [r1]
    vmov.f32 s15, #1.0
    vmov.f32 s0, #0.5
    ldr r0, =0x20000013
    vmsr fpscr, r0
    mrs r4, control
thread_ready:
    svc #0
    mrs r5, control
    vmrs r6, fpscr
    vmov r7, s15
    vmov r8, s0
    ldr r0, =results
    stmia r0, {r4-r8}
thread_back:
    b thread_back

    .thumb_func
svc_handler:
    mrs r9, control         @ FPCA clear in the handler
    vmov.f32 s15, #2.0
    vadd.f32 s15, s15, s15
    vmov.f32 s0, #3.0
    vmrs r10, fpscr
    ldr r11, =0x00C00000    @ round towards zero
    vmsr fpscr, r11
    mrs r12, control
handler_used:
    bx lr

    default_handler_loop
    .ltorg

    bss_words results, 20
