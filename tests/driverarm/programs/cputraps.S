@ The traps of CCR: with DIV_0_TRP set, UDIV and SDIV by zero take the
@ UsageFault (CFSR DIVBYZERO) before they write their register; with
@ UNALIGN_TRP set, unaligned word and halfword loads and stores take it
@ (CFSR UNALIGNED) before they reach memory (the bytes are in flash,
@ where a store would not land anyway). The handler counts the
@ faults, keeps and clears CFSR and goes on after the faulting
@ instruction. Without the traps the same instructions complete.
    .syntax unified
    .cpu cortex-m3
    .thumb

#include "vectors.inc"
    vectors
    vector 6, usage_fault           @ UsageFault

    .text
    .global reset_handler, usage_fault, usage_seen, traps_done, results
    .thumb_func
reset_handler:
    ldr r6, =results
    movs r0, #0
    str r0, [r6]            @ the fault count
    ldr r1, =0xE000ED24     @ SHCSR: UsageFault enabled
    ldr r2, [r1]
    orr r2, r2, #(1 << 18)
    str r2, [r1]
    movs r0, #7
    movs r1, #0
    udiv r2, r0, r1         @ no trap yet: 0
    str r2, [r6, #4]
    ldr r3, =0xE000ED14     @ CCR: DIV_0_TRP
    ldr r4, [r3]
    orr r4, r4, #0x10
    str r4, [r3]
    movs r2, #0x55
    udiv r2, r0, r1         @ traps, r2 stays 55h
    sdiv r2, r0, r1         @ traps
    movs r1, #2
    udiv r5, r0, r1         @ 3: no trap
    str r5, [r6, #8]
    ldr r0, =bytes
    ldr r5, [r0, #1]        @ no trap yet: the unaligned word
    str r5, [r6, #12]
    ldr r4, [r3]
    orr r4, r4, #0x08       @ UNALIGN_TRP
    str r4, [r3]
    movs r5, #0x66
    ldr r5, [r0, #1]        @ traps, r5 stays 66h
    ldrh r5, [r0, #3]       @ traps
    ldr.w r5, [r0, #6]      @ traps
    str r5, [r0, #2]        @ traps, memory unchanged
    ldrh r5, [r0, #2]       @ aligned: no trap
    str r5, [r6, #16]
    adds r0, r0, #1
    movs r1, #4
    ldr r5, [r0, r1]        @ traps
    ldrh r5, [r0, #2]       @ traps
    ldrb r5, [r0, #0]       @ bytes never trap
    str r5, [r6, #20]
traps_done:
    b traps_done

    .thumb_func
usage_fault:
    ldr r1, [r6]
    adds r1, r1, #1
    str r1, [r6]
    ldr r2, =0xE000ED28     @ CFSR
    ldr r7, [r2]
    str r7, [r2]            @ cleared
    past_faulting_instruction
usage_seen:
    str r1, [sp, #24]
    bx lr

    default_handler_loop
    .ltorg

    .section .rodata
    .p2align 2
bytes:
    .byte 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC

    bss_words results, 24
