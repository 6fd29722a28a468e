// The simulated target's flash controller on its own: the unlock sequence,
// program mode, erase of a sector and of the chip, the lock, and the error
// bit for everything it refuses.
#include "podsim/arm/FlashController.h"

#include <gtest/gtest.h>

using orlo::podsim::TFlashController;

namespace {

// The address at which the controller maps the start of the flash vector. ProgramWrite takes
// addresses from here, and offset = address - Base.
constexpr uint32_t Base = 0x08000000;
// These are register offsets passed to Write and Read, not flash addresses.
constexpr uint32_t Key = 4, Cmd = 8, Addr = 12, Status = 16;

struct Controller : ::testing::Test {
    // 4 KB of flash starting all 0xFF, the erased state. Its 1 KB sectors give four of them.
    std::vector<uint8_t> flash = std::vector<uint8_t>(0x1000, 0xFF);
    TFlashController c{flash, Base};
    void Unlock()
    {
        c.Write(Key, TFlashController::Key1);
        c.Write(Key, TFlashController::Key2);
    }
    // Reads the status up to 11 times while the busy bit stays set. It returns the last value,
    // which may still be busy.
    uint32_t Settled()
    {
        uint32_t s = c.Read(Status);
        for (int i = 0; i < 10 && (s & TFlashController::StatusBusy); ++i)
            s = c.Read(Status);
        return s;
    }
};

} // namespace

TEST_F(Controller, StoresAreRefusedUntilTheUnlockSequence)
{
    struct TCase {
        const char *Name;
        std::vector<uint32_t> Keys;
        bool Unlocked;
    };
    const TCase cases[] = {
        {"no key", {}, false},
        {"the second key alone", {TFlashController::Key2}, false},
        {"the keys swapped", {TFlashController::Key2, TFlashController::Key1}, false},
        {"a wrong key between", {TFlashController::Key1, 0, TFlashController::Key2}, false},
        {"the sequence", {TFlashController::Key1, TFlashController::Key2}, true},
    };
    for (const TCase &k : cases) {
        SCOPED_TRACE(k.Name);
        // Resetting and refilling gives each case a locked controller and erased flash, whatever
        // the case before did.
        c.Reset();
        std::fill(flash.begin(), flash.end(), 0xFF);
        for (uint32_t v : k.Keys)
            c.Write(Key, v);
        c.Write(Cmd, TFlashController::CmdProgram);
        // A 4-byte store is little-endian, so flash[8] receives 0x78 when it is accepted.
        c.ProgramWrite(Base + 8, 4, 0x12345678);
        EXPECT_EQ(c.Locked(), !k.Unlocked);
        EXPECT_EQ(flash[8], k.Unlocked ? 0x78 : 0xFF);
        EXPECT_EQ(bool(c.Read(Status) & TFlashController::StatusError), !k.Unlocked);
    }
}

TEST_F(Controller, ProgrammingOnlyClearsBitsAndNeedsProgramMode)
{
    Unlock();
    c.ProgramWrite(Base, 2, 0x0000); // no command yet
    EXPECT_EQ(flash[0], 0xFF);
    // A store outside program mode is refused and raises the error bit.
    EXPECT_TRUE(c.Read(Status) & TFlashController::StatusError);
    c.Write(Cmd, TFlashController::CmdProgram);
    // The program command clears the earlier error bit.
    EXPECT_FALSE(c.Read(Status) & TFlashController::StatusError);
    c.ProgramWrite(Base, 1, 0x0F);
    // Programming only clears bits: 0xFF & 0x0F = 0x0F, then 0x0F & 0xF1 = 0x01.
    c.ProgramWrite(Base, 1, 0xF1);
    EXPECT_EQ(flash[0], 0x01);
    c.ProgramWrite(Base + 0xFFE, 4, 0); // runs past the array
    // 0xFFE + 4 passes 0x1000, so the whole store is refused, including its two in-range bytes.
    EXPECT_EQ(flash[0xFFE], 0xFF);
    EXPECT_TRUE(c.Read(Status) & TFlashController::StatusError);
}

TEST_F(Controller, EraseOfASectorAndOfTheChipThenLock)
{
    std::fill(flash.begin(), flash.end(), 0);
    Unlock();
    // 0x456 lies in the sector 0x400..0x7FF, so only those 1 KB are erased and the neighbours keep
    // their zeros.
    c.Write(Addr, Base + 0x456);
    c.Write(Cmd, TFlashController::CmdEraseSector);
    // The erase reports busy on the first status read and finishes over later reads.
    EXPECT_TRUE(c.Read(Status) & TFlashController::StatusBusy);
    EXPECT_EQ(Settled(), 0u);
    EXPECT_EQ(flash[0x3FF], 0x00);
    EXPECT_EQ(flash[0x400], 0xFF);
    EXPECT_EQ(flash[0x7FF], 0xFF);
    EXPECT_EQ(flash[0x800], 0x00);
    c.Write(Addr, Base + 0x1000); // beyond the array
    c.Write(Cmd, TFlashController::CmdEraseSector);
    EXPECT_TRUE(Settled() & TFlashController::StatusError);
    c.Write(Cmd, TFlashController::CmdLock);
    // After the lock, chip erase is refused and flash[0] keeps its zero.
    c.Write(Cmd, TFlashController::CmdEraseChip);
    EXPECT_EQ(flash[0], 0x00);
    Unlock();
    c.Write(Cmd, TFlashController::CmdEraseChip);
    EXPECT_EQ(Settled(), 0u);
    // All 0x1000 bytes must be 0xFF after the chip erase.
    EXPECT_EQ(std::count(flash.begin(), flash.end(), 0xFF), 0x1000);
}
