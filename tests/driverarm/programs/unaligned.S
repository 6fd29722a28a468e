@ Accesses that must be aligned whatever CCR.UNALIGN_TRP says (it stays
@ clear): LDM and STM (32-bit and 16-bit), LDRD and STRD, LDREX and
@ LDREXH at an address that is not a multiple of their size take the
@ UsageFault (CFSR UNALIGNED) before they reach memory or a register. The
@ handler counts the faults, notes and clears CFSR and goes on after the
@ faulting instruction. The same accesses aligned, and LDREXB anywhere,
@ complete. With the UsageFault disabled an unaligned LDM is taken as
@ HardFault (HFSR FORCED, CFSR UNALIGNED).
    .syntax unified
    .cpu cortex-m3
    .thumb

#include "vectors.inc"
    vectors
    vector 3, hard_fault            @ HardFault
    vector 6, usage_fault           @ UsageFault

    .text
    .global reset_handler, usage_fault, usage_seen, hard_fault, hard_seen, done, results, data
    .thumb_func
reset_handler:
    ldr r6, =results
    movs r0, #0
    str r0, [r6]            @ the fault count, then CFSR of each fault
    ldr r0, =data
    ldr r1, =0x44332211
    ldr r2, =0x88776655
    stm r0, {r1, r2}        @ aligned: completes
    ldr r1, =0xE000ED24     @ SHCSR: UsageFault enabled
    ldr r2, [r1]
    orr r2, r2, #(1 << 18)
    str r2, [r1]
    movs r1, #0xAA
    movs r2, #0xBB
    movs r3, #0x33
    movs r4, #0x44
    adds r0, r0, #2         @ halfword-aligned, not word-aligned
    ldm r0, {r3, r4}        @ traps, r3 and r4 stay
    stm r0, {r1, r2}        @ traps, memory unchanged
    ldmdb r0, {r3, r4}      @ traps
    ldrd r3, r4, [r0]       @ traps
    strd r1, r2, [r0, #4]   @ traps
    ldrex r3, [r0]          @ traps
    adds r0, r0, #1         @ odd
    ldrexh r3, [r0]         @ traps
    ldrexb r3, [r0]         @ bytes never trap
    clrex
    ldmia r0!, {r4}         @ 16-bit: traps, r0 stays
    subs r0, r0, #3         @ aligned again
    ldrd r4, r5, [r0]       @ completes
    ldrex r2, [r0, #4]      @ completes
    clrex
    add r7, r6, #40         @ what they read
    stm r7, {r2-r5}
    ldr r1, =0xE000ED24     @ SHCSR: UsageFault disabled
    ldr r2, [r1]
    bic r2, r2, #(1 << 18)
    str r2, [r1]
    adds r0, r0, #2
    ldm r0, {r3, r4}        @ HardFault
done:
    b done

    .thumb_func
usage_fault:
    ldr r1, [r6]
    adds r1, r1, #1
    str r1, [r6]
    ldr r2, =0xE000ED28     @ CFSR
    ldr r7, [r2]
    str r7, [r6, r1, lsl #2]
    str r7, [r2]            @ cleared
    past_faulting_instruction
usage_seen:
    str r1, [sp, #24]
    bx lr

    .thumb_func
hard_fault:
    ldr r2, =0xE000ED28
    ldr r7, [r2]            @ CFSR
    ldr r1, [r2, #4]        @ HFSR
    str r7, [r6, #60]
    str r1, [r6, #56]
    str r7, [r2]            @ both cleared
    str r1, [r2, #4]
    ldr r1, [sp, #24]       @ over the 32-bit LDM
    adds r1, r1, #4
hard_seen:
    str r1, [sp, #24]
    bx lr

    default_handler_loop
    .ltorg

    bss_words results, 64
    bss_words data, 16
