@ Start-up and peripherals of an STM32F103 as ordinary firmware uses them:
@ clock set-up waiting for the ready bits, a GPIO port driven through its
@ set/reset register and read back, a message through USART1, the unique
@ ID and flash size, an interrupt pended through the NVIC and taken by
@ priority, and SysTick counted in core cycles.
    .syntax unified
    .cpu cortex-m3
    .thumb

#include "vectors.inc"
    vectors
    vector 15, systick_handler      @ SysTick
    vector 16 + 5, irq5_handler     @ IRQ 5
    vector 16 + 6, irq6_handler     @ IRQ 6

    .text
    .global reset_handler, clocks_ready, done, out, message, irq_order
    .thumb_func
reset_handler:
    ldr r7, =out
    ldr r0, =0x40021000     @ RCC
    ldr r1, [r0]
    orr r1, r1, #(1 << 16)  @ HSEON
    str r1, [r0]
1:  ldr r1, [r0]
    tst r1, #(1 << 17)      @ HSERDY
    beq 1b
    orr r1, r1, #(1 << 24)  @ PLLON
    str r1, [r0]
2:  ldr r1, [r0]
    tst r1, #(1 << 25)      @ PLLRDY
    beq 2b
    ldr r1, [r0, #4]
    orr r1, r1, #2          @ SW = PLL
    str r1, [r0, #4]
3:  ldr r1, [r0, #4]
    and r1, r1, #0xC
    cmp r1, #8              @ SWS = PLL
    bne 3b
clocks_ready:
    ldr r1, [r0, #0x18]
    ldr r2, =(1 << 4) | (1 << 14) @ GPIOC, USART1
    orrs r1, r1, r2
    str r1, [r0, #0x18]
    ldr r0, =0x40011000     @ GPIOC
    ldr r1, =0x00300000
    str r1, [r0, #4]        @ CRH: PC13 output
    ldr r1, =(1 << 13) | (1 << 2)
    str r1, [r0, #0x10]     @ BSRR: set 13 and 2
    ldr r1, =(1 << 18)
    str r1, [r0, #0x10]     @ BSRR: reset 2
    ldr r1, [r0, #8]        @ IDR
    str r1, [r7]
    ldr r1, [r0, #4]
    str r1, [r7, #4]
    ldr r0, =0x40013800     @ USART1
    ldr r2, =message
4:  ldrb r3, [r2], #1
    cbz r3, 6f
5:  ldr r1, [r0]            @ SR
    tst r1, #0x80           @ TXE
    beq 5b
    str r3, [r0, #4]        @ DR
    b 4b
6:  ldr r0, =0x1FFFF7E0
    ldrh r1, [r0]           @ flash size in KB
    str r1, [r7, #8]
    ldr r1, [r0, #8]        @ unique ID, first word
    str r1, [r7, #12]
    ldr r0, =0xE000E100     @ NVIC
    movs r1, #0x60          @ IRQ 5 and 6
    str r1, [r0]            @ ISER
    ldr r0, =0xE000E400
    movs r1, #0x80
    strb r1, [r0, #5]       @ IRQ 5: priority 80h
    movs r1, #0x40
    strb r1, [r0, #6]       @ IRQ 6: priority 40h, more urgent
    cpsid i
    ldr r0, =0xE000E200     @ ISPR: both pending while masked
    movs r1, #0x60
    str r1, [r0]
    cpsie i                 @ taken here: 6 first, then 5
    ldr r0, =0xE000E010     @ SysTick
    ldr r1, =99
    str r1, [r0, #4]
    movs r1, #0
    str r1, [r0, #8]
    movs r1, #5             @ enable, processor clock, no interrupt
    str r1, [r0]
    .rept 50
    nop
    .endr
    ldr r1, [r0, #8]        @ VAL after 51 cycles
    str r1, [r7, #24]
    ldr r1, [r0]            @ CTRL: the count flag not yet set
    str r1, [r7, #28]
done:
    b done

    .thumb_func
irq5_handler:
    movs r2, #5
    b record
    .thumb_func
irq6_handler:
    movs r2, #6
record:
    ldr r1, [r7, #16]
    lsls r1, r1, #4
    orrs r1, r1, r2
    str r1, [r7, #16]       @ the order, a nibble an interrupt
    bx lr
    .thumb_func
systick_handler:
    default_handler_loop
message:
    .asciz "hello from USART1\n"
    .ltorg

    bss_words out, 32
