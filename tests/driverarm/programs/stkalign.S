@ CCR.STKALIGN: cleared, an exception taken with SP 4 mod 8 stacks its
@ frame right below SP (no pad word, xPSR bit 9 clear); set, the frame
@ goes to the 8-byte boundary below and the stacked xPSR has bit 9 set.
@ The handler notes SP and the stacked xPSR, the thread SP after return.
    .syntax unified
    .cpu cortex-m4
    .thumb

#include "vectors.inc"
    vectors
    vector 11, svc_handler          @ SVCall

    .text
    .global reset_handler, svc_handler, svc_seen, done, results
    .thumb_func
reset_handler:
    ldr r7, =results
    movs r6, #0
    ldr r1, =0xE000ED14     @ CCR
    ldr r2, [r1]
    bic r2, r2, #0x200      @ STKALIGN cleared
    str r2, [r1]
    dsb
    isb
    sub sp, sp, #4          @ SP 4 mod 8
    svc #0
    mov r0, sp
    str r0, [r7, #16]
    ldr r1, =0xE000ED14
    ldr r2, [r1]
    orr r2, r2, #0x200      @ STKALIGN set
    str r2, [r1]
    dsb
    isb
    svc #0
    mov r0, sp
    str r0, [r7, #20]
done:
    b done

    .thumb_func
svc_handler:
    mov r0, sp
    ldr r1, [sp, #28]       @ the stacked xPSR
    str r0, [r7, r6]
    adds r6, r6, #4
    str r1, [r7, r6]
    adds r6, r6, #4
svc_seen:
    bx lr

    default_handler_loop
    .ltorg

    bss_words results, 32
