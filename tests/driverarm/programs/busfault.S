@ A load from an address where no device answers: the precise BusFault,
@ not enabled, is taken as HardFault; the handler collects the fault
@ status and address registers. The second fault comes with BusFault
@ enabled and goes to its own handler.
    .syntax unified
    .cpu cortex-m3
    .thumb

#include "vectors.inc"
    vectors
    vector 3, hard_fault            @ HardFault
    vector 5, bus_fault             @ BusFault

    .text
    .global reset_handler, bad_load, second_load, hard_fault, hard_seen, bus_fault, bus_seen, done, status
    .thumb_func
reset_handler:
    ldr r7, =status
    movs r0, #0x11
    ldr r5, =0x60000000
bad_load:
    ldr r6, [r5]
    ldr r1, =0xE000ED24     @ SHCSR: enable BusFault
    ldr r2, [r1]
    orr r2, r2, #(1 << 17)
    str r2, [r1]
    ldr r5, =0x60000010
second_load:
    str r0, [r5]
done:
    b done

    .thumb_func
hard_fault:
    ldr r1, =0xE000ED28
    ldr r2, [r1]            @ CFSR
    ldr r3, [r1, #4]        @ HFSR
    ldr r4, [r1, #16]       @ BFAR
    stmia r7!, {r2-r4}
    str r2, [r1]            @ clear the status
    str r3, [r1, #4]
hard_seen:
    ldr r1, [sp, #24]
    adds r1, r1, #2         @ over the faulting 16-bit load
    str r1, [sp, #24]
    bx lr

    .thumb_func
bus_fault:
    ldr r1, =0xE000ED28
    ldr r2, [r1]
    ldr r4, [r1, #16]
    stmia r7!, {r2, r4}
    str r2, [r1]
bus_seen:
    ldr r1, [sp, #24]
    adds r1, r1, #2
    str r1, [sp, #24]
    bx lr
    default_handler_loop
    .ltorg

    bss_words status, 32
