#pragma once
// The devices of the 8051 core on its SFR bus: timers 0 and 1, the serial
// transmitter and the interrupt control. Each keeps its SFRs in the core's
// DATA image and only its own state apart; the core ticks them after each
// instruction of a run and the bus hands them the program's accesses of
// the SFRs each lists in Sfrs. Their ticks are written here, so that the
// core's run loop compiles them in place.
#include "mcs51/Sfr.h"
#include "sim51/SimDevice.h"

#include <array>
#include <bit>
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

// Timers 0 and 1 (TCON's timer half, TMOD, TL0, TH0, TL1, TH1). A timer
// counts when its TRn is set and its gate is open: machine cycles, or
// falls of its pin (T0, T1 in P3) as a counter; TFn in TCON on overflow.
// With timer 0 in mode 3, TH0 counts machine cycles under TR1 alone
// (neither GATE1 nor C/T1 touches it) and owns TF1; timer 1 then still
// counts but flags nothing. Every overflow of timer 1 (in modes 0, 1 and
// 2, however many an instruction brings) clocks the serial transmitter.
class TTimers final : public ISimDevice {
public:
    static constexpr std::array<uint8_t, 6> Sfrs = {sfr::TCON, sfr::TMOD, sfr::TL0, sfr::TL1, sfr::TH0, sfr::TH1};
    TTimers(uint8_t *data, TSerialTransmitter &serial) : d_(data), serial_(serial) {}
    [[gnu::always_inline]] void Tick(uint8_t cycles) override
    {
        uint8_t tcon = d_[sfr::TCON];
        if (!(tcon & 0x50))
            return;
        Timer0(tcon, cycles);
        Timer1(tcon, cycles);
        d_[sfr::TCON] = tcon;
    }
    uint8_t ReadSfr(uint8_t address) override { return d_[address]; }
    void WriteSfr(uint8_t address, uint8_t value) override { d_[address] = value; }
    // Either timer may count (TR0 or TR1).
    bool Running() const { return (d_[sfr::TCON] & 0x50) != 0; }
    // The CPU reset: the pins as P3 has them now are the last sample.
    void Reset()
    {
        T0PinLast = d_[sfr::P3] & 0x10;
        T1PinLast = d_[sfr::P3] & 0x20;
    }

    // The counter pins as last sampled (0 or their mask).
    uint8_t T0PinLast = 0, T1PinLast = 0;

private:
    void Timer0(uint8_t &tcon, uint8_t cycles);
    void Timer1(uint8_t &tcon, uint8_t cycles);
    uint8_t *const d_;
    TSerialTransmitter &serial_;
};

// The interrupt control (IE, IP, and the INT0 and INT1 pins of P3). As
// cycles pass it samples the external inputs whatever EA says (the request
// flags latch while interrupts are off): in edge mode (ITn set) a fall
// since the last sample sets IEn in TCON, in level mode IEn follows the
// pin. With EA set it accepts the first pending, enabled request that the
// in-service state allows, a high-priority one before any low-priority one
// and the fixed order within a level, unless the instruction just executed
// holds interrupts off (a write of IE, RETI).
class TInterruptControl final : public ISimDevice {
public:
    static constexpr std::array<uint8_t, 3> Sfrs = {sfr::IE, sfr::IP, sfr::P3};
    explicit TInterruptControl(uint8_t *data) : d_(data) {}
    [[gnu::always_inline]] void Tick(uint8_t) override
    {
        uint8_t tcon = d_[sfr::TCON];
        const uint8_t p3 = d_[sfr::P3];
        Sample(tcon, p3, 0x04, 0x01, 0x02, Int0PinLast);
        Sample(tcon, p3, 0x08, 0x04, 0x08, Int1PinLast);
        d_[sfr::TCON] = tcon;
    }
    uint8_t ReadSfr(uint8_t address) override { return d_[address]; }
    void WriteSfr(uint8_t address, uint8_t value) override
    {
        d_[address] = value;
        if (address == sfr::IE)
            Hold = 1;
    }
    // The request accepted now: its flag cleared (none for the serial
    // port), its level in service, and its vector returned; 0 when none is.
    uint16_t Accept();
    // RETI: the level in service ends, and no request is accepted after it.
    void EndOfInterrupt()
    {
        if (HighInService)
            HighInService = 0;
        else
            LowInService = 0;
        Hold = 1;
    }
    // Whether a tick has work: EA is set, or an external input needs a
    // sample (its pin changed since the last one, or in level mode its
    // request flag does not follow the pin).
    bool Active() const
    {
        if (d_[sfr::IE] & 0x80)
            return true;
        const uint8_t tcon = d_[sfr::TCON], p3 = d_[sfr::P3];
        const bool int0 = (p3 & 0x04) != Int0PinLast || (!(tcon & 0x01) && !(p3 & 0x04) != ((tcon & 0x02) != 0));
        const bool int1 = (p3 & 0x08) != Int1PinLast || (!(tcon & 0x04) && !(p3 & 0x08) != ((tcon & 0x08) != 0));
        return int0 || int1;
    }
    // The CPU reset: nothing in service, the pins as P3 has them now are
    // the last sample.
    void Reset()
    {
        Int0PinLast = d_[sfr::P3] & 0x04;
        Int1PinLast = d_[sfr::P3] & 0x08;
        HighInService = 0;
        LowInService = 0;
    }

