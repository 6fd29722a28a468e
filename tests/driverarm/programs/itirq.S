@ An interrupt that becomes due inside an IT block: IRQ 0 is pending
@ under PRIMASK, and the block's first instruction clears PRIMASK. The
@ core takes the interrupt before the block's next instruction, with the
@ rest of the block's IT state in the stacked xPSR; back from the
@ handler, the block goes on (the "then" instruction runs, the "else"
@ one does not).
    .syntax unified
    .cpu cortex-m4
    .thumb

#include "vectors.inc"
    vectors
    vector 16, irq0_handler         @ IRQ 0

    .text
    .global reset_handler, irq0_handler, irq_seen, block, done, results
    .thumb_func
reset_handler:
    ldr r7, =results
    cpsid i
    ldr r1, =0xE000E100     @ NVIC ISER0: IRQ 0 enabled
    movs r2, #1
    str r2, [r1]
    ldr r1, =0xE000E200     @ NVIC ISPR0: IRQ 0 pending
    str r2, [r1]
    dsb
    isb
    movs r3, #0
    movs r5, #0
    cmp r5, r5
block:
    itte eq
    msreq primask, r5
    addeq r3, r3, #1
    addne r3, r3, #2
    str r3, [r7]
done:
    b done

    .thumb_func
irq0_handler:
    ldr r0, [sp, #28]       @ the stacked xPSR
    ldr r1, [sp, #24]       @ the stacked PC
    str r0, [r7, #4]
    str r1, [r7, #8]
irq_seen:
    bx lr

    default_handler_loop
    .ltorg

    bss_words results, 16
