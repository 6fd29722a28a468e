@ Trace source for the tracer tests: two supervisor calls (exception
@ trace), then the values 0 to VALUES-1 written to ITM stimulus port 0 as a
@ program would (trace enabled and port enabled, wait for the FIFO), then a
@ function enter and exit on ports 28 and 29, and the end.
    .syntax unified
    .cpu cortex-m4
    .thumb

    .equ VALUES, 140050
    .equ ITM_PORT0, 0xE0000000
    .equ ITM_TER, 0xE0000E00
    .equ ITM_TCR, 0xE0000E80

#include "vectors.inc"
    vectors
    vector 11, svc_handler, 0       @ SVCall

    .text
    .global reset_handler, svc_handler, next, done, svc_count
    .thumb_func
reset_handler:
    svc #0
    svc #1
    ldr r1, =ITM_PORT0
    ldr r2, =ITM_TCR
    ldr r3, =ITM_TER
    ldr r4, =VALUES
    movs r0, #0
next:
    ldr r5, [r2]
    tst r5, #1              @ ITMENA
    beq skip
    ldr r5, [r3]
    tst r5, #1              @ port 0 enabled
    beq skip
wait:
    ldr r5, [r1]            @ 1 while the FIFO takes a word
    cmp r5, #0
    beq wait
    str r0, [r1]
skip:
    adds r0, r0, #1
    cmp r0, r4
    bne next
    movs r6, #5
1:  ldr r5, [r1, #112]
    cmp r5, #0
    beq 1b
    str r6, [r1, #112]      @ port 28: function 5 entered
1:  ldr r5, [r1, #116]
    cmp r5, #0
    beq 1b
    str r6, [r1, #116]      @ port 29: and left
done:
    b done

    .thumb_func
svc_handler:
    ldr r6, =svc_count
    ldr r7, [r6]
    adds r7, r7, #1
    str r7, [r6]
    bx lr
    .ltorg

    bss_words svc_count, 4
