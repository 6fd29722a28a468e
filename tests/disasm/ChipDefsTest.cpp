// The shipped chip definition file: generated from the family tables, one
// section per chip, each loading cleanly with the 8051 core in place.
#include "common/TextLines.h"
#include "debuginfo/regdefs/RegisterDefs.h"

#include "support/TestSupport.h"
#include "podproto/ChipModels.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

namespace orlo {
namespace {

// The chips a project can target, named as the chip table names them.
std::vector<std::string> Chips()
{
    // Fills the list by index from 0 up to ChipCount, so the chips come in chip-table order and
    // are spelled exactly as ChipName returns them; the section checks below compare against these
    // names.
    std::vector<std::string> chips;
    for (int i = 0; i < ChipCount; ++i)
        chips.push_back(ChipName(i));
    return chips;
}

TEST(ChipDefinitionFile, IsUpToDateWithTheFamilyTables)
{
    // Both generator tests need a python3 on the PATH; without one they are skipped rather than
    // failed.
    if (!test::HaveProgram("python3"))
        GTEST_SKIP() << "python3 not installed";
    // Runs the generator in its --check mode on the shipped CPUSTC1T.INI; exit code 0 passes, and
    // on failure the script's stderr is printed with the assertion.
    auto r = test::RunProgram("python3", {(test::SourceDir() / "tools/chipdefs/chipdefs.py").string(), "--check",
                                          (test::SourceDir() / "data/CPUSTC1T.INI").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

// A chip's own table beside its family's: named in chips.txt after the
// family, its registers follow the family's in the sections of the chips
// that name it only. A table that repeats a name or a register's address of
// the section, one that no chip names and one that is missing are refused.
TEST(ChipDefinitionFile, AChipsOwnTableFollowsItsFamilysForThatChipOnly)
{
    if (!test::HaveProgram("python3"))
        GTEST_SKIP() << "python3 not installed";
    // A scratch table tree: families/ holds the copied core8051 table beside a one-register family
    // "fam", and chips/ holds the chip's own table.
    const test::TempDir dir;
    const auto root = dir.path() / "tables";
    std::filesystem::create_directories(root / "families");
    std::filesystem::create_directories(root / "chips");
    std::filesystem::copy_file(test::SourceDir() / "tools/chipdefs/families/core8051.txt",
                               root / "families/core8051.txt");
    test::WriteFileText(root / "families/fam.txt", "BYTE FAMREG C1\n");
    // Each call rewrites chips.txt and chips/own.txt and then runs the generator on the whole
    // tree. Every case in the table below therefore starts from the same two family files.
    auto generate = [&](const std::string &chips, const std::string &own) {
        test::WriteFileText(root / "chips.txt", chips);
        test::WriteFileText(root / "chips/own.txt", own);
        return test::RunProgram("python3", {(test::SourceDir() / "tools/chipdefs/chipdefs.py").string(), "--tables",
                                            root.string()});
    };
    // Cuts one chip's section out of the generated text, from its "[NAME]" header up to the next
    // line that starts with '['. The last section runs to the end of the text. A missing header
    // gives an empty string. Example: in "[A]\nx\n[B]\n", the section of A is "[A]\nx".
    auto section = [](const std::string &text, const std::string &chip) {
        const size_t at = text.find("[" + chip + "]\n");
        const size_t end = at == std::string::npos ? at : text.find("\n[", at + 1);
        return at == std::string::npos ? std::string() : text.substr(at, end == std::string::npos ? end : end - at);
    };
    // PLAIN is built from family fam alone. OWNER/X is built from fam plus own, which holds one
    // byte register and one SBIT.
    const auto r = generate("fam: PLAIN\nfam + own: OWNER/X\n", "BYTE OWNREG C2\nSBIT OWNBIT C8 SYMBOL\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The lines as the generator writes them: NAME ADDR KIND CONTROL in columns.
    auto line = [](const char *name, const char *address, const char *kind, const char *control) {
        char text[80];
        // The widths are 20, 6 and 8 columns. With the controls used here, a line fits the 80-byte
        // buffer, so the snprintf output is never cut.
        std::snprintf(text, sizeof text, "%-20s %-6s %-8s %s\n", name, address, kind, control);
        return std::string(text);
    };
    const std::string plain = section(r.out, "PLAIN"), owner = section(r.out, "OWNER/X");
    // FAMREG and OWNREG are written with no control in their tables, yet both come out as
    // SYMBOL+DISPLAY.
    const std::string famreg = line("FAMREG", "C1", "BYTE", "SYMBOL+DISPLAY");
    const std::string ownreg = line("OWNREG", "C2", "BYTE", "SYMBOL+DISPLAY");
    EXPECT_NE(plain.find(famreg), std::string::npos) << r.out;
    // PLAIN does not name the own table, so OWNREG must not appear in its section.
    EXPECT_EQ(plain.find("OWNREG"), std::string::npos) << r.out;
    ASSERT_NE(owner.find(famreg), std::string::npos) << owner;
    ASSERT_NE(owner.find(ownreg), std::string::npos) << owner;
    // Within OWNER/X the family's register must come before the chip's own register.
    EXPECT_LT(owner.find(famreg), owner.find(ownreg)) << owner;
    // OWNBIT's explicit SYMBOL control is kept as given, without DISPLAY added.
    EXPECT_NE(owner.find(line("OWNBIT", "C8", "SBIT", "SYMBOL")), std::string::npos) << owner;

    // Each refused case holds the chips.txt text, the own table text, and a substring that the
    // generator's error output must contain.
    struct TRefused {
        const char *chips, *own, *said;
    } const refused[] = {
        {"fam + own: X\n", "BYTE FAMREG C2\n", "FAMREG is defined twice in the section of X"},
        {"fam + own: X\n", "BYTE OTHER C1\n", "address C1 holds FAMREG too in the section of X"},
        {"fam + own: X\n", "BYTE P1 C3\n", "P1 is defined twice"},
        {"fam: X\n", "BYTE OTHER C2\n", "chips/own.txt is the table of no chip"},
        {"fam + none: X\n", "BYTE OTHER C2\n", "none.txt"},
        {"fam + : X\n", "BYTE OTHER C2\n", "expected FAMILY [+ TABLE ...]: NAME"},
    };
    // Every refused case must end with exit code 2, and its stderr must hold the expected words.
    for (const TRefused &c : refused) {
        const auto bad = generate(c.chips, c.own);
        EXPECT_EQ(bad.exitCode, 2) << c.chips << c.own;
        EXPECT_NE(bad.err.find(c.said), std::string::npos) << c.chips << c.own << ": " << bad.err;
    }
}

// The section names go into a multiset, so a chip listed twice fails the comparison, and so does a
// section for a name outside the chip table.
TEST(ChipDefinitionFile, HasOneSectionPerChipAndNoOther)
{
    std::string text = test::ReadFileText(ShippedChipDefinitionFile());
    std::multiset<std::string> sections;
    for (std::string_view line : SplitLines(text))
        if (!line.empty() && line[0] == '[')
            sections.insert(ChipSectionName(line));
    std::vector<std::string> chips = Chips();
    EXPECT_EQ(sections, std::multiset<std::string>(chips.begin(), chips.end()));
}

TEST(ChipDefinitionFile, EverySectionLoadsWithTheCoreRegisters)
{
    // The byte registers every chip's section must define, each at its fixed address and of kind
    // BYTE.
    const std::map<std::string, uint32_t> core = {
        {"P0", 0x80}, {"SP", 0x81}, {"DPL", 0x82}, {"DPH", 0x83}, {"PCON", 0x87}, {"TCON", 0x88},
        {"TMOD", 0x89}, {"TL0", 0x8A}, {"TL1", 0x8B}, {"TH0", 0x8C}, {"TH1", 0x8D}, {"P1", 0x90},
        {"SCON", 0x98}, {"SBUF", 0x99}, {"P2", 0xA0}, {"IE", 0xA8}, {"P3", 0xB0}, {"IP", 0xB8},
        {"PSW", 0xD0}, {"ACC", 0xE0}, {"B", 0xF0},
    };
    // The named bits every chip's section must define as SBIT, each with its bit address.
    const std::map<std::string, uint32_t> coreBits = {
        {"IT0", 0x88}, {"TF1", 0x8F}, {"RI", 0x98}, {"SM0", 0x9F}, {"EX0", 0xA8}, {"EA", 0xAF},
        {"RXD", 0xB0}, {"RD", 0xB7}, {"PX0", 0xB8}, {"PS", 0xBC}, {"P", 0xD0}, {"OV", 0xD2}, {"CY", 0xD7},
    };
    for (const std::string &chip : Chips()) {
        TRegisterDefState s;
        // LoadRegisterDefs must load at least one definition and leave no LoadNotes. The first
        // note's line number is printed to help find the fault.
        EXPECT_GT(LoadRegisterDefs(s, chip, ShippedChipDefinitionFile()), 0u) << chip;
        EXPECT_TRUE(s.LoadNotes.empty()) << chip << ": line " << (s.LoadNotes.empty() ? 0 : s.LoadNotes[0].Line);
        std::map<std::string, const TRegisterDef *> byName;
        std::map<uint32_t, std::string> registerAt;
        for (const TRegisterDef &d : s.RegisterDefs) {
            // emplace fails on a repeated name, which catches a register or bit defined twice in
            // one section.
            EXPECT_TRUE(byName.emplace(d.Name, &d).second) << chip << ": " << d.Name << " twice";
            EXPECT_NE(d.Control & RegControlSymbol, 0) << chip << ": " << d.Name;
            // Byte and word registers must lie at 80h or above, must each have their own address,
            // and must be displayed.
            if (d.Kind == RegKindByte || d.Kind == RegKindWord) {
                EXPECT_GE(d.Value, 0x80u) << chip << ": " << d.Name;
                EXPECT_TRUE(registerAt.emplace(d.Value, d.Name).second)
                    << chip << ": " << d.Name << " shares its address with " << registerAt[d.Value];
                EXPECT_NE(d.Control & RegControlDisplay, 0) << chip << ": " << d.Name;
            }
            if (d.Kind == RegKindSbit) { // named bits sit in bit-addressable registers
                // The mask gives the address of the register holding the bit; for CY, D7h & F8h =
                // D0h, which is PSW. registerAt is filled in the same loop, so a bit only passes
                // if its register comes earlier in the section.
                EXPECT_TRUE(registerAt.count(d.Value & 0xF8)) << chip << ": " << d.Name;
            }
        }
        for (const auto &[name, address] : core) {
            // ASSERT stops at the first missing name, because byName[name] below would otherwise
            // insert a null pointer and then dereference it.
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
