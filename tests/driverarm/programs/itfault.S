@ Faults taken inside IT blocks. With BusFault and UsageFault enabled and
@ CCR's DIV_0_TRP and UNALIGN_TRP set: a load where no device answers as
@ the first instruction of an ITTET block, a UDIV by zero and an unaligned
@ LDR in the first slot of their blocks, and a division by zero whose
@ condition fails (no trap). The core stacks the block's IT state with
@ the frame; the handler notes CFSR, the stacked xPSR and PC and goes on
@ after the faulting instruction, where the rest of the block runs under
@ the stacked IT state. r3 sums what ran.
    .syntax unified
    .cpu cortex-m4
    .thumb

#include "vectors.inc"
    vectors
    vector 5, fault_handler         @ BusFault
    vector 6, fault_handler         @ UsageFault

    .text
    .global reset_handler, fault_handler, fault_seen, block1, block2, block3, done, results
    .thumb_func
reset_handler:
    ldr r7, =results
    movs r0, #8
    str r0, [r7]            @ the next note's offset
    ldr r1, =0xE000ED24     @ SHCSR: BusFault and UsageFault enabled
    mov r2, #(3 << 17)
    str r2, [r1]
    ldr r1, =0xE000ED14     @ CCR: DIV_0_TRP, UNALIGN_TRP
    ldr r2, [r1]
    orr r2, r2, #0x18
    str r2, [r1]
    dsb
    isb
    movs r3, #0
    movs r4, #0
    movs r0, #10
    cmp r4, r4
    ite ne
    udivne r2, r0, r4       @ the condition fails: no trap
    addeq r3, r3, #0x1000
    ldr r5, =0x60000000
    cmp r4, r4
block1:
    ittet eq
    ldreq r6, [r5]          @ BusFault
    addeq r3, r3, #1
    addne r3, r3, #2
    addeq r3, r3, #4
    str r3, [r7, #4]
    cmp r4, #0
block2:
    itet eq
    udiveq r2, r0, r4       @ UsageFault DIVBYZERO
    addne r3, r3, #0x10
    addeq r3, r3, #0x20
    str r3, [r7, #4]
    ldr r0, =results + 1
    cmp r4, #1
block3:
    itete ne
    ldrne r2, [r0]          @ UsageFault UNALIGNED
    addeq r3, r3, #0x40
    addne r3, r3, #0x80
    addeq r3, r3, #0x100
    str r3, [r7, #4]
done:
    b done

    .thumb_func
fault_handler:
    ldr r0, =results
    ldr r1, [r0]
    ldr r2, =0xE000ED28
    ldr r3, [r2]            @ CFSR
    str r3, [r2]            @ cleared
    str r3, [r0, r1]
    adds r1, r1, #4
    ldr r3, [sp, #28]       @ the stacked xPSR
    str r3, [r0, r1]
    adds r1, r1, #4
    ldr r3, [sp, #24]       @ the stacked PC
    str r3, [r0, r1]
    adds r1, r1, #4
    str r1, [r0]
    past_faulting_instruction
    str r1, [sp, #24]
fault_seen:
    bx lr

    default_handler_loop
    .ltorg

    bss_words results, 64
