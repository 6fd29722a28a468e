@ Exception return and CONTROL as the architecture has them. SHCSR's
@ pending bits are written (PRIMASK keeps the pended SVCall and
@ UsageFault from being taken) and read back. In a handler an MSR CONTROL
@ that sets SPSEL leaves it clear, and the return with FFFFFFF9h goes on
@ on the main stack. A task started from a hand-built frame whose xPSR is
@ 0 (T clear) takes INVSTATE at the return; the UsageFault handler sets
@ T in the frame. The task then branches to an EXC_RETURN value in thread
@ mode: the core branches to FFFFFFF8h, and the fetch takes MemManage
@ IACCVIOL, whose handler sends it on. The handlers note what they see.
    .syntax unified
    .cpu cortex-m4
    .thumb

#include "vectors.inc"
    vectors
    vector 4, mem_manage            @ MemManage
    vector 6, usage_fault           @ UsageFault
    vector 11, svc_handler          @ SVCall

    .text
    .global reset_handler, pended, thread_back, task_entry, task_branch, task_after, done
    .global svc_handler, svc_seen, usage_fault, usage_seen, mem_manage, mem_seen, results, task_frame
    .thumb_func
reset_handler:
    movs r1, #1             @ the flags known (the reset leaves them unknown)
    ldr r7, =results
    ldr r1, =0xE000ED24     @ SHCSR
    cpsid i
    ldr r2, =0x00079000     @ the fault enables, SVCALLPENDED, USGFAULTPENDED
    str r2, [r1]
    ldr r3, [r1]
    str r3, [r7, #0]
    ldr r2, =0x00070000     @ both pending bits cleared again
    str r2, [r1]
    ldr r3, [r1]
    str r3, [r7, #4]
    cpsie i
pended:
    movs r0, #1
    svc #1                  @ CONTROL.SPSEL set in the handler
thread_back:
    mrs r2, control
    str r2, [r7, #16]
    mov r2, sp
    str r2, [r7, #20]
    @ The task's frame: r0-r3, r12, LR, PC, xPSR 0.
    ldr r0, =task_frame
    movs r1, #0
    movs r2, #0xB0
    str r2, [r0], #4
    str r1, [r0], #4
    str r1, [r0], #4
    str r1, [r0], #4
    str r1, [r0], #4
    str r1, [r0], #4
    ldr r2, =task_entry
    bic r2, r2, #1
    str r2, [r0], #4
    str r1, [r0], #4
    movs r0, #2
    svc #2                  @ starts the task
    b done

    .p2align 2
task_entry:
    movs r4, #0x44
task_branch:
    ldr r0, =0xFFFFFFF9
    bx r0
task_after:
    movs r5, #0x55
done:
    b done

    .thumb_func
svc_handler:
    cmp r0, #2
    beq start_task
    mrs r2, control
    orr r2, r2, #2
    msr control, r2
    isb
    mrs r2, control
    str r2, [r7, #8]
    str lr, [r7, #12]
svc_seen:
    bx lr
start_task:
    ldr r2, =task_frame
    msr psp, r2
    ldr lr, =0xFFFFFFFD
    bx lr

    .thumb_func
usage_fault:
    ldr r1, =0xE000ED28
    ldr r2, [r1]
    str r2, [r1]
    str r2, [r7, #24]
    mrs r0, psp
    ldr r2, [r0, #24]       @ stacked PC and xPSR
    ldr r3, [r0, #28]
    strd r2, r3, [r7, #28]
    orr r3, r3, #0x01000000
    str r3, [r0, #28]
usage_seen:
    bx lr

    .thumb_func
mem_manage:
    ldr r1, =0xE000ED28
    ldr r2, [r1]
    str r2, [r1]
    str r2, [r7, #36]
    mrs r0, psp
    ldr r2, [r0, #24]
    ldr r3, [r0, #28]
    strd r2, r3, [r7, #40]
    ldr r2, =task_after
    bic r2, r2, #1
    str r2, [r0, #24]
mem_seen:
    bx lr

    default_handler_loop
    .ltorg

    bss_words results, 64
    bss_words task_frame, 32
