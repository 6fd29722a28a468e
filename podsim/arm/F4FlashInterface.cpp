/*
 * Models the F4 flash interface's registers over a flash array owned by the caller, so erases and
 * programming change the bytes the core fetches. Register writes go through Write, which runs the
 * unlock sequences and starts an erase on STRT; the core's stores into flash go through
 * ProgramWrite. Both paths end in Started, which keeps BSY visible for a few status reads. The
 * countdown runs only in Read of SR, which then clears STRT and raises EOP. Errors go through
 * Failed, and sector write protection comes from the nWRP bits 16 and up of options_, where a
 * clear bit means protected.
 */
#include "podsim/arm/F4FlashInterface.h"

#include "podsim/arm/FlashController.h"

#include <algorithm>

namespace orlo::podsim {

// options_ is left alone, so programmed option bytes survive and OPTCR is rebuilt from them,
// locked. Only this clears lockedForGood_.
void TF4FlashInterface::Reset()
{
    acr_ = sr_ = 0;
    cr_ = CrReset;
    optcr_ = options_ | OptcrLock;
    keyStage_ = optKeyStage_ = 0;
    lockedForGood_ = false;
    busy_ = 0;
}

// Counts up until Sector refuses. With a 512 KB array, sectors 0-7 fit and sector 8 would start at
// 80000h, so the result is 8.
uint32_t TF4FlashInterface::Sectors() const
{
    uint32_t n = 0, offset = 0, size = 0;
    while (Sector(n, offset, size))
        ++n;
    return n;
}

// Sectors 0-3 end at 10000h and sector 4 at 20000h, so sector n >= 5 starts at 20000h * (n - 4):
// sector 5 at 20000h, sector 11 at E0000h, ending at 1 MB. Twelve is the cap whatever the array
// size.
bool TF4FlashInterface::Sector(uint32_t n, uint32_t &offset, uint32_t &size) const
{
    if (n < 4) {
        offset = n * 0x4000;
        size = 0x4000;
    } else if (n == 4) {
        offset = 0x10000;
        size = 0x10000;
    } else {
        offset = 0x20000 * (n - 4);
        size = 0x20000;
    }
    return n < 12 && offset + size <= flash_.size();
}

uint32_t TF4FlashInterface::Read(uint32_t offset)
{
    switch (offset) {
    case Acr: return acr_;
    // The value is taken before the countdown, so the read that ends the operation still shows
    // BSY. With BusyReads 2, reads one and two show BSY, the second sets EOP (with EOPIE), and the
    // third shows EOP without BSY.
    case Sr: {
        const uint32_t s = sr_ | (busy_ > 0 ? uint32_t(SrBsy) : 0u);
        if (busy_ > 0 && --busy_ == 0) {
            cr_ &= ~CrStrt;
            if (cr_ & CrEopie)
                sr_ |= SrEop;
        }
        return s;
    }
    case Cr: return cr_;
    case Optcr: return optcr_;
    default: return 0; // KEYR and OPTKEYR are write-only
    }
}

// The floor of 1 keeps at least one busy read even when BusyReads is set to 0 or below.
void TF4FlashInterface::Started() { busy_ = std::max(BusyReads, 1); }

// No busy time follows a failure, so a wait loop on BSY ends at once and must check the error
// flags.
void TF4FlashInterface::Failed(uint32_t flag)
{
    sr_ |= flag;
    if (cr_ & CrErrie)
        sr_ |= SrOperr;
}

bool TF4FlashInterface::Write(uint32_t offset, uint32_t value)
{
    switch (offset) {
    case Acr:
        acr_ = value & 0x1F07; // LATENCY, PRFTEN, ICEN, DCEN, ICRST, DCRST
        return true;
    case Keyr:
        // Key writes while CR is already unlocked are ignored. After a wrong sequence, later key
        // writes are also ignored without a bus error, so only the first wrong write gives false.
        if (!(cr_ & CrLock) || lockedForGood_)
            return true;
        if (keyStage_ == 0 && value == Key1) {
            keyStage_ = 1;
        } else if (keyStage_ == 1 && value == Key2) {
            keyStage_ = 0;
            cr_ &= ~CrLock;
        } else {
            // A wrong sequence: the bus answers with an error, and CR stays
            // locked until the next reset.
            keyStage_ = 0;
            lockedForGood_ = true;
            if (Complain)
                Complain("flash interface: wrong FLASH_KEYR sequence; a bus error, FLASH_CR stays locked until the "
                         "next reset");
            return false;
        }
        return true;
    // Unlike KEYR, a wrong option key only restarts the sequence: no bus error and no lasting
    // lock.
    case Optkeyr:
        if (!(optcr_ & OptcrLock))
            return true;
        if (optKeyStage_ == 0 && value == OptKey1) {
            optKeyStage_ = 1;
        } else if (optKeyStage_ == 1 && value == OptKey2) {
            optKeyStage_ = 0;
            optcr_ &= ~OptcrLock;
        } else {
            optKeyStage_ = 0;
        }
        return true;
    case Sr:
        // The flags clear when written with 1; BSY is read-only.
        sr_ &= ~(value & (SrEop | SrOperr | SrWrperr | SrPgaerr | SrPgperr | SrPgserr));
        return true;
    case Cr: {
        if (cr_ & CrLock)
            return true; // locked: CR takes no write
        const uint32_t start = value & CrStrt;
        // The written STRT bit is never stored; cr_ keeps its own STRT, which only Erase sets and
        // a status read clears. A write that sets LOCK takes effect before its STRT is looked at.
        cr_ = (value & (CrPg | CrSer | CrMer | CrSnb | CrPsize | CrEopie | CrErrie | CrLock)) | (cr_ & CrStrt);
        if (cr_ & CrLock)
            return true;
        // A STRT written while an operation is still busy starts nothing.
        if (start && busy_ == 0)
            Erase();
        return true;
    }
    case Optcr:
        if (optcr_ & OptcrLock)
            return true;
        // Bit 0 is kept from the value, so writing OPTLOCK locks OPTCR again.
        optcr_ = value & 0x0FFFFFEF;
        if (value & OptcrStrt) {
            // The option bytes are programmed: they hold until changed
            // again, across resets.
            options_ = optcr_ & ~(OptcrLock | OptcrStrt);
            optcr_ &= ~OptcrStrt;
            Started();
        }
        return true;
    default: return true;
    }
}

// Reads MER, SER and SNB from the CR just written. On success it marks the array changed and sets
// STRT and BSY; protection or a bad sector leaves the array untouched.
void TF4FlashInterface::Erase()
{
    if (cr_ & CrMer) {
        // Every sector is checked before any byte is erased, so one protected sector stops the
        // whole mass erase with WRPERR.
        for (uint32_t n = 0; n < Sectors(); ++n)
            if (Protected(n))
                return Failed(SrWrperr);
        std::fill(flash_.begin(), flash_.end(), 0xFF);
    } else if (cr_ & CrSer) {
        // SNB sits in bits 3-6: CR = 2Ah (SER and SNB 5) gives sector 5.
        const uint32_t n = (cr_ & CrSnb) >> CrSnbShift;
        uint32_t offset = 0, size = 0;
        if (!Sector(n, offset, size)) {
            // A sector number past the device sets no error flag and starts no busy time; only
            // Complain hears of it.
            if (Complain)
                Complain("flash interface: sector " + std::to_string(n) + " (FLASH_CR.SNB) is not one of the device");
            return;
        }
        if (Protected(n))
            return Failed(SrWrperr);
        std::fill(flash_.begin() + offset, flash_.begin() + offset + size, 0xFF);
    } else {
        return; // STRT without an erase chosen starts nothing
    }
    Changed = true;
    cr_ |= CrStrt;
    Started();
}

bool TF4FlashInterface::ProgramWrite(uint32_t address, int size, uint64_t value)
{
    // Addresses outside the array, or a size outside 1-8, return false without touching SR.
    if (address < base_ || size <= 0 || size > 8 || address - base_ + uint32_t(size) > flash_.size())
        return false;
    const uint32_t at = address - base_;
    // A store while the interface is not set up to program.
    if ((cr_ & CrLock) || !(cr_ & CrPg)) {
        Failed(SrPgserr);
        return false;
    }
    // The access must be as wide as PSIZE says, within one 128-bit row, in
    // a sector not write-protected.
    if (uint32_t(size) != 1u << ((cr_ & CrPsize) >> CrPsizeShift)) {
        Failed(SrPgperr);
        return false;
    }
    // Example: offset 1Eh with 4 bytes gives 0Eh + 4 = 18 > 16, crossing a 16-byte row, so PGAERR.
    if ((at & 15) + uint32_t(size) > 16) {
        Failed(SrPgaerr);
        return false;
    }
    // Finds the sector holding the offset. Bytes past the last whole sector belong to none and are
    // not checked.
    for (uint32_t n = 0, offset = 0, bytes = 0; Sector(n, offset, bytes); ++n)
        if (at >= offset && at < offset + bytes && Protected(n)) {
            Failed(SrWrperr);
            return false;
        }
    // A false result means either a refused store or a store that cleared no bit (such as writing
    // FFh). Busy time starts in both successful cases.
    const bool changed = ProgramFlashBytes(flash_, at, size, value);
    Changed |= changed;
    Started();
    return changed;
}

} // namespace orlo::podsim
