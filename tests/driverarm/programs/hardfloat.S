@ A hard-float program: the start-up grants the floating-point unit
@ through CPACR before the first floating-point instruction, as a
@ Cortex-M4F start-up built for hard float does; then single-precision
@ arithmetic whose results go to RAM. Before the grant a floating-point
@ instruction raises a UsageFault (no coprocessor), taken as HardFault.
    .syntax unified
    .cpu cortex-m4
    .fpu fpv4-sp-d16
    .thumb

#include "vectors.inc"
    vectors
    vector 2, nmi_handler           @ NMI
    vector 3, hard_fault            @ HardFault

    .text
    .global reset_handler, fpu_on, compute, results_stored, hard_fault, fault_seen, results, nocp_try
    .thumb_func
reset_handler:
    ldr r6, =results
    movs r0, #0
    str r0, [r6, #24]       @ the fault count
    ldr r0, =0x40490FDB     @ pi
nocp_try:
    vmov s0, r0             @ no access yet: UsageFault, taken as HardFault
fpu_on:
    fpu_for_all_code
    dsb
    isb
compute:
    vmov s0, r0
    vmov.f32 s1, #2.0
    vmul.f32 s2, s0, s1     @ 2 pi
    vadd.f32 s3, s2, s0     @ 3 pi
    vdiv.f32 s4, s3, s1     @ 1.5 pi
    vsqrt.f32 s5, s4
    vcvt.s32.f32 s6, s3
    vneg.f32 s7, s5
    vcmp.f32 s7, #0.0
    vmrs APSR_nzcv, fpscr
    ite mi
    movmi r3, #1
    movpl r3, #2
    vstmia r6, {s2-s7}
results_stored:
    b results_stored

    .thumb_func
hard_fault:
    ldr r1, [r6, #24]
    adds r1, r1, #1
    str r1, [r6, #24]
    ldr r2, =0xE000ED28     @ CFSR
    ldr r3, [r2]
    ldr r4, [r2, #4]        @ HFSR
fault_seen:
    ldr r1, [sp, #24]       @ the stacked PC: go on after the faulting instruction
    adds r1, r1, #4
    str r1, [sp, #24]
    bx lr
    .thumb_func
nmi_handler:
    b nmi_handler
    .ltorg

    bss_words results, 28
