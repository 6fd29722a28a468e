// The STM32F4 flash interface on its own, against the values of the
// device's reference manual: the reset values, the unlock sequences of
// FLASH_CR and FLASH_OPTCR (a wrong one keeps CR locked until the next
// reset), programming with PG and PSIZE, sector and mass erase with BSY
// and EOP, and the error flags (PGSERR, PGPERR, PGAERR, WRPERR, OPERR).
#include "podsim/arm/F4FlashInterface.h"

#include <gtest/gtest.h>

#include <cstdio>

using orlo::podsim::TF4FlashInterface;

namespace {

constexpr uint32_t Base = 0x08000000;
using F = TF4FlashInterface;

std::string Hex(uint32_t v)
{
    char b[12];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}

struct F4Flash : ::testing::Test {
    // The flash of an STM32F407VG (1 MB: sectors 0-11).
    std::vector<uint8_t> flash = std::vector<uint8_t>(0x100000, 0xFF);
    F f{flash, Base};
    void Unlock()
    {
        f.Write(F::Keyr, F::Key1);
        f.Write(F::Keyr, F::Key2);
    }
    // SR once BSY is clear (and how many reads showed it set).
    uint32_t Settled(int *busyReads = nullptr)
    {
        uint32_t s = f.Read(F::Sr);
        int n = 0;
        for (; n < 10 && (s & F::SrBsy); ++n)
            s = f.Read(F::Sr);
        if (busyReads)
            *busyReads = n;
        return s;
    }
    uint32_t FlashWord(uint32_t offset) const
    {
        return uint32_t(flash[offset]) | flash[offset + 1] << 8 | flash[offset + 2] << 16 |
               uint32_t(flash[offset + 3]) << 24;
    }
};

} // namespace

TEST_F(F4Flash, ResetValuesAndTheUnlockSequences)
{
    EXPECT_EQ(Hex(f.Read(F::Acr)), "00000000");
    EXPECT_EQ(Hex(f.Read(F::Sr)), "00000000");
    EXPECT_EQ(Hex(f.Read(F::Cr)), "80000000");
    EXPECT_EQ(Hex(f.Read(F::Optcr)), "0FFFAAED");
    EXPECT_EQ(f.Sectors(), 12u);
    // Locked, CR takes no write.
    f.Write(F::Cr, F::CrPg);
    EXPECT_EQ(Hex(f.Read(F::Cr)), "80000000");
    Unlock();
    EXPECT_EQ(Hex(f.Read(F::Cr)), "00000000");
    EXPECT_EQ(Hex(f.Read(F::Keyr)), "00000000"); // write-only
    f.Write(F::Cr, F::CrPg | 2u << F::CrPsizeShift);
    EXPECT_EQ(Hex(f.Read(F::Cr)), "00000201");
    f.Write(F::Cr, f.Read(F::Cr) | F::CrLock);
    EXPECT_EQ(Hex(f.Read(F::Cr)), "80000201");
    // A wrong sequence is a bus error and keeps CR locked until the next
    // reset, right keys or not.
    EXPECT_TRUE(f.Write(F::Keyr, F::Key1));
    EXPECT_FALSE(f.Write(F::Keyr, 0x12345678));
    Unlock();
    EXPECT_EQ(f.Read(F::Cr) & F::CrLock, F::CrLock);
    f.Reset();
    EXPECT_EQ(Hex(f.Read(F::Cr)), "80000000");
    Unlock();
    EXPECT_EQ(f.Read(F::Cr) & F::CrLock, 0u);
    // The option bytes: OPTCR takes writes only after its own keys.
    f.Write(F::Optcr, 0x0FFEAAEC);
    EXPECT_EQ(Hex(f.Read(F::Optcr)), "0FFFAAED");
    f.Write(F::Optkeyr, F::OptKey1);
    f.Write(F::Optkeyr, F::OptKey2);
    EXPECT_EQ(Hex(f.Read(F::Optcr)), "0FFFAAEC");
    // ACR: latency and the cache bits.
    f.Write(F::Acr, 0x705);
    EXPECT_EQ(Hex(f.Read(F::Acr)), "00000705");
}

