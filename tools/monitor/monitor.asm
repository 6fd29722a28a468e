; Orlo debug monitor for STC 1T chips.
;
; The monitor sits at the top of the chip's code flash. The reset vector and
; (when the debug pin has an interrupt) that interrupt's vector jump into it;
; breakpoints are LCALLs to mon_break. While the user program is stopped the
; monitor serves the pod over the debug pin: a half-duplex, bit-banged serial
; line, least significant bit first, one start bit and one stop bit.
;
; Every request of the pod is: entry address low, high, then the parameters
; P1 P2 P3 P4, which the monitor loads into DPH, DPL, R0 and R1, then the
; request's data. The entry addresses, the patch sites and the SFR stubs are
; what the host learns from the record the generator makes from this file.
;
; The generator prepends the origin and the family's choice of halt SFR:
;   HSFR     the SFR saved with the halt state (97h, or E3h on STC8 chips)
; Labels starting with pin_, clk_, nov_ and ent_ are read back by the
; generator; stubs are generated at mon_stubs, and PAD fills the monitor to
; two whole 512-byte flash sectors, so that erasing the user's sectors never
; touches it.
;
; Registers: the monitor runs in bank 0 and uses only A, PSW, DPTR, R0 and
; R1. ACC, PSW, PCON, HSFR, D8h, TCON and IE are saved on the user's stack
; (the halt frame); DPH, DPL, R0 and R1 go to the pod with the halt state and
; come back as the parameters of the resume requests. B is never touched.

PIN     = 0xC6                  ; debug pin, patched at every pin_ site
PXM1    = 0xB3                  ; port mode register 1 of the pin's port
IAPDATA = 0xC2
IAPADRH = 0xC3
IAPADRL = 0xC4
IAPCMD  = 0xC5
IAPTRIG = 0xC6
IAPCTRL = 0xC7

; ---- reset: the user program has not run yet --------------------------
mon_start:
nov_start:
        orl     0x8F,#0x00      ; the pin's extended interrupt (P4.4, P4.5)
        mov     PSW,#0x00
        setb    PIN             ; release the debug line
pin_mode = . - 1
        nop
        anl     PXM1,#0xFF      ; pin quasi-bidirectional
        mov     r1,#0x00        ; power-up settling time
clk_a = . - 1
        djnz    r1,.
        clr     a
        push    ACC             ; halted "at" 0000h
        push    ACC

; ---- breakpoint LCALL or debug interrupt: return address on the stack --
mon_break:
        push    IE
        push    TCON
        push    0xD8
        push    ACC
        push    PSW
        push    HSFR
        push    PCON
mon_halt:
        mov     PSW,#0x00
nov_flag:
        anl     TCON,#0xF5      ; the debug edge flags
        mov     IE,#0x00
        mov     a,#0x5A         ; 'Z': halted, the state follows
        lcall   putbyte
        mov     a,SP            ; PCON .. IE from the halt frame
        mov     r0,a
        mov     r1,#7
hlt_1:  mov     a,@r0
        lcall   putbyte
        dec     r0
        djnz    r1,hlt_1
        mov     a,@r0           ; return address high, low
        lcall   putbyte
        dec     r0
        mov     a,@r0
        lcall   putbyte
        mov     a,DPH
        lcall   putbyte
        mov     a,DPL
        lcall   putbyte
        mov     a,0x00
        lcall   putbyte
        mov     a,0x01
        lcall   putbyte
        mov     a,SP            ; the user's SP
        add     a,#0xF7
        lcall   putbyte
        sjmp    ack_loop

; ---- request loop -----------------------------------------------------
ent_idle:
mon_loop:
        lcall   getbyte         ; entry low, high
        push    ACC
        lcall   getbyte
        push    ACC
        lcall   getbyte
        mov     DPH,a
        lcall   getbyte
        mov     DPL,a
        lcall   getbyte
        mov     r0,a
        lcall   getbyte
        mov     r1,a
        ret                     ; to the entry

; 'A': the host emulated a RETI: end the interrupt in service
ent_reti:
        lcall   do_reti
        sjmp    mon_loop
do_reti:
        reti

; 'B': stop into the monitor
ent_stop:
        clr     a
        push    ACC
        push    ACC
        sjmp    mon_break

; 'C': SP := P2
ent_setsp:
        mov     SP,DPL
        sjmp    mon_loop

; 'D': call the SFR stub at P1:P2 with P4 in A; reply the value and 'U'
ent_sfr:
        mov     a,r1
        lcall   call_dptr
        lcall   putbyte
        sjmp    ack_loop
