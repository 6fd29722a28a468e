@ A task as an RTOS runs it: thread mode, unprivileged, on the process
@ stack (CONTROL = 3). It calls SVC #2, pends IRQ 0 through STIR (open to
@ unprivileged code with CCR.USERSETMPEND), reads CPUID (the system
@ control space takes a precise BusFault from unprivileged code, escalated
@ to HardFault as BusFault is not enabled) and calls SVC #3 between LDREX
@ and STREX (the exception clears the local monitor: the STREX fails).
@ The handlers note what they find: the process stack pointer, the frame
@ on it, EXC_RETURN, the main stack pointer, CONTROL, CFSR, HFSR, BFAR.
    .syntax unified
    .cpu cortex-m4
    .thumb

#include "vectors.inc"
    vectors
    vector 3, hard_fault            @ HardFault
    vector 11, svc_handler          @ SVCall
    vector 16, irq0_handler         @ IRQ 0

    .text
    .global reset_handler, task, svc_handler, svc_seen, irq0_handler, irq_seen, hard_fault, hard_seen
    .global strex_done, done, results, task_stack
    .thumb_func
reset_handler:
    ldr r7, =results
    ldr r1, =0xE000E100     @ NVIC ISER0: IRQ 0 enabled
    movs r2, #1
    str r2, [r1]
    ldr r1, =0xE000ED14     @ CCR: USERSETMPEND
    ldr r2, [r1]
    orr r2, r2, #2
    str r2, [r1]
    ldr r0, =task_stack + 128
    msr psp, r0
    movs r0, #3             @ unprivileged, on the process stack
    msr control, r0
    isb
task:
    movs r0, #0x63
    movs r1, #0x11
    movs r2, #0x22
    movs r3, #0x33
    svc #2
    adds r0, r0, #1
    str r0, [r7, #60]       @ r0 as the frame gave it back
    ldr r1, =0xE000EF00     @ STIR: IRQ 0
    movs r2, #0
    str r2, [r1]
    dsb
    isb
    ldr r1, =0xE000ED00
    ldr r2, [r1]            @ CPUID: faults, the handler goes past it
    ldr r1, =results + 48
    ldrex r0, [r1]
    adds r0, r0, #5
    svc #3
    strex r2, r0, [r1]
strex_done:
    str r2, [r7, #52]       @ 1: the store did not take place
done:
    b done

    .thumb_func
svc_handler:
    mrs r0, psp
    str r0, [r7, #0]
    ldr r1, [r0, #24]       @ the stacked PC
    str r1, [r7, #4]
    ldr r1, [r0]            @ the stacked r0
    str r1, [r7, #8]
    str lr, [r7, #12]
    mov r1, sp
    str r1, [r7, #16]
    mrs r1, control
    str r1, [r7, #20]
svc_seen:
    bx lr

    .thumb_func
irq0_handler:
    mrs r0, psp
    str r0, [r7, #24]
    ldr r1, [r0, #24]
    str r1, [r7, #28]
    str lr, [r7, #32]
irq_seen:
    bx lr

    .thumb_func
hard_fault:
    tst lr, #4
    ite eq
    mrseq r0, msp
    mrsne r0, psp
    ldr r1, =0xE000ED28
    ldr r2, [r1]            @ CFSR
    str r2, [r7, #36]
    str r2, [r1]            @ cleared
    ldr r2, [r1, #4]        @ HFSR
    str r2, [r7, #40]
    str r2, [r1, #4]
    ldr r2, [r1, #16]       @ BFAR
    str r2, [r7, #44]
    ldr r2, [r0, #24]       @ the stacked PC, moved past the 16-bit load
    str r2, [r7, #56]
    adds r2, r2, #2
    str r2, [r0, #24]
hard_seen:
    bx lr

    default_handler_loop
    .ltorg

    bss_words results, 64
    bss_words task_stack, 128