    // Set by an instruction after which no request may be accepted (a
    // write of IE, RETI); the acceptance after it ends the hold.
    uint8_t Hold = 0;
    // A routine of the low or the high priority level runs (0 or 1). Kept
    // here, not in SFR space: every SFR address is a register of some chip,
    // and the program's writes there are its own.
    uint8_t LowInService = 0, HighInService = 0;
    // The external input pins as last sampled (0 or their mask).
    uint8_t Int0PinLast = 0, Int1PinLast = 0;

private:
    [[gnu::always_inline]] static void Sample(uint8_t &tcon, uint8_t p3, uint8_t pin, uint8_t it, uint8_t request,
                                              uint8_t &last)
    {
        if (tcon & it) {
            if (!(p3 & pin) && last)
                tcon |= request;
        } else {
            tcon = (p3 & pin) ? (tcon & ~request) : (tcon | request);
        }
        last = p3 & pin;
    }
    uint8_t *const d_;
};

// ---- the ticks' counting, compiled in place with the core's run loop ----

namespace simdevice {

// Modes 0 and 1: TL (its low five bits in mode 0, where the whole sum is
// kept) carries into TH; true when TH wraps to 0.
[[gnu::always_inline]] inline bool CountIntoHigh(uint8_t &tl, uint8_t &th, unsigned inc, bool mode0)
{
    const unsigned sum = (mode0 ? (tl & 0x1Fu) : tl) + inc;
    tl = static_cast<uint8_t>(sum);
    return sum > (mode0 ? 0x1Fu : 0xFFu) && ++th == 0;
}

// Mode 2 after counting inc on tl with the reload value: the counter where
// it lands (the counts beyond an overflow go on from the reload value) and
// the number of overflows, more than one when inc runs past a short reload
// period (TH of FFh overflows at every count).
[[gnu::always_inline]] inline unsigned CountReload(uint8_t &tl, uint8_t reload, unsigned inc)
{
    const unsigned sum = tl + inc;
    if (sum <= 0xFF) {
        tl = static_cast<uint8_t>(sum);
        return 0;
    }
    const unsigned period = 0x100u - reload;
    const unsigned beyond = sum - 0x100u;
    tl = static_cast<uint8_t>(reload + beyond % period);
    return 1 + beyond / period;
}

} // namespace simdevice

