#pragma once
// A device on the 8051 core's SFR bus (a timer, the serial port, the
// interrupt control): the core tells it how many machine cycles have
// passed, and the bus hands it the program's reads and writes of the SFRs
// it owns. Its registers live in the core's DATA image, where the views
// and the target model see them; what else it keeps is its own.
#include <cstdint>

namespace orlo {

class ISimDevice {
public:
    virtual ~ISimDevice() = default;
    // cycles machine cycles have passed (an instruction's, or an interrupt
    // entry's).
    virtual void Tick(uint8_t cycles) = 0;
    // The byte the program reads from the device's SFR at address.
    virtual uint8_t ReadSfr(uint8_t address) = 0;
    // The program writes value to the device's SFR at address.
    virtual void WriteSfr(uint8_t address, uint8_t value) = 0;
};

} // namespace orlo
