@ Exception stacking and unstacking under the MPU. An unprivileged task
@ runs on a process stack in a region only privileged code may use (the
@ rest of RAM and the code are open to all). Its SVC cannot stack its
@ frame there: MemManage MSTKERR is taken first (it outranks the SVC at
@ the same priority), the SVC stays pending and follows by tail-chaining.
@ The SVC's return cannot unstack the frame: MemManage MUNSTKERR, whose
@ handler opens the region; the return then reads the frame that was
@ laid there beforehand and the task goes on at task_back. Each handler
@ notes CFSR, SHCSR, EXC_RETURN, PSP, MSP and CONTROL.
    .syntax unified
    .cpu cortex-m4
    .thumb

#include "vectors.inc"
    vectors
    vector 4, mem_manage            @ MemManage
    vector 11, svc_handler          @ SVCall

    .text
    .global reset_handler, task, task_back, mem_manage, mem_seen, svc_handler, svc_seen, done, results, task_stack
    .thumb_func
reset_handler:
    ldr r7, =results
    movs r0, #8
    str r0, [r7]            @ the next note's offset
    ldr r1, =0xE000ED24     @ SHCSR: MemManage enabled
    mov r2, #0x10000
    str r2, [r1]
    @ The frame the return will read: r0-r3, r12, LR, PC, xPSR.
    ldr r0, =task_stack + 256 - 32
    ldr r1, =0xA0
    ldr r2, =0xA1
    ldr r3, =0xA2
    ldr r4, =0xA3
    stmia r0!, {r1-r4}
    ldr r1, =0xAC
    ldr r2, =0xFFFFFFFF
    ldr r3, =task_back
    bic r3, r3, #1
    mov r4, #0x01000000
    stmia r0!, {r1-r4}
    @ region 1: the task's stack: 256 bytes, privileged only, execute-never
    unprivileged_task task_stack, "0x11000000 + (7 << 1) + 1", "task_stack + 256"
task:
    movs r0, #0x10
    movs r1, #0x11
    movs r2, #0x12
    movs r3, #0x13
    svc #5
task_back:
    movs r5, #0x55
done:
    b done

@ The note: CFSR (cleared), SHCSR, EXC_RETURN, PSP, MSP, CONTROL at the
@ next offset; r0 := the note's address.
    .macro note
    ldr r0, =results
    ldr r1, [r0]
    add r0, r0, r1
    adds r1, r1, #24
    ldr r2, =results
    str r1, [r2]
    ldr r1, =0xE000ED28
    ldr r2, [r1]
    str r2, [r1]
    str r2, [r0]
    ldr r2, [r1, #-4]
    str r2, [r0, #4]
    str lr, [r0, #8]
    mrs r2, psp
    str r2, [r0, #12]
    mrs r2, msp
    str r2, [r0, #16]
    mrs r2, control
    str r2, [r0, #20]
    .endm

    .thumb_func
mem_manage:
    note
    ldr r2, [r0]
    tst r2, #0x08           @ MUNSTKERR: the region is opened
    beq mem_seen
    ldr r1, =0xE000ED98     @ MPU_RNR: region 1
    movs r2, #1
    str r2, [r1]
    ldr r2, =0x13000000 + (7 << 1) + 1  @ full access
    str r2, [r1, #8]
    dsb
    isb
mem_seen:
    bx lr

    .thumb_func
svc_handler:
    note
svc_seen:
    bx lr

    default_handler_loop
    .ltorg

    bss_words results, 128
    .bss
    .p2align 8
task_stack:
    .space 256
