#pragma once
// The 8051's SFR addresses by name, the register-bank rule and the core's
// register list: one table for the simulator's core, the step code, the
// target control, the simulated chip, the driver, the views and the tools.
#include <array>
#include <cstdint>
#include <optional>

namespace orlo {

namespace sfr {
constexpr uint8_t P0 = 0x80, SP = 0x81, DPL = 0x82, DPH = 0x83, PCON = 0x87, TCON = 0x88, TMOD = 0x89,
                  TL0 = 0x8A, TL1 = 0x8B, TH0 = 0x8C, TH1 = 0x8D, P1 = 0x90, SCON = 0x98, SBUF = 0x99,
                  P2 = 0xA0, IE = 0xA8, P3 = 0xB0, IPH = 0xB7, IP = 0xB8, PSW = 0xD0, ACC = 0xE0, B = 0xF0;
// The 8052's timer 2 and the serial port's automatic addressing.
constexpr uint8_t SADDR = 0xA9, SADEN = 0xB9, T2CON = 0xC8, RCAP2L = 0xCA, RCAP2H = 0xCB, TL2 = 0xCC, TH2 = 0xCD;
// The STC chips' own registers that the monitor's halt record saves or that
// the core resets: the PCA's CCON, ports 4 and 5, the STC12 clock divider and
// the STC8 data pointer select (in the halt record in the divider's place).
constexpr uint8_t P4 = 0xC0, P5 = 0xC8, CCON = 0xD8, CLK_DIV = 0x97, DPS = 0xE3;
// The STC8 chips' ports 6 and 7 and the first mode register of each port
// (PnM1; a 0 bit with PnM0's 0 makes the pin quasi-bidirectional).
constexpr uint8_t P6 = 0xE8, P7 = 0xF8;
constexpr uint8_t P0M1 = 0x93, P1M1 = 0x91, P2M1 = 0x95, P3M1 = 0xB1, P4M1 = 0xB3, P5M1 = 0xC9, P6M1 = 0xCB,
                  P7M1 = 0xE1;
// The bit address of the carry flag (PSW.7).
constexpr uint8_t CY = 0xD7;
} // namespace sfr

// The address of register Rn (n 0-7) in the bank that psw's RS1 and RS0
// select.
constexpr uint8_t RegisterAddress(uint8_t psw, unsigned n) { return static_cast<uint8_t>((psw & 0x18) + n); }

// The byte that holds a bit address: 20h-2Fh for bits 00h-7Fh, the SFR whose
// address is the bit address with its low three bits cleared for 80h-FFh.
constexpr uint8_t BitByteAddress(uint8_t bit)
{
    return bit < 0x80 ? static_cast<uint8_t>(0x20 + (bit >> 3)) : static_cast<uint8_t>(bit & 0xF8);
}

// The inverse: the bit address of bit n (0-7) of a byte, 00h-7Fh for the
// bytes 20h-2Fh and the byte's address plus n for an SFR whose address ends
// in 0 or 8; nullopt for a byte without addressable bits.
constexpr std::optional<uint8_t> BitAddress(unsigned byte, unsigned n)
{
    if (byte >= 0x20 && byte <= 0x2F)
        return static_cast<uint8_t>((byte - 0x20) * 8 + (n & 7));
    if (byte >= 0x80 && byte <= 0xFF && (byte & 7) == 0)
        return static_cast<uint8_t>(byte + (n & 7));
    return std::nullopt;
}

// The core's byte registers besides R0-R7, in the order the register views
// list them.
struct TCoreRegister {
    const char *Name;
    uint8_t Address;
};
inline constexpr std::array<TCoreRegister, 6> CoreRegisters{
    {{"A", sfr::ACC}, {"B", sfr::B}, {"DPH", sfr::DPH}, {"DPL", sfr::DPL}, {"PSW", sfr::PSW}, {"SP", sfr::SP}}};

} // namespace orlo
