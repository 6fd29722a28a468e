@ An SVC that cannot be taken: PendSV at priority 20h executes SVC while
@ SVCall is at E0h, and the SVC is escalated to HardFault (HFSR FORCED).
@ Escalation changes only the handler: the frame's return address is the
@ instruction after the SVC, so the HardFault handler, returning, lets
@ PendSV go on to its end and back to the thread. The handlers note their
@ entries, CFSR, HFSR and the stacked PC.
    .syntax unified
    .cpu cortex-m3
    .thumb

#include "vectors.inc"
    vectors
    vector 3, hard_fault            @ HardFault
    vector 11, svc_handler          @ SVCall
    vector 14, pendsv_handler       @ PendSV

    .text
    .global reset_handler, pendsv_handler, svc_call, hard_fault, hard_seen, pendsv_back, done, results
    .thumb_func
reset_handler:
    ldr r7, =results
    movs r0, #0
    str r0, [r7]            @ HardFault entries
    str r0, [r7, #4]        @ SVCall entries
    str r0, [r7, #8]        @ PendSV's result
    ldr r1, =0xE000ED1C     @ SHPR2: SVCall at E0h
    mov r2, #0xE0000000
    str r2, [r1]
    ldr r1, =0xE000ED20     @ SHPR3: PendSV at 20h
    mov r2, #0x00200000
    str r2, [r1]
    ldr r1, =0xE000ED04     @ ICSR: PENDSVSET
    mov r2, #0x10000000
    str r2, [r1]
    dsb
    isb
wait:
    ldr r0, [r7, #8]        @ until PendSV has ended
    cmp r0, #0
    beq wait
done:
    b done

    .thumb_func
pendsv_handler:
    movs r0, #0x5A
svc_call:
    svc #0
pendsv_back:
    adds r0, r0, #1
    str r0, [r7, #8]
    bx lr

    .thumb_func
svc_handler:
    ldr r1, [r7, #4]
    adds r1, r1, #1
    str r1, [r7, #4]
    bx lr

    .thumb_func
hard_fault:
    ldr r1, [r7]
    adds r1, r1, #1
    str r1, [r7]
    ldr r1, =0xE000ED28
    ldr r2, [r1]            @ CFSR
    ldr r3, [r1, #4]        @ HFSR
    ldr r4, [sp, #24]       @ the stacked PC
    str r2, [r7, #12]
    str r3, [r7, #16]
    str r4, [r7, #20]
    str r3, [r1, #4]        @ HFSR cleared
hard_seen:
    bx lr

    default_handler_loop
    .ltorg

    bss_words results, 24
