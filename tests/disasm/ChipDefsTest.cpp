// The shipped chip definition file: generated from the family tables, one
// section per chip, each loading cleanly with the 8051 core in place.
#include "common/TextLines.h"
#include "debuginfo/regdefs/RegisterDefs.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace orlo {
namespace {

// The chips a project can target, named as the chip table names them.
const char *const Chips[] = {
    "IAP12X5A08S2", "IAP12X5A16S2", "IAP12X5A32S2", "IAP12X5A40S2", "IAP12X5A48S2", "IAP12X5A52S2",
    "IAP12X5A56S2", "IAP12X5A60S2", "IAP12X5A62S2", "IAP12X5A08AD", "IAP12X5A16AD", "IAP12X5A32AD",
    "IAP12X5A40AD", "IAP12X5A48AD", "IAP12X5A52AD", "IAP12X5A56AD", "IAP12X5A60AD", "IAP12X5A62AD",
    "IAP15X2K60", "IAP15X2K61", "IAP15X2K63", "IAP15X413", "IAP15X415", "IAP15X105", "IAP15X107",
    "IAP15X205", "IAP15X207", "IAP15X1K29", "IAP15X1K31", "IAP15X4K58", "IAP15X4K60", "IAP15X4K61",
    "IAP15X4K63", "STC8XXK08SX", "STC8XXK16SX", "STC8XXK24SX", "STC8XXK32SX", "STC8XXK40SX",
    "STC8XXK48SX", "STC8XXK56SX", "STC8XXK60SX", "STC8XXK64SX", "STC8C/H/GXK04XX", "STC8C/H/GXK08XX",
    "STC8C/H/GXK10XX", "STC8C/H/GXK12XX", "STC8C/H/GXK16XX", "STC8C/H/GXK17XX", "STC8C/H/GXK32XX",
    "STC8C/H/GXK60XX", "STC8C/H/GXK64XX",
};

TEST(ChipDefinitionFile, IsUpToDateWithTheFamilyTables)
{
    if (!test::HaveProgram("python3"))
        GTEST_SKIP() << "python3 not installed";
    auto r = test::RunProgram("python3", {(test::SourceDir() / "tools/chipdefs/chipdefs.py").string(), "--check",
                                          (test::SourceDir() / "data/CPUSTC1T.INI").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST(ChipDefinitionFile, HasOneSectionPerChipAndNoOther)
{
    std::string text = test::ReadFileText(ShippedChipDefinitionFile());
    std::multiset<std::string> sections;
    for (std::string_view line : SplitLines(text))
        if (!line.empty() && line[0] == '[')
            sections.insert(ChipSectionName(line));
    EXPECT_EQ(sections, std::multiset<std::string>(std::begin(Chips), std::end(Chips)));
}

TEST(ChipDefinitionFile, EverySectionLoadsWithTheCoreRegisters)
{
    const std::map<std::string, uint32_t> core = {
        {"P0", 0x80}, {"SP", 0x81}, {"DPL", 0x82}, {"DPH", 0x83}, {"PCON", 0x87}, {"TCON", 0x88},
        {"TMOD", 0x89}, {"TL0", 0x8A}, {"TL1", 0x8B}, {"TH0", 0x8C}, {"TH1", 0x8D}, {"P1", 0x90},
        {"SCON", 0x98}, {"SBUF", 0x99}, {"P2", 0xA0}, {"IE", 0xA8}, {"P3", 0xB0}, {"IP", 0xB8},
        {"PSW", 0xD0}, {"ACC", 0xE0}, {"B", 0xF0},
    };
    const std::map<std::string, uint32_t> coreBits = {
        {"IT0", 0x88}, {"TF1", 0x8F}, {"RI", 0x98}, {"SM0", 0x9F}, {"EX0", 0xA8}, {"EA", 0xAF},
        {"RXD", 0xB0}, {"RD", 0xB7}, {"PX0", 0xB8}, {"PS", 0xBC}, {"P", 0xD0}, {"OV", 0xD2}, {"CY", 0xD7},
    };
    for (const char *chip : Chips) {
        TRegisterDefState s;
        EXPECT_GT(LoadRegisterDefs(s, chip, ShippedChipDefinitionFile()), 0u) << chip;
        EXPECT_TRUE(s.LoadNotes.empty()) << chip << ": line " << (s.LoadNotes.empty() ? 0 : s.LoadNotes[0].Line);
        std::map<std::string, const TRegisterDef *> byName;
        std::map<uint32_t, std::string> registerAt;
        for (const TRegisterDef &d : s.RegisterDefs) {
            EXPECT_TRUE(byName.emplace(d.Name, &d).second) << chip << ": " << d.Name << " twice";
            EXPECT_NE(d.Control & RegControlSymbol, 0) << chip << ": " << d.Name;
            if (d.Kind == RegKindByte || d.Kind == RegKindWord) {
                EXPECT_GE(d.Value, 0x80u) << chip << ": " << d.Name;
                EXPECT_TRUE(registerAt.emplace(d.Value, d.Name).second)
                    << chip << ": " << d.Name << " shares its address with " << registerAt[d.Value];
                EXPECT_NE(d.Control & RegControlDisplay, 0) << chip << ": " << d.Name;
            }
            if (d.Kind == RegKindSbit) { // named bits sit in bit-addressable registers
                EXPECT_TRUE(registerAt.count(d.Value & 0xF8)) << chip << ": " << d.Name;
            }
        }
        for (const auto &[name, address] : core) {
            ASSERT_TRUE(byName.count(name)) << chip << ": " << name;
            EXPECT_EQ(byName[name]->Kind, RegKindByte) << chip << ": " << name;
            EXPECT_EQ(byName[name]->Value, address) << chip << ": " << name;
        }
        for (const auto &[name, address] : coreBits) {
            ASSERT_TRUE(byName.count(name)) << chip << ": " << name;
            EXPECT_EQ(byName[name]->Kind, RegKindSbit) << chip << ": " << name;
            EXPECT_EQ(byName[name]->Value, address) << chip << ": " << name;
        }
    }
}

} // namespace
} // namespace orlo
