/*
 * Models a simple flash controller and the shared bit-clearing rule for programming flash cells. A
 * KEY sequence unlocks the controller, and a CMD write picks program mode or runs an erase at once
 * over the bytes the core fetches. Only the erase sets a busy countdown, which STATUS reads
 * consume. While CMD holds the program command, the core's stores arrive through ProgramWrite and
 * can only clear bits. Every refused operation sets the sticky error bit, which a later good
 * unlock or command clears, as does a write of 1 to STATUS.
 */
#include "podsim/arm/FlashController.h"

#include <algorithm>

namespace orlo::podsim {

// Each byte is ANDed with its slice of value: a byte F0h programmed with 0Fh becomes 00h, while
// 00h programmed with FFh stays 00h and counts as unchanged. No bounds check; callers check the
// range first.
bool ProgramFlashBytes(std::vector<uint8_t> &flash, uint32_t offset, int size, uint64_t value)
{
    bool changed = false;
    for (int i = 0; i < size; ++i) {
        uint8_t &b = flash[offset + uint32_t(i)];
        const uint8_t now = b & uint8_t(value >> (8 * i));
        changed |= now != b;
        b = now;
    }
    return changed;
}

void TFlashController::Reset()
{
    locked_ = true;
    keyStage_ = 0;
    cmd_ = addr_ = status_ = 0;
    busy_ = 0;
}

bool TFlashController::InArray(uint32_t address, uint32_t size) const
{
    // Checks size against the array first so the subtraction cannot wrap. With a 10000h-byte
    // array, base + FFFCh passes for 4 bytes and fails for 8.
    return address >= base_ && size <= flash_.size() && address - base_ <= flash_.size() - size;
}

uint32_t TFlashController::Read(uint32_t offset)
{
    // Dividing by 4 maps any byte of a word to that word's register.
    switch (offset / 4) {
    case 1:
        return 0;
    case 2:
        return cmd_;
    case 3:
        return addr_;
    case 4: {
        uint32_t s = status_ | (busy_ > 0 ? uint32_t(StatusBusy) : 0u);
        if (busy_ > 0)
            --busy_;
        return s;
    }
    default:
        return 0;
    }
}

void TFlashController::Write(uint32_t offset, uint32_t value)
{
    switch (offset / 4) {
    // Once unlocked, key writes are ignored. A wrong value restarts the sequence and sets the
    // error bit, but a later correct sequence still unlocks.
    case 1: // KEY
        if (!locked_)
            return;
        if (keyStage_ == 0 && value == Key1) {
            keyStage_ = 1;
        } else if (keyStage_ == 1 && value == Key2) {
            locked_ = false;
            keyStage_ = 0;
            status_ &= ~StatusError;
        } else {
            keyStage_ = 0;
            status_ |= StatusError;
        }
        return;
    case 2: // CMD
        // The lock command is taken even while locked, and it clears CMD, which ends program mode.
        if (value == CmdLock) {
            locked_ = true;
            cmd_ = 0;
            return;
        }
        if (locked_) {
            status_ |= StatusError;
            return;
        }
        status_ &= ~StatusError;
        cmd_ = value;
        if (value == CmdEraseChip) {
            std::fill(flash_.begin(), flash_.end(), 0xFF);
            Changed = true;
            busy_ = BusyReads;
        } else if (value == CmdEraseSector) {
            if (!InArray(addr_, 1)) {
                status_ |= StatusError;
                return;
            }
            // Rounds down to the 1 KB sector and clips the last one at the array end: ADDR = base
            // + 1234h erases offsets 1000h to 13FFh.
            uint32_t start = (addr_ - base_) / SectorSize * SectorSize;
            uint32_t end = std::min<uint32_t>(start + SectorSize, uint32_t(flash_.size()));
            std::fill(flash_.begin() + start, flash_.begin() + end, 0xFF);
            Changed = true;
            busy_ = BusyReads;
        } else if (value != CmdProgram) {
            status_ |= StatusError;
        }
        return;
    case 3: // ADDR
        addr_ = value;
        return;
    case 4: // STATUS: writing 1 to the error bit clears it
        status_ &= ~(value & StatusError);
        return;
    default:
        return;
    }
}

bool TFlashController::ProgramWrite(uint32_t address, int size, uint64_t value)
{
    if (locked_ || cmd_ != CmdProgram || size <= 0 || size > 8 || !InArray(address, uint32_t(size))) {
        status_ |= StatusError;
        return false;
    }
    const bool changed = ProgramFlashBytes(flash_, address - base_, size, value);
    Changed |= changed;
    return changed;
}

} // namespace orlo::podsim
