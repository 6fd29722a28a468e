@ Lazy floating-point state preservation (FPCCR: ASPEN and LSPEN, as after
@ reset). Thread code holds S0-S15 and FPSCR of its own and calls SVC
@ twice. The frame has room for them, but they stay in the registers:
@ FPCCR.LSPACT, THREAD and HFRDY and FPCAR (the frame's floating-point
@ area) tell where they go. Round 1: the SVC handler pends PendSV, which
@ preempts it and takes the basic frame (the handler has no floating-point
@ context); PendSV's first floating-point instruction fills the thread's
@ slots. Round 2: the SVC handler's own first floating-point instruction
@ fills them, and PendSV, pended after it, takes an extended frame lazily
@ from handler mode and returns without touching the unit. Back in thread
@ mode the thread has its own registers again each time.
    .syntax unified
    .cpu cortex-m4
    .fpu fpv4-sp-d16
    .thumb

#include "vectors.inc"
    vectors
    vector 11, svc_handler          @ SVCall
    vector 14, pendsv_handler       @ PendSV

    .text
    .global reset_handler, svc_entry, svc_fp, pendsv_entry, pendsv_fp, thread_back
    .thumb_func
reset_handler:
    fpu_for_all_code
    ldr r1, =0xE000ED1C     @ SHPR2: SVCall at 80h
    mov r2, #0x80000000
    str r2, [r1]
    ldr r1, =0xE000ED20     @ SHPR3: PendSV at 40h
    mov r2, #0x00400000
    str r2, [r1]
    dsb
    isb
    movs r0, #0
    mov r1, #0x3F800000     @ 1.0, then 1.0 + n/8 in Sn
    ldr r2, =0x00200000
fill:
    vmov s0, r1             @ shifted into S0-S15 one by one
    vmov r3, s1
    vmov s1, r3
    add r1, r1, r2
    adds r0, r0, #1
    cmp r0, #16
    bne fill
    vmov.f32 s1, #-2.0
    vmov.f32 s7, #7.0
    vmov.f32 s15, #15.0
    ldr r0, =0x20000013
    vmsr fpscr, r0
    movs r7, #1             @ round 1, then round 2
again:
    svc #0
thread_back:
    adds r7, r7, #1
    cmp r7, #3
    bne again
done:
    b done

    .thumb_func
svc_handler:
svc_entry:
    cmp r7, #1
    bne round2
    ldr r1, =0xE000ED04     @ ICSR: PENDSVSET
    mov r2, #0x10000000
    str r2, [r1]
    dsb
    isb
svc_back:
    vmov.f32 s0, #3.0       @ the thread's context is back in its frame
    bx lr
round2:
    vmov.f32 s15, #0.5
svc_fp:
    ldr r1, =0xE000ED04
    mov r2, #0x10000000
    str r2, [r1]
    dsb
    isb
    b svc_back

    .thumb_func
pendsv_handler:
pendsv_entry:
    cmp r7, #1
    bne pendsv_out
    vmov.f32 s2, #5.0
pendsv_fp:
pendsv_out:
    bx lr

    default_handler_loop
    .ltorg
