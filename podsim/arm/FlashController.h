#pragma once
// The flash controller of the simulated Cortex-M target, at 40022000h:
// word 1 KEY (the unlock sequence 45670123h, CDEF89ABh), word 2 CMD (1
// program, 2 erase the sector at ADDR, 4 erase the chip, 80h lock), word 3
// ADDR, word 4 STATUS (bit 0 busy, bit 1 error). The flash array changes
// only through it: a write into flash programs (bits go from 1 to 0) while
// the controller is unlocked and in program mode; every other write sets
// the error bit and leaves the flash as it was.
#include <cstdint>
#include <vector>

namespace orlo::podsim {

// Programs size bytes of value (little-endian) into flash at offset, as a
// flash cell takes them: bits go from 1 to 0 only. True when a byte changed.
bool ProgramFlashBytes(std::vector<uint8_t> &flash, uint32_t offset, int size, uint64_t value);

class TFlashController {
public:
    static constexpr uint32_t Base = 0x40022000, Span = 0x400;
    static constexpr uint32_t Key1 = 0x45670123, Key2 = 0xCDEF89AB;
    static constexpr uint32_t SectorSize = 0x400;
    enum : uint32_t { CmdProgram = 1, CmdEraseSector = 2, CmdEraseChip = 4, CmdLock = 0x80 };
    enum : uint32_t { StatusBusy = 1, StatusError = 2 };

    // flash: the array the core fetches from; base: its bus address.
    TFlashController(std::vector<uint8_t> &flash, uint32_t base) : flash_(flash), base_(base) {}

    // Register access at an offset from Base (word registers).
    uint32_t Read(uint32_t offset);
    void Write(uint32_t offset, uint32_t value);
    // A write of size bytes into the flash array at a bus address (the
    // core's store). Returns true when the flash changed.
    bool ProgramWrite(uint32_t address, int size, uint64_t value);
    // Power-on state: locked, no command, status clear.
    void Reset();

    bool Locked() const { return locked_; }
    // Unlocked in program mode: the core's stores into flash are its.
    bool Programming() const { return !locked_ && cmd_ == CmdProgram; }
    // Set whenever the array changed (the core's translated code must be
    // dropped); the chip clears it.
    bool Changed = false;
    // How many status reads an erase stays busy (so that the algorithms'
    // wait loops are exercised).
    int BusyReads = 2;

private:
    bool InArray(uint32_t address, uint32_t size) const;
    std::vector<uint8_t> &flash_;
    uint32_t base_;
    bool locked_ = true;
    int keyStage_ = 0;
    uint32_t cmd_ = 0, addr_ = 0, status_ = 0;
    int busy_ = 0;
};

} // namespace orlo::podsim
