@ A SysTick-driven counter: the start-up programs SysTick for an interrupt
@ every 1000 core cycles and waits in a loop of one instruction; the
@ handler counts the interrupts and keeps a running sum. How often SysTick
@ fires between two stops differs between cores that count time
@ differently: the handler's own registers and RAM do not. Built for the
@ Cortex-M3; runs on the M4F as well.
    .syntax unified
    .cpu cortex-m3
    .thumb

#include "vectors.inc"
    vectors
    vector 3, hard_fault            @ HardFault
    vector 15, systick_handler      @ SysTick

    .text
    .global reset_handler, idle, systick_handler, handler_exit, hard_fault, ticks, sum
    .thumb_func
reset_handler:
    ldr r0, =0xE000E010     @ SysTick
    ldr r1, =999
    str r1, [r0, #4]        @ LOAD
    movs r1, #0
    str r1, [r0, #8]        @ VAL
    ldr r1, =ticks
    movs r2, #0
    str r2, [r1]
    str r2, [r1, #4]
    movs r4, #0x44          @ values the frame carries
    movs r5, #0x55
    movs r1, #7
    str r1, [r0]            @ CTRL: processor clock, interrupt, enable
idle:
    b idle

    .thumb_func
systick_handler:
    ldr r0, =ticks
    ldr r1, [r0]
    adds r1, r1, #1
    str r1, [r0]
    ldr r2, [r0, #4]
    add r2, r2, r1
    str r2, [r0, #4]
handler_exit:               @ every register the handler uses is its own here
    bx lr

    .thumb_func
hard_fault:
    b hard_fault
    default_handler_loop
    .ltorg

    bss_words ticks, 4
sum:
    .space 4
