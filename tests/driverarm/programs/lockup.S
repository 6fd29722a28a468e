@ A core that cannot go on, for the pod's sake. With the word at mode
@ (20000000h) 0, an undefined instruction is escalated to HardFault, whose
@ handler calls an SVC it cannot take at priority -1: the core locks up.
@ With it 1, a load where no device answers is escalated to HardFault,
@ whose handler returns to the load: a fault loop for good.
    .syntax unified
    .cpu cortex-m4
    .thumb

#include "vectors.inc"
    vectors
    vector 3, hard_fault            @ HardFault

    .text
    .global reset_handler, fault_loop, faulting_load, hard_fault, mode
    .thumb_func
reset_handler:
    ldr r0, =mode
    ldr r4, [r0]
    cmp r4, #1
    beq fault_loop
    udf #0

    .thumb_func
fault_loop:
    ldr r5, =0x60000000
faulting_load:
    ldr r6, [r5]
    b fault_loop

    .thumb_func
hard_fault:
    cmp r4, #1
    beq 1f
    svc #0
1:  bx lr

    default_handler_loop
    .ltorg

    bss_words mode, 4