call_dptr:
        push    DPL
        push    DPH
        ret

; 'E': P4 bytes of internal RAM from P3
ent_rdi:
        mov     a,@r0
        lcall   putbyte
        inc     r0
        djnz    r1,ent_rdi
        sjmp    mon_loop

; 'F': P4 bytes into internal RAM from P3
ent_wri:
        lcall   getbyte
        mov     @r0,a
        inc     r0
        djnz    r1,ent_wri
        sjmp    ack_loop

; 'G': P4 bytes of XDATA from P1:P2
ent_rdx:
        movx    a,@dptr
        lcall   putbyte
        inc     dptr
        djnz    r1,ent_rdx
        sjmp    mon_loop

; 'H': P4 bytes into XDATA from P1:P2
ent_wrx:
        lcall   getbyte
        movx    @dptr,a
        inc     dptr
        djnz    r1,ent_wrx
        sjmp    ack_loop

; 'J': P4 bytes into XDATA page P2 (latch) from offset P3
ent_wrp:
        lcall   getbyte
        movx    @r0,a
        inc     r0
        djnz    r1,ent_wrp
ack_loop:
        mov     a,#0x55         ; 'U'
        lcall   putbyte
        ljmp    mon_loop

; 'K': P4 bytes of code flash from P1:P2
ent_query:
        clr     a
        movc    a,@a+dptr
        lcall   putbyte
        inc     dptr
        djnz    r1,ent_query
        ljmp    mon_loop

; 'L': program P4 bytes at P1:P2; P3 is the flash timing class
ent_prog:
        mov     IAPCTRL,r0
        mov     IAPCMD,#0x02
prg_1:  lcall   getbyte
        mov     IAPDATA,a
        lcall   iap_go
        inc     dptr
        djnz    r1,prg_1
        sjmp    iap_end

; 'M': erase the 512-byte sector at P1:P2
ent_erase:
        mov     IAPCTRL,r0
        mov     IAPCMD,#0x03
        lcall   iap_go
iap_end:
        mov     IAPCTRL,#0x00
        mov     IAPCMD,#0x00
        sjmp    ack_loop
iap_go:
        mov     IAPADRH,DPH
        mov     IAPADRL,DPL
        mov     IAPTRIG,#0x5A
        mov     IAPTRIG,#0xA5
        nop
        ret

; 'O': resume after any other stop (RETI), 'N': after a breakpoint (RET).
; The host has written the halt frame above SP and set SP to its top.
ent_ress:
        lcall   do_reti         ; ends the interrupt in service
ent_resb:
        mov     a,#0x55
        lcall   putbyte
        pop     PCON
        pop     HSFR
        pop     PSW
        pop     ACC
        pop     0xD8
        pop     TCON
        pop     IE
        ret

; ---- the debug line ---------------------------------------------------
; putbyte sends A (kept), getbyte returns the byte received in A.
putbyte:
        push    0x00
        push    0x01
        mov     r0,#9           ; start bit and eight data bits
        clr     c
put_1:  mov     PIN,c
pin_put = . - 1
        lcall   bitdelay
        rrc     a
        djnz    r0,put_1
        setb    PIN             ; stop bit
pin_stop = . - 1
        lcall   bitdelay
        sjmp    get_end
getbyte:
        push    0x00
        push    0x01
get_0:  jb      PIN,get_0       ; start bit
pin_start = . - 2
        mov     r1,#45          ; half a bit
clk_c = . - 1
        djnz    r1,.
        mov     r0,#8
get_1:  lcall   bitdelay
        mov     c,PIN
pin_get = . - 1
        rrc     a
        djnz    r0,get_1
        lcall   bitdelay        ; stop bit
get_end:
        pop     0x01
        pop     0x00
        ret
bitdelay:
        mov     r1,#90          ; one bit
clk_b = . - 1
        djnz    r1,.
        ret

; ---- SFR stubs: read "mov a,dir; ret", write "mov dir,a; ret" ----------
mon_stubs:
        STUBS
        PAD

; ---- identification, read by the host through 'K' ----------------------
        .db     0x5A            ; 'Z' at MonitorEnd - 13
        .db     0x01, 0x00      ; monitor version
        .db     0x00, 0x00      ; clock in kHz, high byte first
        .db     0x80            ; flash timing class
        .db     0x00
        .ascii  "ORLOMON"
mon_end = . - 1
