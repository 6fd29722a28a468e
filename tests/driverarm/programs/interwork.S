@ Loads into the PC that leave Thumb state: LDR PC, LDM with the PC,
@ POP with the PC, each loading an even address (and BX to one). The load completes
@ (the PC and, for POP, the stack pointer are written); the next fetch
@ takes the UsageFault INVSTATE with T clear in the stacked xPSR and the
@ even address as the stacked PC. The handler notes CFSR, the stacked
@ xPSR and PC, sets T again and returns to that address. The addresses
@ are word-aligned: the reference machine takes a halfword-aligned one as
@ an unaligned fetch.
    .syntax unified
    .cpu cortex-m4
    .thumb

#include "vectors.inc"
    vectors
    vector 6, usage_fault           @ UsageFault

    .text
    .global reset_handler, leave_thumb, usage_fault, usage_seen, after_ldr, after_ldm, after_pop, after_ldr_post
    .global after_bx, done, results
    .thumb_func
reset_handler:
    ldr r7, =results
    movs r0, #8
    str r0, [r7]            @ the next note's offset
    ldr r1, =0xE000ED24     @ SHCSR: UsageFault enabled
    mov r2, #(1 << 18)
    str r2, [r1]
    dsb
    isb
    ldr r1, =slots
    ldr r0, =after_ldr
    bic r0, r0, #1
    str r0, [r1]
    ldr r0, =after_ldm
    bic r0, r0, #1
    str r0, [r1, #8]
    movs r0, #0x5A          @ for the LDM's first register
    str r0, [r1, #4]
leave_thumb:
    ldr pc, [r1]
    nop
    .p2align 2
after_ldr:
    ldr r1, =slots + 4
    movs r2, #0
    ldm r1, {r2, pc}        @ r2 := 5Ah
    nop
    .p2align 2
after_ldm:
    str r2, [r7, #4]        @ 5Ah from the LDM
    ldr r0, =after_pop
    bic r0, r0, #1
    movs r4, #0x77
    push {r0}
    push {r4}
    pop {r4, pc}
    nop
    .p2align 2
after_pop:
    ldr r0, =after_ldr_post
    bic r0, r0, #1
    push {r0}
    ldr pc, [sp], #4
    nop
    .p2align 2
after_ldr_post:
    mov r0, sp
    str r0, [r7, #4]
    ldr r0, =after_bx       @ and BX, for comparison
    bic r0, r0, #1
    bx r0
    nop
    .p2align 2
after_bx:
    movs r0, #0x99
    str r0, [r7, #4]
done:
    b done

    .thumb_func
usage_fault:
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
    ldr r3, [sp, #28]
    orr r3, r3, #0x01000000 @ back in Thumb state
    str r3, [sp, #28]
usage_seen:
    bx lr

    default_handler_loop
    .ltorg

    bss_words results, 64
    bss_words slots, 16