[[gnu::always_inline]] inline void TTimers::Timer0(uint8_t &tcon, uint8_t cycles)
{
    using namespace sfr;
    uint8_t *const d = d_;
    const uint8_t tmod = d[TMOD];
    const uint8_t p3 = d[P3];
    if (!(tcon & 0x10) || ((tmod & 0x08) && !(p3 & 0x04)))
        return;
    unsigned inc = cycles;
    if (tmod & 0x04) {
        inc = (!(p3 & 0x10) && T0PinLast) ? 1 : 0;
        T0PinLast = p3 & 0x10;
    }
    switch (tmod & 0x03) {
    case 0:
    case 1:
        if (simdevice::CountIntoHigh(d[TL0], d[TH0], inc, !(tmod & 0x01)))
            tcon |= 0x20;
        break;
    case 2:
        if (simdevice::CountReload(d[TL0], d[TH0], inc))
            tcon |= 0x20;
        break;
    default: {
        const unsigned tl = d[TL0] + inc;
        d[TL0] = static_cast<uint8_t>(tl);
        if (tl > 0xFF)
            tcon |= 0x20;
        break;
    }
    }
}

[[gnu::always_inline]] inline void TTimers::Timer1(uint8_t &tcon, uint8_t cycles)
{
    using namespace sfr;
    uint8_t *const d = d_;
    const uint8_t tmod = d[TMOD];
    const uint8_t p3 = d[P3];
    if (!(tcon & 0x40))
        return;
    const bool t0Mode3 = (tmod & 0x03) == 0x03;
    if (t0Mode3) {
        const unsigned th = d[TH0] + cycles;
        d[TH0] = static_cast<uint8_t>(th);
        if (th > 0xFF)
            tcon |= 0x80;
    }
    if ((tmod & 0x80) && !(p3 & 0x08))
        return;
    unsigned inc = cycles;
    if (tmod & 0x40) {
        inc = (!(p3 & 0x20) && T1PinLast) ? 1 : 0;
        T1PinLast = p3 & 0x20;
    }
    unsigned overflows = 0;
    switch ((tmod >> 4) & 0x03) {
    case 0:
    case 1:
        overflows = simdevice::CountIntoHigh(d[TL1], d[TH1], inc, !(tmod & 0x10)) ? 1 : 0;
        break;
    case 2:
        overflows = simdevice::CountReload(d[TL1], d[TH1], inc);
        break;
    default: // mode 3: timer 1 holds its count
        break;
    }
    if (!overflows)
        return;
    if (!t0Mode3)
        tcon |= 0x80;
    serial_.TimerOverflows(overflows);
}

[[gnu::always_inline]] inline uint16_t TInterruptControl::Accept()
{
    using namespace sfr;
    // Interrupt sources in the order of acceptance, their vectors and the
    // TCON request flag cleared on entry (none for the serial port).
    static constexpr uint16_t Vectors[5] = {0x0003, 0x000B, 0x0013, 0x001B, 0x0023};
    static constexpr uint8_t ClearOnEntry[5] = {0x02, 0x20, 0x08, 0x80, 0x00};
    uint8_t *const d = d_;
    // A hold lasts for the one acceptance after the instruction that set
    // it (while EA is clear none is made, and setting EA holds anew).
    const uint8_t hold = Hold;
    Hold = 0;
    const uint8_t ie = d[IE];
    if (!(ie & 0x80) || !(ie & 0x1F) || HighInService)
        return 0;
    const uint8_t ip = d[IP];
    uint8_t mask = ie & 0x1F;
    if (LowInService)
        mask &= ip;
    const uint8_t tcon = d[TCON];
    const uint8_t pending = static_cast<uint8_t>(((tcon >> 1) & 0x01) | ((tcon >> 4) & 0x02) |
                                                 ((tcon >> 1) & 0x04) | ((tcon >> 4) & 0x08) |
                                                 ((d[SCON] & 0x03) ? 0x10 : 0));
    const uint8_t requests = pending & mask;
    if (!requests || hold)
        return 0;
    const uint8_t high = requests & ip;
    const unsigned source = static_cast<unsigned>(std::countr_zero(high ? high : requests));
    d[TCON] = tcon & ~ClearOnEntry[source];
    if (high)
        HighInService = 1;
    else
        LowInService = 1;
    return Vectors[source];
}

} // namespace orlo
