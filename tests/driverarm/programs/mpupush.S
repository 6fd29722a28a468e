@ The MPU on the stack accesses of PUSH, POP and VPUSH. An unprivileged
@ task runs on a process stack in a region it may only read: its PUSH
@ takes MemManage DACCVIOL (MMFAR the first word), and the frame cannot be
@ stacked there either (MSTKERR). The handler then takes the region from
@ the task altogether: its POP faults the same way, and so does a VPUSH
@ and a VPOP. Each time the handler notes CFSR (cleared), MMFAR, SHCSR,
@ EXC_RETURN and PSP, and points the process stack at a frame laid in
@ RAM beforehand that returns past the faulting instruction.
    .syntax unified
    .cpu cortex-m4
    .fpu fpv4-sp-d16
    .thumb

#include "vectors.inc"
    vectors
    vector 4, mem_manage            @ MemManage

    .text
    .global reset_handler, task, push_back, pop_back, vpush_back, vpop_back, mem_manage, mem_seen, done
    .global results, frames, task_stack
    .thumb_func
reset_handler:
    ldr r7, =results
    movs r0, #8
    str r0, [r7]            @ the next note's offset
    fpu_for_all_code
    ldr r1, =0xE000ED24     @ SHCSR: MemManage enabled
    mov r2, #0x10000
    str r2, [r1]
    @ The frames the returns read (room for the extended frame each).
    ldr r0, =frames
    ldr r3, =push_back
    bl lay_frame
    ldr r3, =pop_back
    bl lay_frame
    ldr r3, =vpush_back
    bl lay_frame
    ldr r3, =vpop_back
    bl lay_frame
    @ region 1: the task's stack: 256 bytes, read-only to the task, execute-never
    unprivileged_task task_stack, "0x12000000 + (7 << 1) + 1", "task_stack + 256"
task:
    movs r0, #0x10
    movs r1, #0x11
    push {r0, r1}
push_back:
    ldr r0, =task_stack + 248
    mov sp, r0
    pop {r2, r3}
pop_back:
    ldr r0, =task_stack + 256
    mov sp, r0
    vmov s0, r1
    vpush {s0, s1}
vpush_back:
    ldr r0, =task_stack + 248
    mov sp, r0
    vpop {s2, s3}
vpop_back:
    movs r5, #0x55
done:
    b done

    frame_layer lay_frame, 0x68

    .thumb_func
mem_manage:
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
    ldr r3, [r1, #12]       @ MMFAR
    str r3, [r0, #4]
    ldr r3, [r1, #-4]       @ SHCSR
    str r3, [r0, #8]
    str lr, [r0, #12]
    mrs r3, psp
    str r3, [r0, #16]
    @ The task loses its stack region altogether (privileged access only).
    ldr r1, =0xE000ED98     @ MPU_RNR: region 1
    movs r2, #1
    str r2, [r1]
    ldr r2, =0x11000000 + (7 << 1) + 1
    str r2, [r1, #8]
    dsb
    isb
    @ On to the next laid frame.
    ldr r1, =frames
    ldr r3, [r1, #0x1A0]    @ the frames used so far
    add r0, r1, r3
    adds r3, r3, #0x68
    str r3, [r1, #0x1A0]
    msr psp, r0
mem_seen:
    bx lr

    default_handler_loop
    .ltorg

    bss_words results, 96
    bss_words frames, 0x1A4
    .bss
    .p2align 8
task_stack:
    .space 256
