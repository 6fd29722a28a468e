#pragma once
// The peripherals of the simulated Cortex-M devices, as far as start-up
// code and simple programs need them: the clock controller (its ready bits
// follow the clocks switched on, the system clock status follows the
// switch), GPIO ports that read back what was written (the pins follow the
// output register), USARTs whose transmitter is always ready (each byte
// written goes to the Transmit callback), and the unique device ID and
// flash size words. Every other address of the peripheral buses reads 0
// until written and keeps what is written. The owner serialises every call.
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace orlo::podsim {

enum class TArmFamily { F1, F4 };

class TArmPeripherals {
public:
    // The buses the model answers for: APB1, APB2 and AHB1 of both
    // families; AHB2 of the F4 devices.
    static constexpr uint32_t BusBase = 0x40000000, BusSpan = 0x80000;
    static constexpr uint32_t Ahb2Base = 0x50000000, Ahb2Span = 0x70000;

    TArmPeripherals(TArmFamily family, uint32_t flashSize);
    void Reset();
    // Word, halfword or byte access at a bus address (value in the low bits).
    uint32_t Read(uint32_t address, unsigned size);
    void Write(uint32_t address, uint32_t value, unsigned size);
    // The read-only system memory page with the unique ID and the flash
    // size: its bus address and contents (4 KB).
    uint32_t IdPageBase() const;
    const std::vector<uint8_t> &IdPage() const { return idPage_; }
    // The value of DBGMCU_IDCODE for the device.
    uint32_t DeviceIdcode() const;
    // A byte the program sent through a USART, with the USART's name.
    std::function<void(const std::string &usart, uint8_t byte)> Transmit;

private:
    uint32_t WordRead(uint32_t address);
    void WordWrite(uint32_t address, uint32_t value, uint32_t mask);
    // The name of the USART whose data register is at the address, or null.
    const char *UsartAt(uint32_t base) const;
    bool IsGpio(uint32_t address, uint32_t &port) const;
    TArmFamily family_;
    uint32_t flashSize_;
    uint32_t rcc_;
    std::unordered_map<uint32_t, uint32_t> words_;
    std::vector<uint8_t> idPage_;
};

} // namespace orlo::podsim
