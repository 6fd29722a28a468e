@ An instruction inside an IT block whose condition fails is still
@ fetched: in an execute-never MPU region the fetch takes MemManage
@ IACCVIOL. A routine in RAM puts an IT NE at the last halfword before an
@ execute-never region and its ADDNE (condition failing) at the region's
@ first; a second routine has its ADDEQ (condition passing) there too. The
@ MemManage handler notes CFSR, the stacked PC and xPSR (the block's IT
@ state), turns the MPU off and returns to the instruction, which then
@ runs (or is skipped) under the stacked IT state; BX LR comes back.
    .syntax unified
    .cpu cortex-m4
    .thumb

#include "vectors.inc"
    vectors
    vector 4, mem_manage            @ MemManage

    .text
    .global reset_handler, first_call, mem_manage, mem_seen, failed_back, done, results
    .thumb_func
reset_handler:
    ldr r7, =results
    movs r6, #8             @ where the handler notes
    ldr r1, =0xE000ED24     @ SHCSR: MemManage enabled
    mov r2, #0x10000
    str r2, [r1]
    @ The routine: IT NE at 20002FFEh, ADDNE r3, #1 at 20003000h, BX LR.
    ldr r0, =0x20002FFE
    ldr r2, =0xBF18
    strh r2, [r0]
    ldr r2, =0x47703301
    str r2, [r0, #2]
    @ The second, before a second execute-never region at 20003800h.
    ldr r0, =0x200037FE
    ldr r2, =0xBF08
    strh r2, [r0]
    ldr r2, =0x47703310     @ ADDEQ r3, #16; BX LR
    str r2, [r0, #2]
    bl arm_mpu
first_call:
    movs r3, #0
    ldr r0, =0x20002FFF
    cmp r3, r3              @ Z set: NE fails
    blx r0
failed_back:
    str r3, [r7, #0]
    bl arm_mpu
    ldr r0, =0x200037FF
    cmp r3, r3              @ EQ passes
    blx r0
    str r3, [r7, #4]
done:
    b done

    .thumb_func
arm_mpu:
    ldr r1, =0xE000ED9C     @ MPU_RBAR
    ldr r2, =0x20003000 + 0x10 + 0      @ region 0, VALID
    str r2, [r1]
    ldr r2, =0x13000000 + (7 << 1) + 1  @ read-write, execute-never, 256 bytes
    str r2, [r1, #4]
    ldr r2, =0x20003800 + 0x10 + 1      @ region 1
    str r2, [r1]
    ldr r2, =0x13000000 + (7 << 1) + 1
    str r2, [r1, #4]
    ldr r1, =0xE000ED94     @ MPU_CTRL: ENABLE, PRIVDEFENA
    movs r2, #5
    str r2, [r1]
    dsb
    isb
    bx lr

    .thumb_func
mem_manage:
    ldr r1, =0xE000ED28
    ldr r2, [r1]            @ CFSR
    str r2, [r1]            @ cleared
    str r2, [r7, r6]
    adds r6, r6, #4
    ldr r0, [sp, #24]       @ the stacked PC
    str r0, [r7, r6]
    adds r6, r6, #4
    ldr r0, [sp, #28]       @ the stacked xPSR
    str r0, [r7, r6]
    adds r6, r6, #4
    ldr r1, =0xE000ED94     @ MPU_CTRL: off
    movs r2, #0
    str r2, [r1]
    dsb
    isb
mem_seen:
    bx lr

    default_handler_loop
    .ltorg

    bss_words results, 64
