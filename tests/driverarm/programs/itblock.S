@ IT blocks to single-step through: every condition of a block is stepped
@ one instruction at a time, taken and not taken, with flag-setting
@ instructions inside, a conditional load and a conditional branch that
@ ends its block.
    .syntax unified
    .cpu cortex-m3
    .thumb

#include "vectors.inc"
    vectors

    .text
    .global reset_handler, blocks, blocks_end, itdata
    .thumb_func
reset_handler:
    ldr r7, =itdata
    movs r6, #0x21
    str r6, [r7]
    movs r6, #0
    movs r0, #5
blocks:
    cmp r0, #3
    itte gt
    movgt r1, #1
    addgt r2, r1, #2
    movle r3, #3
    cmp r0, #9
    itete eq
    moveq r4, #4
    movne r4, #14
    addeq r5, r4, #1
    addne r5, r4, #2
    adds r1, r1, #0         @ Z clear
    ittt ne
    ldrne r6, [r7]
    lslne r6, r6, #1
    cmpne r6, #0x40         @ flags set inside the block
    itt hi
    strhi r6, [r7, #4]
    bhi 1f
    movs r0, #0
1:  it ls
    movls r0, #1
    subs r0, r0, #1
    ite mi
    movmi r1, #0xA
    movpl r1, #0xB
blocks_end:
    b blocks_end
    .ltorg

    bss_words itdata, 8
