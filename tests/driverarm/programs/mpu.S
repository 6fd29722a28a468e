@ The memory protection unit: MPU_TYPE reports eight regions. With the
@ unit on (the default map for privileged code behind the regions) a
@ read-only region takes a read and faults a store (MemManage DACCVIOL,
@ MMFAR the address), and a branch into an execute-never region faults
@ the fetch (IACCVIOL). The MemManage handler notes CFSR, MMFAR and the
@ stacked PC and goes past the store, or back to the caller of the fetch.
    .syntax unified
    .cpu cortex-m4
    .thumb

#include "vectors.inc"
    vectors
    vector 4, mem_manage            @ MemManage

    .text
    .global reset_handler, mem_manage, mem_seen, done, results
    .thumb_func
reset_handler:
    ldr r7, =results
    movs r6, #4             @ where the handler notes
    ldr r1, =0xE000ED90     @ MPU_TYPE
    ldr r2, [r1]
    str r2, [r7]
    ldr r1, =0xE000ED24     @ SHCSR: MemManage enabled
    mov r2, #0x10000
    str r2, [r1]
    ldr r1, =0xE000ED9C     @ MPU_RBAR
    ldr r2, =0x20002000 + 0x10 + 0      @ region 0, VALID
    str r2, [r1]
    ldr r2, =0x06000000 + (7 << 1) + 1  @ MPU_RASR: read-only, 256 bytes
    str r2, [r1, #4]
    ldr r2, =0x20003000 + 0x10 + 1      @ region 1
    str r2, [r1]
    ldr r2, =0x13000000 + (7 << 1) + 1  @ read-write, execute-never, 256 bytes
    str r2, [r1, #4]
    ldr r0, =0x20003000
    ldr r2, =0x47704770     @ bx lr
    str r2, [r0]
    ldr r1, =0xE000ED94     @ MPU_CTRL: ENABLE, PRIVDEFENA
    movs r2, #5
    str r2, [r1]
    dsb
    isb
    ldr r0, =0x20002000
    ldr r3, [r0]            @ allowed
    movs r2, #7
    str r2, [r0]            @ faults
    ldr r0, =0x20003001
    blx r0                  @ faults at the fetch
    str r3, [r7, #32]
done:
    b done

    .thumb_func
mem_manage:
    ldr r1, =0xE000ED28
    ldr r2, [r1]            @ CFSR
    ldr r3, [r1, #12]       @ MMFAR
    str r2, [r7, r6]
    adds r6, r6, #4
    str r3, [r7, r6]
    adds r6, r6, #4
    ldr r0, [sp, #24]       @ the stacked PC
    str r0, [r7, r6]
    adds r6, r6, #4
    str r2, [r1]            @ CFSR cleared
    tst r2, #1              @ IACCVIOL: back to the caller
    ite ne
    ldrne r0, [sp, #20]
    addeq r0, r0, #2
    str r0, [sp, #24]
mem_seen:
    bx lr

    default_handler_loop
    .ltorg

    bss_words results, 48
