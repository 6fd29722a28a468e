@ A program that writes the STM32F4's flash as the vendor's library does:
@ unlock FLASH_CR with the two keys (when LOCK is set), wait while BSY, a
@ word programmed with PSIZE x32 and PG, a halfword store that PSIZE
@ refuses (PGPERR), then an erase of sector 11 with SER, SNB and STRT
@ (EOPIE set), and the lock again. Results at `results`: CR before and
@ after the unlock, the programmed word and SR, SR and the word after the
@ refused store, the word and SR after the erase, CR after the lock.
    .syntax unified
    .cpu cortex-m4
    .thumb

#include "vectors.inc"
    vectors

    .text
    .global reset_handler, done, results
    .equ FLASH, 0x40023C00
    .equ KEYR, 0x04
    .equ SR, 0x0C
    .equ CR, 0x10
    .equ TARGET, 0x080E0000

    .macro wait_busy
1:  ldr r0, [r1, #SR]
    tst r0, #0x10000
    bne 1b
    .endm

    .thumb_func
reset_handler:
    ldr r7, =results
    ldr r1, =FLASH
    ldr r2, =TARGET
    ldr r0, [r1, #CR]
    str r0, [r7, #0]
    tst r0, #0x80000000     @ locked: the keys
    beq 2f
    ldr r0, =0x45670123
    str r0, [r1, #KEYR]
    ldr r0, =0xCDEF89AB
    str r0, [r1, #KEYR]
2:  ldr r0, [r1, #CR]
    str r0, [r7, #4]
    wait_busy
    ldr r0, [r1, #CR]       @ PSIZE x32, then PG
    bic r0, r0, #0x300
    str r0, [r1, #CR]
    ldr r0, [r1, #CR]
    orr r0, r0, #0x200
    str r0, [r1, #CR]
    ldr r0, [r1, #CR]
    orr r0, r0, #1
    str r0, [r1, #CR]
    ldr r3, =0x12345678
    str r3, [r2]
    dsb
    wait_busy
    ldr r3, [r2]
    str r3, [r7, #8]
    ldr r0, [r1, #SR]
    str r0, [r7, #12]
    movs r3, #0
    strh r3, [r2, #4]       @ refused: PGPERR
    dsb
    wait_busy
    ldr r0, [r1, #SR]
    str r0, [r7, #16]
    str r0, [r1, #SR]       @ cleared
    ldr r3, [r2, #4]
    str r3, [r7, #20]
    ldr r0, [r1, #CR]       @ PG off
    bic r0, r0, #1
    str r0, [r1, #CR]
    ldr r0, [r1, #CR]       @ sector 11, EOPIE
    bic r0, r0, #0x78
    orr r0, r0, #(2 | (11 << 3))
    orr r0, r0, #0x01000000
    str r0, [r1, #CR]
    ldr r0, [r1, #CR]
    orr r0, r0, #0x10000    @ STRT
    str r0, [r1, #CR]
    wait_busy
    ldr r3, [r2]
    str r3, [r7, #24]
    ldr r0, [r1, #SR]
    str r0, [r7, #28]
    ldr r0, [r1, #CR]
    orr r0, r0, #0x80000000
    str r0, [r1, #CR]
    ldr r0, [r1, #CR]
    str r0, [r7, #32]
done:
    b done

    default_handler_loop
    .ltorg

    bss_words results, 64
