#include "podsim/arm/Peripherals.h"

#include <utility>

namespace orlo::podsim {

namespace {

constexpr uint32_t RccF1 = 0x40021000, RccF4 = 0x40023800;
constexpr uint32_t GpioF1 = 0x40010800, GpioF4 = 0x40020000, GpioStride = 0x400;
constexpr uint32_t UsartTxReady = 0xC0; // TXE and TC
// The unique ID the simulated devices report (96 bits).
constexpr uint32_t UniqueId[3] = {0x0036FF31, 0x4D4C3130, 0x20374B46};

struct TUsart {
    uint32_t Base;
    const char *Name;
};
const TUsart UsartsF1[] = {{0x40013800, "USART1"}, {0x40004400, "USART2"}, {0x40004800, "USART3"},
                           {0x40004C00, "UART4"},  {0x40005000, "UART5"}};
const TUsart UsartsF4[] = {{0x40011000, "USART1"}, {0x40004400, "USART2"}, {0x40004800, "USART3"},
                           {0x40004C00, "UART4"},  {0x40005000, "UART5"},  {0x40011400, "USART6"}};

} // namespace

TArmPeripherals::TArmPeripherals(TArmFamily family, uint32_t flashSize)
    : family_(family), flashSize_(flashSize), rcc_(family == TArmFamily::F1 ? RccF1 : RccF4), idPage_(0x1000, 0xFF)
{
    // Flash size in KB and the unique ID, where the device keeps them.
    uint32_t sizeAt = family == TArmFamily::F1 ? 0x7E0 : 0xA22, idAt = family == TArmFamily::F1 ? 0x7E8 : 0xA10;
    uint32_t kb = flashSize / 1024;
    idPage_[sizeAt] = uint8_t(kb);
    idPage_[sizeAt + 1] = uint8_t(kb >> 8);
    for (int w = 0; w < 3; ++w)
        for (int b = 0; b < 4; ++b)
            idPage_[idAt + 4 * w + b] = uint8_t(UniqueId[w] >> (8 * b));
    Reset();
}

uint32_t TArmPeripherals::IdPageBase() const { return family_ == TArmFamily::F1 ? 0x1FFFF000 : 0x1FFF7000; }

uint32_t TArmPeripherals::DeviceIdcode() const
{
    // Revision and device: a medium or high density F1, an F40x/F41x.
    if (family_ == TArmFamily::F1)
        return 0x20036410;
    return flashSize_ == 0x80000 ? 0x10006431 : 0x10076413;
}

void TArmPeripherals::Reset()
{
    words_.clear();
    words_[rcc_] = 0x83; // the internal oscillator on and ready
    if (family_ == TArmFamily::F1) {
        words_[rcc_ + 0x14] = 0x14;       // AHBENR: SRAM and flash interface clocks
        words_[rcc_ + 0x24] = 0x0C000000; // CSR: power-on and pin reset flags
        for (uint32_t p = 0; p < 7; ++p) {
            words_[GpioF1 + p * GpioStride] = 0x44444444; // floating inputs
            words_[GpioF1 + p * GpioStride + 4] = 0x44444444;
        }
        for (const TUsart &u : UsartsF1)
            words_[u.Base] = UsartTxReady;
    } else {
        static const std::pair<uint32_t, uint32_t> rcc[] = {
            {0x04, 0x24003010}, // PLLCFGR
            {0x30, 0x00100000}, // AHB1ENR: the core-coupled RAM's clock
            {0x50, 0x7E6791FF}, // AHB1LPENR, AHB2LPENR, AHB3LPENR: clocks kept in sleep mode
            {0x54, 0x000000F1},
            {0x58, 0x00000001},
            {0x60, 0x36FEC9FF}, // APB1LPENR, APB2LPENR
            {0x64, 0x00075F33},
            {0x74, 0x0E000000}, // CSR: power-on, pin and brown-out reset flags
            {0x84, 0x20003000}, // PLLI2SCFGR
        };
        for (auto [offset, value] : rcc)
            words_[rcc_ + offset] = value;
        // The debug pins of ports A and B: their modes, speeds and pulls.
        words_[GpioF4] = 0xA8000000;
        words_[GpioF4 + 0x8] = 0x0C000000;
        words_[GpioF4 + 0xC] = 0x64000000;
        words_[GpioF4 + GpioStride] = 0x280;
        words_[GpioF4 + GpioStride + 0x8] = 0xC0;
        words_[GpioF4 + GpioStride + 0xC] = 0x100;
        for (const TUsart &u : UsartsF4)
            words_[u.Base] = UsartTxReady;
    }
}

const char *TArmPeripherals::UsartAt(uint32_t base) const
{
    if (family_ == TArmFamily::F1) {
        for (const TUsart &u : UsartsF1)
            if (u.Base == base)
                return u.Name;
    } else {
        for (const TUsart &u : UsartsF4)
            if (u.Base == base)
                return u.Name;
    }
    return nullptr;
}

bool TArmPeripherals::IsGpio(uint32_t address, uint32_t &port) const
{
    uint32_t base = family_ == TArmFamily::F1 ? GpioF1 : GpioF4;
    uint32_t ports = family_ == TArmFamily::F1 ? 7 : 9;
    if (address < base || address >= base + ports * GpioStride)
        return false;
    port = base + (address - base) / GpioStride * GpioStride;
    return true;
}

uint32_t TArmPeripherals::Read(uint32_t address, unsigned size)
{
    uint32_t word = WordRead(address & ~3u);
    word >>= 8 * (address & 3);
    return size >= 4 ? word : word & ((1u << (8 * size)) - 1);
}

uint32_t TArmPeripherals::WordRead(uint32_t a)
{
    auto it = words_.find(a);
    uint32_t v = it == words_.end() ? 0 : it->second;
    bool f1 = family_ == TArmFamily::F1;
    if (a == rcc_) {
        // HSI, HSE, PLL (and the F4's PLLI2S): ready as soon as switched on.
        for (int on : {0, 16, 24, 26})
            v = (v & ~(2u << on)) | (v >> on & 1) << (on + 1);
        return v;
    }
    if (a == rcc_ + (f1 ? 4 : 8))
        return (v & ~0xCu) | (v & 3) << 2; // the clock switch status follows the switch
    if (a == rcc_ + (f1 ? 0x20 : 0x70) || a == rcc_ + (f1 ? 0x24 : 0x74))
        return (v & ~2u) | (v & 1) << 1; // LSE and LSI ready
    uint32_t port;
    if (IsGpio(a, port) && a - port == (f1 ? 8u : 0x10u)) {
        auto out = words_.find(port + (f1 ? 0xC : 0x14));
        return out == words_.end() ? 0 : out->second & 0xFFFF; // the pins show the output register
    }
    if (UsartAt(a))
        return v | UsartTxReady;
    return v;
}

void TArmPeripherals::Write(uint32_t address, uint32_t value, unsigned size)
{
    uint32_t shift = 8 * (address & 3);
    uint32_t mask = size >= 4 ? 0xFFFFFFFFu : ((1u << (8 * size)) - 1) << shift;
    WordWrite(address & ~3u, (value << shift) & mask, mask);
}

void TArmPeripherals::WordWrite(uint32_t a, uint32_t v, uint32_t mask)
{
    bool f1 = family_ == TArmFamily::F1;
    uint32_t port;
    if (IsGpio(a, port)) {
        uint32_t odr = port + (f1 ? 0xC : 0x14), offset = a - port;
        if (offset == (f1 ? 0x10u : 0x18u)) { // BSRR: set the low half, reset the high half
            words_[odr] = (words_[odr] | (v & 0xFFFF)) & ~(v >> 16);
            return;
        }
        if (f1 && offset == 0x14) { // BRR
            words_[odr] &= ~(v & 0xFFFF);
            return;
        }
        if (offset == (f1 ? 8u : 0x10u))
            return; // the input register is read-only
    }
    if (const char *usart = UsartAt(a - 4)) {
        if (Transmit)
            Transmit(usart, uint8_t(v));
        return;
    }
    uint32_t &w = words_[a];
    w = (w & ~mask) | (v & mask);
}

} // namespace orlo::podsim
