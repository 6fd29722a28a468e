@ An exception return to a frame whose xPSR has T clear, at a halfword
@ that is not a word boundary: the instruction there takes UsageFault
@ INVSTATE (qemu reports UNALIGNED for it, as if the core were in ARM
@ state; the test knows that departure). The UsageFault handler sets T
@ in the frame, and the task runs on from the same instruction.
    .syntax unified
    .cpu cortex-m4
    .thumb

#include "vectors.inc"
    vectors
    vector 6, usage_fault           @ UsageFault
    vector 11, svc_handler          @ SVCall

    .text
    .global reset_handler, task_entry, done, svc_handler, usage_fault, usage_seen, results, task_frame
    .thumb_func
reset_handler:
    ldr r7, =results
    ldr r1, =0xE000ED24     @ SHCSR: UsageFault enabled
    mov r2, #0x40000
    str r2, [r1]
    @ The task's frame: r0-r3, r12, LR, PC, xPSR 0 (T clear).
    ldr r0, =task_frame
    movs r1, #0
    str r1, [r0, #0]
    str r1, [r0, #4]
    str r1, [r0, #8]
    str r1, [r0, #12]
    str r1, [r0, #16]
    str r1, [r0, #20]
    ldr r2, =task_entry
    bic r2, r2, #1
    str r2, [r0, #24]
    str r1, [r0, #28]
    msr psp, r0
    svc #0                  @ starts the task
    b done

    .p2align 2
    nop
task_entry:                 @ two bytes past a word boundary
    movs r4, #0x44
    str r4, [r7, #8]
done:
    b done

    .thumb_func
svc_handler:
    ldr lr, =0xFFFFFFFD
    bx lr

    .thumb_func
usage_fault:
usage_seen:
    ldr r1, =0xE000ED28     @ CFSR cleared, not read (qemu's bit differs)
    mov r2, #-1
    str r2, [r1]
    mrs r0, psp
    ldr r2, [r0, #24]       @ the stacked PC and xPSR noted
    ldr r3, [r0, #28]
    strd r2, r3, [r7]
    orr r3, r3, #0x01000000
    str r3, [r0, #28]
    bx lr

    default_handler_loop
    .ltorg

    bss_words results, 16
    bss_words task_frame, 32
