@ The SRAM bit-band alias (22000000h onwards, a word for each bit of
@ 20000000h onwards): word, halfword and byte stores to an alias word
@ write bit 0 of the value to the bit, loads read the bit as 0 or 1.
    .syntax unified
    .cpu cortex-m4
    .thumb

#include "vectors.inc"
    vectors

    .text
    .global reset_handler, done, results
    .thumb_func
reset_handler:
    ldr r7, =results
    ldr r0, =0x0F0F0000
    str r0, [r7]
    @ r6 := the alias of bit 0 of results: 22000000h + 32 * offset
    sub r6, r7, #0x20000000
    lsls r6, r6, #5
    add r6, r6, #0x22000000
    movs r1, #1
    str r1, [r6, #4 * 5]    @ bit 5 set
    movs r1, #0xFE
    str r1, [r6, #4 * 16]   @ bit 16 cleared (bit 0 of the value is 0)
    movs r1, #3
    strb r1, [r6, #4 * 31]  @ bit 31 set by a byte store
    strh r1, [r6, #4 * 1]   @ bit 1 set by a halfword store
    ldr r0, [r7]
    str r0, [r7, #4]        @ the word after the stores
    ldr r0, [r6, #4 * 5]
    str r0, [r7, #8]        @ 1
    ldr r0, [r6, #4 * 6]
    str r0, [r7, #12]       @ 0
    ldrb r0, [r6, #4 * 17]
    str r0, [r7, #16]       @ 1
    ldrh r0, [r6, #4 * 16]
    str r0, [r7, #20]       @ 0
done:
    b done
    .ltorg

    bss_words results, 32
