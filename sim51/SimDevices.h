#pragma once
// The devices of the 8051 core on its SFR bus: the serial transmitter. Each keeps its SFRs in the core's
// DATA image and only its own state apart; the core ticks them after each
// instruction of a run and the bus hands them the program's accesses of
// the SFRs each lists in Sfrs. Their ticks are written here, so that the
// core's run loop compiles them in place.
#include "mcs51/Sfr.h"
#include "sim51/SimDevice.h"

#include <array>
#include <cstdint>
#include <vector>

namespace orlo {

// The serial port's transmitter (SCON, SBUF). Any instruction that writes
// SBUF (MOV, ORL, INC, XCH, POP...) loads it and starts a frame, leaving
// the byte a read sees alone: reads of SBUF see the receive side (the SFR
// byte). The frame counts machine cycles in modes 0 and 2 and timer 1's
// overflows in modes 1 and 3; at its end TI is set and the frame, as it
// went out on the line (the start bit in bit 0), is left in TxFrame.
class TSerialTransmitter final : public ISimDevice {
public:
    static constexpr std::array<uint8_t, 2> Sfrs = {sfr::SCON, sfr::SBUF};
    explicit TSerialTransmitter(uint8_t *data) : d_(data) {}
    [[gnu::always_inline]] void Tick(uint8_t cycles) override
    {
        if (TxBusy)
            Count(cycles);
    }
    uint8_t ReadSfr(uint8_t address) override { return d_[address]; }
    void WriteSfr(uint8_t address, uint8_t value) override;
    // Timer 1 overflowed n times: the bit clock of modes 1 and 3.
    [[gnu::always_inline]] void TimerOverflows(unsigned n)
    {
        if (d_[sfr::SCON] & 0x40)
            TxCount = static_cast<uint16_t>(TxCount + n);
    }
    // A frame's length: machine cycles in modes 0 and 2, timer 1 overflows
    // in modes 1 and 3.
    uint16_t FrameLength() const;
    // The CPU reset: no frame is being sent.
    void Reset() { TxBusy = 0; }

    uint8_t TxBusy = 0;
    uint16_t TxCount = 0, TxLength = 0;
    // The byte being sent, and the frame last sent.
    uint8_t TxByte = 0;
    uint16_t TxFrame = 0;
    // When given, every byte the program starts to send is appended here.
    std::vector<uint8_t> *TransmitLog = nullptr;

private:
    [[gnu::always_inline]] void Count(uint8_t cycles)
    {
        const uint8_t scon = d_[sfr::SCON], mode = scon >> 6;
        if (!(mode & 1))
            TxCount = static_cast<uint16_t>(TxCount + cycles);
        if (TxCount < TxLength)
            return;
        if (mode == 0)
            TxFrame = static_cast<uint16_t>(0xFF00 | TxByte);
        else if (mode == 1)
            TxFrame = static_cast<uint16_t>(0xFE00 | TxByte << 1);
        else
            TxFrame = static_cast<uint16_t>(0xFC00 | ((scon >> 3) & 1) << 9 | TxByte << 1);
        d_[sfr::SCON] = scon | 0x02;
        TxBusy = 0;
    }
    uint8_t *const d_;
};

} // namespace orlo
