@ Lazy floating-point state preservation under the MPU. An unprivileged
@ task with an active floating-point context calls an SVC (priority 80h):
@ the frame keeps room for S0-S15 and FPSCR on the task's stack. The
@ handler makes that stack read-only to the task and runs a floating-point
@ instruction: the lazy save, an access of the task's, is not allowed
@ (MemManage MLSPERR), and MemManage preempts before the instruction
@ runs. Its handler opens the stack again; the instruction then saves
@ the context and runs, and the task gets its own S0 and S1 back. The
@ handlers note CFSR (cleared), FPCCR, FPCAR, EXC_RETURN and the stacked PC.
    .syntax unified
    .cpu cortex-m4
    .fpu fpv4-sp-d16
    .thumb

#include "vectors.inc"
    vectors
    vector 4, mem_manage            @ MemManage
    vector 11, svc_handler          @ SVCall

    .text
    .global reset_handler, task, task_back, svc_handler, svc_fp, svc_seen, mem_manage, mem_seen, done
    .global results, task_stack
    .thumb_func
reset_handler:
    ldr r7, =results
    movs r0, #8
    str r0, [r7]            @ the next note's offset
    fpu_for_all_code
    ldr r1, =0xE000ED24     @ SHCSR: MemManage enabled
    mov r2, #0x10000
    str r2, [r1]
    ldr r1, =0xE000ED1C     @ SHPR2: SVCall at priority 80h
    mov r2, #0x80000000
    str r2, [r1]
    @ region 1: the task's stack: 512 bytes, full access, execute-never
    unprivileged_task task_stack, "0x13000000 + (8 << 1) + 1", "task_stack + 512"
task:
    mov r0, #0x3F800000     @ 1.0
    vmov s0, r0
    vadd.f32 s1, s0, s0
    svc #1
task_back:
    ldr r2, =results + 4
    vmov r0, s0
    vmov r1, s1
    strd r0, r1, [r2, #80]
done:
    b done

@ The note: CFSR (cleared), FPCCR, FPCAR, EXC_RETURN, the stacked PC (on
@ the stack lr names) at the next offset.
    .macro note
    ldr r0, =results
    ldr r1, [r0]
    add r0, r0, r1
    adds r1, r1, #20
    ldr r2, =results
    str r1, [r2]
    ldr r1, =0xE000ED28
    ldr r2, [r1]
    str r2, [r1]
    str r2, [r0]
    ldr r1, =0xE000EF34
    ldr r2, [r1]
    str r2, [r0, #4]
    ldr r2, [r1, #4]
    str r2, [r0, #8]
    str lr, [r0, #12]
    tst lr, #4
    ite eq
    mrseq r1, msp
    mrsne r1, psp
    ldr r2, [r1, #24]
    str r2, [r0, #16]
    .endm

    .thumb_func
svc_handler:
    note
    ldr r1, =0xE000ED98     @ MPU_RNR: region 1 read-only to the task
    movs r2, #1
    str r2, [r1]
    ldr r2, =0x12000000 + (8 << 1) + 1
    str r2, [r1, #8]
    dsb
    isb
    mov r0, #0x40000000     @ 2.0
svc_fp:
    vmov s0, r0
    vmov s1, r0
svc_seen:
    bx lr

    .thumb_func
mem_manage:
    note
    ldr r1, =0xE000ED98     @ MPU_RNR: region 1 open again
    movs r2, #1
    str r2, [r1]
    ldr r2, =0x13000000 + (8 << 1) + 1
    str r2, [r1, #8]
    dsb
    isb
mem_seen:
    bx lr

    default_handler_loop
    .ltorg

    bss_words results, 96
    .bss
    .p2align 9
task_stack:
    .space 512
