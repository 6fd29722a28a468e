@ Two interrupts of one priority group: PRIGROUP 5 (group bits 7-6), IRQ0
@ at A0h and IRQ1 at 80h, both pending while PRIMASK holds them. The one
@ of lower subpriority (IRQ1) is taken first and names itself in
@ ICSR.VECTPENDING; IRQ0, of the same group, cannot preempt it and is
@ taken after it by tail-chaining. The handlers note the order and ICSR.
    .syntax unified
    .cpu cortex-m4
    .thumb

#include "vectors.inc"
    vectors
    vector 16, irq0_handler         @ IRQ0
    vector 17, irq1_handler         @ IRQ1

    .text
    .global reset_handler, pending_set, irq0_entry, irq1_entry, done, results
    .thumb_func
reset_handler:
    ldr r0, =results
    movs r1, #0
    str r1, [r0]
    str r1, [r0, #4]
    str r1, [r0, #8]
    str r1, [r0, #12]
    str r1, [r0, #16]
    cpsid i
    ldr r1, =0xE000ED0C     @ AIRCR: PRIGROUP 5
    ldr r2, =0x05FA0500
    str r2, [r1]
    ldr r1, =0xE000E400     @ IPR0: IRQ0 A0h, IRQ1 80h
    ldr r2, =0x000080A0
    str r2, [r1]
    ldr r1, =0xE000E100     @ ISER0
    movs r2, #3
    str r2, [r1]
    ldr r1, =0xE000E200     @ ISPR0
    str r2, [r1]
    dsb
    isb
    ldr r1, =0xE000ED04     @ ICSR
    ldr r2, [r1]
    str r2, [r0]
pending_set:
    cpsie i
    isb
done:
    b done

    .thumb_func
irq0_handler:
irq0_entry:
    ldr r0, =results
    ldr r1, [r0, #12]
    adds r1, r1, #1
    str r1, [r0, #12]
    str r1, [r0, #4]        @ its place in the order
    bx lr

    .thumb_func
irq1_handler:
irq1_entry:
    ldr r0, =results
    ldr r1, [r0, #12]
    adds r1, r1, #1
    str r1, [r0, #12]
    str r1, [r0, #8]
    ldr r1, =0xE000ED04     @ ICSR: IRQ0 still pending
    ldr r2, [r1]
    str r2, [r0, #16]
    bx lr

    default_handler_loop
    .ltorg

    bss_words results, 20