TEST_F(F4Flash, ProgramAndEraseWithBusyAndEndOfOperation)
{
    Unlock();
    // A word programmed with PG and PSIZE x32: BSY, then no EOP (EOPIE clear).
    f.Write(F::Cr, 2u << F::CrPsizeShift | F::CrPg);
    EXPECT_TRUE(f.ProgramWrite(Base + 0xE0000, 4, 0x12345678));
    int busy = 0;
    EXPECT_EQ(Hex(Settled(&busy)), "00000000");
    EXPECT_GE(busy, 1);
    EXPECT_EQ(Hex(FlashWord(0xE0000)), "12345678");
    // Programming clears bits only; with EOPIE the end sets EOP.
    f.Write(F::Cr, 2u << F::CrPsizeShift | F::CrPg | F::CrEopie);
    f.ProgramWrite(Base + 0xE0000, 4, 0xFFFF0000);
    EXPECT_EQ(Hex(Settled()), "00000001");
    EXPECT_EQ(Hex(FlashWord(0xE0000)), "12340000");
    f.Write(F::Sr, F::SrEop);
    EXPECT_EQ(Hex(f.Read(F::Sr)), "00000000");
    // Sector erase of sector 11 (the last 128 KB): STRT reads set while busy.
    flash[0xDFFFF] = 0;
    f.Write(F::Cr, F::CrSer | 11u << F::CrSnbShift | F::CrEopie);
    f.Write(F::Cr, f.Read(F::Cr) | F::CrStrt);
    EXPECT_EQ(f.Read(F::Cr) & F::CrStrt, F::CrStrt);
    EXPECT_EQ(Hex(Settled()), "00000001");
    EXPECT_EQ(f.Read(F::Cr) & F::CrStrt, 0u);
    EXPECT_EQ(Hex(FlashWord(0xE0000)), "FFFFFFFF");
    EXPECT_EQ(flash[0xDFFFF], 0) << "sector 10 was erased too";
    // Sector 1 (16 KB at 4000h) and no more.
    flash[0x3FFF] = flash[0x4000] = flash[0x7FFF] = flash[0x8000] = 0;
    f.Write(F::Cr, F::CrSer | 1u << F::CrSnbShift);
    f.Write(F::Cr, f.Read(F::Cr) | F::CrStrt);
    Settled();
    EXPECT_EQ(flash[0x3FFF], 0);
    EXPECT_EQ(flash[0x4000], 0xFF);
    EXPECT_EQ(flash[0x7FFF], 0xFF);
    EXPECT_EQ(flash[0x8000], 0);
    // Mass erase.
    f.Write(F::Cr, F::CrMer);
    f.Write(F::Cr, F::CrMer | F::CrStrt);
    Settled();
    EXPECT_EQ(std::count(flash.begin(), flash.end(), 0xFF), long(flash.size()));
}

TEST_F(F4Flash, ErrorFlagsForWhatTheInterfaceRefuses)
{
    struct TCase {
        const char *Name;
        uint32_t Cr;
        uint32_t Offset;
        int Size;
        uint32_t Sr;
    } const cases[] = {
        {"a store with PG clear", 2u << F::CrPsizeShift, 0x20000, 4, F::SrPgserr},
        {"a halfword with PSIZE x32", 2u << F::CrPsizeShift | F::CrPg, 0x20000, 2, F::SrPgperr},
        {"a word with PSIZE x8", F::CrPg, 0x20000, 4, F::SrPgperr},
        {"a word across a 128-bit row", 2u << F::CrPsizeShift | F::CrPg, 0x2000E, 4, F::SrPgaerr},
        {"OPERR with ERRIE", 2u << F::CrPsizeShift | F::CrPg | F::CrErrie, 0x2000E, 4, F::SrPgaerr | F::SrOperr},
        {"a word into a protected sector", 2u << F::CrPsizeShift | F::CrPg, 0x4000, 4, F::SrWrperr},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        f.Reset();
        Unlock();
        if (c.Sr & F::SrWrperr) { // sector 1 write-protected through the option bytes
            f.Write(F::Optkeyr, F::OptKey1);
            f.Write(F::Optkeyr, F::OptKey2);
            f.Write(F::Optcr, (F::OptionBytesDelivered & ~(1u << 17)) | F::OptcrStrt);
            Settled();
        }
        f.Write(F::Cr, c.Cr);
        EXPECT_FALSE(f.ProgramWrite(Base + c.Offset, c.Size, 0));
        EXPECT_EQ(Hex(Settled()), Hex(c.Sr));
        EXPECT_EQ(Hex(FlashWord(c.Offset & ~3u)), "FFFFFFFF");
        // The flags clear when written with 1.
        f.Write(F::Sr, c.Sr);
        EXPECT_EQ(Hex(f.Read(F::Sr)), "00000000");
    }
    // The protection holds across a reset and refuses erases as well.
    f.Reset();
    EXPECT_EQ(Hex(f.Read(F::Optcr)), "0FFDAAED");
    Unlock();
    flash[0x4000] = 0;
    for (uint32_t erase : {F::CrSer | 1u << F::CrSnbShift, uint32_t(F::CrMer)}) {
        f.Write(F::Cr, erase | F::CrStrt);
        EXPECT_EQ(Hex(Settled()), Hex(F::SrWrperr));
        f.Write(F::Sr, F::SrWrperr);
        EXPECT_EQ(flash[0x4000], 0);
    }
}
