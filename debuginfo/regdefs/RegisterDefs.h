#pragma once
// The chip's special function registers, bits and constants, read from the
// chip definition file "CPUSTC1T.INI", and the name lists built from them
// (the SFR view's sorted register list and the disassembler's name lookups).
#include "toolchain/disasm/SfrNames.h"
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orlo {

enum TRegisterKind : uint8_t {
    RegKindConstant = 0,
    RegKindByte = 1,
    RegKindWord = 2,
    RegKindSbit = 3,
    RegKindBit = 4,
};

enum : uint16_t {
    RegControlSymbol = 1,  // known to the assembler, the expressions and the export
    RegControlDisplay = 2, // shown in the SFR view
};

struct TRegisterDef {
    std::string Name; // upper case, at most 20 bytes
    // BYTE and WORD: SFR address; SBIT: bit address; BIT: byte address * 256
    // + bit number; CONSTANT: the value.
    uint32_t Value = 0;
    uint8_t Kind = RegKindConstant;
    uint16_t Control = 0;

    bool operator==(const TRegisterDef &) const = default;
};

constexpr size_t RegisterDefCapacity = 4001;
constexpr size_t RegisterDefNameLength = 20;
constexpr const char *ChipDefinitionFileName = "CPUSTC1T.INI";

// A definition line of the chip's section that was skipped, and why.
struct TRegisterDefNote {
    int Line = 0; // 1-based line number in the file
    std::string Text;
};

// One entry of the SFR view's list: a displayed BYTE or WORD register.
struct TSfrListEntry {
    std::string Name;
    uint32_t Value = 0;
    uint16_t Index = 0; // its index in RegisterDefs
};

// The register definitions of the selected chip and the lists built from them;
// they name the disassembler's registers and bits.
struct TRegisterDefState : ISfrNames {
    std::vector<TRegisterDef> RegisterDefs; // entries 0..RegisterDefLast
    // The SFR view's list, in name order (the view numbers it from 1).
    std::vector<TSfrListEntry> SfrList;
    // Lines of the chip's section skipped by the last load.
    std::vector<TRegisterDefNote> LoadNotes;
    // The file the last load read (empty when none was found).
    std::filesystem::path LoadedFrom;

    int32_t RegisterDefLast() const { return static_cast<int32_t>(RegisterDefs.size()) - 1; }
    uint16_t SfrListCount() const { return static_cast<uint16_t>(SfrList.size()); }

    // ISfrNames: SfrNameForDisasm and BitNameForDisasm with the names in use,
    // and the SYMBOL entries of kind BYTE or WORD (bits: SBIT).
    std::string SfrNameAt(uint8_t address) const override;
    std::string BitNameAt(uint8_t bitAddress) const override;
    std::vector<TSfrSymbol> ExportSymbols(bool bits) const override;
};

// Parses one definition line. False (with the reason in why) when the line
// breaks a rule: the words NAME ADDR TYPE CONTROL, ADDR hexadecimal digits
// only, TYPE and CONTROL from their fixed lists, and the address fitting its
// kind (register and bit addresses below 100h, bit numbers 0-7).
bool ParseRegisterDefLine(std::string_view line, TRegisterDef &def, std::string *why = nullptr);

// The section name of a section line ("[NAME]"), upper-cased; empty when the
// line is no section line or names nothing.
std::string ChipSectionName(std::string_view line);

// Fills state.RegisterDefs from the section chipName of the text of a chip
// definition file (first matching section; the name compared exactly). Lines
// of the section that do not parse are skipped and noted in LoadNotes.
// When nothing was appended, the two entries "CPUSTC1T.INI" and "ERROR"
// (BYTE, value 0, SYMBOL+DISPLAY) name the problem. Returns the number of
// definitions read from the file.
size_t LoadRegisterDefsFromText(TRegisterDefState &state, std::string_view chipName, std::string_view text);

// The chip definition file to read: the user's edited copy in the per-user
// config folder when present, else the file shipped with the program.
std::filesystem::path ChipDefinitionFile();
// The shipped, read-only file: data/CPUSTC1T.INI beside the program's
// folder (<prefix>/bin/../data or <prefix>/bin/../share/orlo).
std::filesystem::path ShippedChipDefinitionFile();
// The user's copy, written by the register definition editor.
std::filesystem::path UserChipDefinitionFile();

// LoadRegisterDefs: reads the chip's section of file (ChipDefinitionFile()
// when empty). A missing file gives the fallback entries.
size_t LoadRegisterDefs(TRegisterDefState &state, std::string_view chipName,
                        const std::filesystem::path &file = {});

// Rebuilds SfrList from the current RegisterDefs: the BYTE and WORD entries
// with DISPLAY, sorted by name (byte order; equal names keep table order).
void BuildSfrList(TRegisterDefState &state);
// RebuildSfrList: LoadRegisterDefs, then BuildSfrList.
void RebuildSfrList(TRegisterDefState &state, std::string_view chipName, const std::filesystem::path &file = {});

// The disassembler's names. Both give empty text unless useOrloDef (the
// disassemble dialog's "use predefine" box) is set.
// SfrNameForDisasm: the first SfrList entry whose value equals address.
std::string SfrNameForDisasm(const TRegisterDefState &state, bool useOrloDef, uint8_t address);
// BitNameForDisasm: the first RegisterDefs entry of kind SBIT with SYMBOL
// whose value equals bitAddress.
std::string BitNameForDisasm(const TRegisterDefState &state, bool useOrloDef, uint8_t bitAddress);

} // namespace orlo
