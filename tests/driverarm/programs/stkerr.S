@ Exception stacking and unstacking where no device answers. A task on a
@ process stack at 60000400h (nothing there takes a write) calls an SVC:
@ the frame cannot be stacked, BusFault STKERR is taken first (it outranks
@ the SVC at the same priority) and the SVC follows by tail-chaining. Its
@ return cannot unstack the frame: BusFault UNSTKERR, whose handler points
@ the process stack at a frame laid in RAM beforehand, and the task goes
@ on. The same again with BusFault disabled: both escalate to HardFault.
@ Each handler notes CFSR and HFSR (both cleared), SHCSR, EXC_RETURN, PSP
@ and MSP.
    .syntax unified
    .cpu cortex-m4
    .thumb

#include "vectors.inc"
    vectors
    vector 3, hard_fault            @ HardFault
    vector 5, bus_fault             @ BusFault
    vector 11, svc_handler          @ SVCall

    .text
    .global reset_handler, task, task_back, task_back2, bus_fault, bus_seen, hard_fault, hard_seen
    .global svc_handler, svc_seen, done, results, frames
    .thumb_func
reset_handler:
    ldr r7, =results
    movs r0, #8
    str r0, [r7]            @ the next note's offset
    ldr r1, =0xE000ED24     @ SHCSR: BusFault enabled
    mov r2, #0x20000
    str r2, [r1]
    @ Two frames the returns will read: r0-r3, r12, LR, PC, xPSR.
    ldr r0, =frames
    ldr r3, =task_back
    bl lay_frame
    ldr r3, =task_back2
    bl lay_frame
    ldr r0, =0x60000400
    msr psp, r0
    movs r0, #2             @ privileged, on the process stack
    msr control, r0
    isb
task:
    movs r0, #0x10
    movs r1, #0x11
    movs r2, #0x12
    movs r3, #0x13
    svc #1
task_back:
    ldr r1, =0xE000ED24     @ BusFault disabled
    movs r2, #0
    str r2, [r1]
    ldr r0, =0x60000400
    msr psp, r0
    isb
    svc #2
task_back2:
    movs r5, #0x55
done:
    b done

    frame_layer lay_frame

@ The note: CFSR and HFSR (both cleared), SHCSR, EXC_RETURN, PSP, MSP at
@ the next offset; r0 := the note's address, r2 := CFSR.
    .macro note
    ldr r0, =results
    ldr r1, [r0]
    add r0, r0, r1
    adds r1, r1, #24
    ldr r2, =results
    str r1, [r2]
    ldr r1, =0xE000ED2C
    ldr r2, [r1]
    str r2, [r1]
    str r2, [r0, #4]
    ldr r1, =0xE000ED28
    ldr r2, [r1]
    str r2, [r1]
    str r2, [r0]
    ldr r3, [r1, #-4]
    str r3, [r0, #8]
    str lr, [r0, #12]
    mrs r3, psp
    str r3, [r0, #16]
    mrs r3, msp
    str r3, [r0, #20]
    .endm

@ After UNSTKERR the process stack is pointed at the next laid frame.
    .macro next_frame
    tst r2, #0x800
    beq 1f
    ldr r1, =frames
    ldr r3, [r1, #64]       @ the frames used so far
    add r0, r1, r3
    adds r3, r3, #32
    str r3, [r1, #64]
    msr psp, r0
1:
    .endm

    .thumb_func
bus_fault:
    note
    next_frame
bus_seen:
    bx lr

    .thumb_func
hard_fault:
    note
    next_frame
hard_seen:
    bx lr

    .thumb_func
svc_handler:
    note
svc_seen:
    bx lr

    default_handler_loop
    .ltorg

    bss_words results, 160
    bss_words frames, 68
