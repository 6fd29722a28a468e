#pragma once
// The addresses of the classic 8051 SFRs, by name: one table for the
// simulator's core, the step code, the target control and the simulated
// chip.
#include <cstdint>

namespace orlo {

namespace sfr {
constexpr uint8_t P0 = 0x80, SP = 0x81, DPL = 0x82, DPH = 0x83, PCON = 0x87, TCON = 0x88, TMOD = 0x89,
                  TL0 = 0x8A, TL1 = 0x8B, TH0 = 0x8C, TH1 = 0x8D, P1 = 0x90, SCON = 0x98, SBUF = 0x99,
                  P2 = 0xA0, IE = 0xA8, P3 = 0xB0, IPH = 0xB7, IP = 0xB8, PSW = 0xD0, ACC = 0xE0, B = 0xF0;
// The STC chips' own registers that the monitor's halt record saves or that
// the core resets: the PCA's CCON, ports 4 and 5, the STC12 clock divider and
// the STC8 data pointer select (in the halt record in the divider's place).
constexpr uint8_t P4 = 0xC0, P5 = 0xC8, CCON = 0xD8, CLK_DIV = 0x97, DPS = 0xE3;
} // namespace sfr

} // namespace orlo
