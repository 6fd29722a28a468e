@ Floating-point loads and stores whose own access faults, each the first
@ floating-point instruction of a new context (CONTROL.FPCA clear,
@ FPCCR.ASPEN and LSPEN set as after reset). The unit's checks come
@ before the access: the instruction starts the context (FPCA set), so the
@ MemManage fault of its access stacks an extended frame (EXC_RETURN
@ FFFFFFEDh, the room for S0-S15 and FPSCR kept lazily, FPCCR.LSPACT with
@ FPCAR at the frame's room). An unprivileged task on the process stack
@ runs VLDR from the top 32 bytes of its stack, a region it may not reach,
@ then VPUSH into that region and VPOP from it. The extended frame lies
@ below the region, where the task may write; a basic frame would reach
@ into it (MSTKERR). MemManage, BusFault and UsageFault are enabled. The
@ handler notes PSP, clears CFSR and FPCCR.LSPACT and returns to a frame
@ laid beforehand, past the faulting instruction, as a basic frame
@ (FFFFFFFDh): the next instruction starts a new context again.
    .syntax unified
    .cpu cortex-m4
    .fpu fpv4-sp-d16
    .thumb

#include "vectors.inc"
    vectors
    vector 4, mem_manage            @ MemManage

    .text
    .global reset_handler, task, vldr_back, vpush_back, vpop_back, mem_manage, mem_seen, done
    .global results, frames, task_stack
    .thumb_func
reset_handler:
    ldr r7, =results
    movs r0, #4
    str r0, [r7]            @ the next note's offset
    fpu_for_all_code
    ldr r1, =0xE000ED24     @ SHCSR: MemManage, BusFault and UsageFault enabled
    mov r2, #0x70000
    str r2, [r1]
    @ The basic frames the returns read.
    ldr r0, =frames
    ldr r3, =vldr_back
    bl lay_frame
    ldr r3, =vpush_back
    bl lay_frame
    ldr r3, =vpop_back
    bl lay_frame
    @ region 1: the top of the task's stack: 32 bytes, privileged code's alone, execute-never
    unprivileged_task "task_stack + 0xE0", "0x11000000 + (4 << 1) + 1", "task_stack + 0x100"
task:
    ldr r0, =task_stack + 0xE0
    vldr s0, [r0]
vldr_back:
    ldr r0, =task_stack + 0x100
    mov sp, r0
    vpush {s0, s1}
vpush_back:
    ldr r0, =task_stack + 0xF8
    mov sp, r0
    vpop {s2, s3}
vpop_back:
    movs r5, #0x55
done:
    b done

    frame_layer lay_frame

    .thumb_func
mem_manage:
mem_seen:
    ldr r0, =results
    ldr r1, [r0]
    mrs r2, psp
    str r2, [r0, r1]
    adds r1, r1, #4
    str r1, [r0]
    ldr r1, =0xE000ED28     @ CFSR cleared
    ldr r2, [r1]
    str r2, [r1]
    ldr r1, =0xE000EF34     @ FPCCR: ASPEN and LSPEN, LSPACT cleared (the
    ldr r2, =0xC0000000     @ context is dropped); not read, where qemu
    str r2, [r1]            @ sets a bit the core does not have
    @ On to the next laid frame.
    ldr r1, =frames
    ldr r3, [r1, #0x60]     @ the frames used so far
    add r0, r1, r3
    adds r3, r3, #0x20
    str r3, [r1, #0x60]
    msr psp, r0
    ldr lr, =0xFFFFFFFD
    bx lr

    default_handler_loop
    .ltorg

    bss_words results, 16
    bss_words frames, 0x64
    .bss
    .p2align 8
task_stack:
    .space 256
