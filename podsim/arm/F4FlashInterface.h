#pragma once
// The flash interface of the STM32F4 devices at 40023C00h, as their
// reference manual gives it: FLASH_ACR (latency and caches), KEYR and
// OPTKEYR (the unlock sequences), SR (EOP, OPERR, WRPERR, PGAERR, PGPERR,
// PGSERR, BSY), CR (PG, SER, MER, SNB, PSIZE, STRT, EOPIE, ERRIE, LOCK) and
// OPTCR (the option bytes, with OPTLOCK and OPTSTRT). CR comes out of
// reset locked (80000000h) and OPTCR with the option bytes and OPTLOCK
// (0FFFAAEDh as delivered). The core's stores into flash program it while
// CR.PG is set; an erase runs on STRT. An operation keeps BSY set for a
// few status reads, so that a program's wait loop runs as on the chip.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orlo::podsim {

class TF4FlashInterface {
public:
    static constexpr uint32_t Base = 0x40023C00, Span = 0x400;
    enum : uint32_t { Acr = 0x00, Keyr = 0x04, Optkeyr = 0x08, Sr = 0x0C, Cr = 0x10, Optcr = 0x14 };
    static constexpr uint32_t Key1 = 0x45670123, Key2 = 0xCDEF89AB, OptKey1 = 0x08192A3B, OptKey2 = 0x4C5D6E7F;
    enum : uint32_t {
        SrEop = 1u << 0, SrOperr = 1u << 1, SrWrperr = 1u << 4, SrPgaerr = 1u << 5, SrPgperr = 1u << 6,
        SrPgserr = 1u << 7, SrBsy = 1u << 16,
    };
    enum : uint32_t {
        CrPg = 1u << 0, CrSer = 1u << 1, CrMer = 1u << 2, CrSnbShift = 3, CrSnb = 0xFu << 3, CrPsizeShift = 8,
        CrPsize = 3u << 8, CrStrt = 1u << 16, CrEopie = 1u << 24, CrErrie = 1u << 25, CrLock = 1u << 31,
    };
    enum : uint32_t { OptcrLock = 1u << 0, OptcrStrt = 1u << 1 };
    static constexpr uint32_t CrReset = CrLock, OptionBytesDelivered = 0x0FFFAAEC;

    // flash: the array the core fetches from; base: its bus address.
    TF4FlashInterface(std::vector<uint8_t> &flash, uint32_t base) : flash_(flash), base_(base) {}

    // Register access at an offset from Base (word registers). A write
    // the bus answers with an error (a wrong key in the unlock sequence)
    // gives false.
    uint32_t Read(uint32_t offset);
    bool Write(uint32_t offset, uint32_t value);
    // The core's store of size bytes into flash at a bus address: programs
    // the flash while CR.PG is set and the store fits PSIZE and one 128-bit
    // row of an unprotected sector; otherwise it sets the error flag and
    // leaves the flash as it was. True when the flash changed.
    bool ProgramWrite(uint32_t address, int size, uint64_t value);
    // The interface is set up to program (CR unlocked with PG).
    bool Programming() const { return !(cr_ & CrLock) && (cr_ & CrPg); }
    // A reset: CR locked, SR clear, OPTCR from the option bytes (which a
    // reset keeps).
    void Reset();

    // The sectors of the array: the first byte's offset and the size of
    // sector n (the four 16 KB sectors, one of 64 KB, then 128 KB ones);
    // false past the array.
    bool Sector(uint32_t n, uint32_t &offset, uint32_t &size) const;
    uint32_t Sectors() const;

    // Set whenever the array changed (the core's translated code must be
    // dropped); the chip clears it.
    bool Changed = false;
    // How many status reads an operation stays busy.
    int BusyReads = 2;
    // What the program asked that the interface cannot do (a line each).
    std::function<void(const std::string &)> Complain;

private:
    bool Protected(uint32_t sector) const { return !(options_ >> (16 + sector) & 1); }
    // An operation ended: busy for a few reads, then EOP (with EOPIE).
    void Started();
    void Failed(uint32_t flag);
    void Erase();
    std::vector<uint8_t> &flash_;
    uint32_t base_;
    uint32_t acr_ = 0, sr_ = 0, cr_ = CrReset, optcr_ = OptionBytesDelivered | OptcrLock;
    uint32_t options_ = OptionBytesDelivered;
    int keyStage_ = 0, optKeyStage_ = 0;
    // A wrong key sequence keeps CR locked until the next reset.
    bool lockedForGood_ = false;
    int busy_ = 0;
};

} // namespace orlo::podsim
