#pragma once
// The 8051 disassembler: one instruction at a code address turned into a line
// of text (address, code bytes, mnemonic, operands), with the chip's register
// and bit names where they are known, and the names of a control file while a
// source export runs.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace orlo {

class TDisasmControl;
class ISfrNames;

// 5 characters per opcode, upper case, blank-padded; A5h reads "DEC  "
// (DEC DPTR).
extern const std::array<const char *, 256> MnemonicTable;

// Code bytes come from the target model (or any code image).
using TReadCodeFn = std::function<uint8_t(uint16_t)>;

// The code address that the jump or call at address names (as
// mcs51/Instructions decodes it); false for the other instructions. Addresses wrap at 16 bits.
bool CodeTargetOf(uint16_t address, uint8_t opcode, uint8_t b2, uint8_t b3, uint16_t &target);

class TDisassembler {
public:
    explicit TDisassembler(TReadCodeFn readCode);

    TReadCodeFn ReadCode;
    // The register and bit names of the chip (SfrNameForDisasm and
    // BitNameForDisasm as the program binds them); empty functions name
    // nothing.
    std::function<std::string(uint8_t)> SfrName;
    std::function<std::string(uint8_t)> BitName;
    // The control file's names, used only while DisasmExportActive is set.
    const TDisasmControl *Control = nullptr;

    // Result: the instruction length (1-3). Sets DisasmLine, DisasmOpcode and
    // DisasmOperandText.
    uint8_t DisassembleAt(uint16_t Address);

    std::string DisasmLine;
    uint8_t DisasmOpcode = 0;
    std::string DisasmOperandText;
    uint8_t DisasmExportActive = 0;

    // The texts of the operand pieces.
    std::string ImmText(uint8_t value) const;
    std::string DirText(uint8_t address) const;
    std::string BitText(uint8_t bitAddress) const;
    std::string CodeAddressText(uint16_t address) const;
    std::string Data16Text(uint16_t value) const;

    // The operand text of an instruction given its bytes.
    std::string OperandText(uint16_t address, uint8_t opcode, uint8_t b2, uint8_t b3) const;
};

// Binds the disassembler's names to the chip's register names, gated by the
// disassemble dialog's "use predefine" box. The names and the flag must
// outlive the disassembler.
void UseRegisterNames(TDisassembler &dis, const ISfrNames &names, const bool &useOrloDef);

// A byte as the built-in assembler and the disassembler write it: two
// upper-case digits and "H", with a leading "0" from A0h (words:
// WordToHexText).
std::string ByteText(uint8_t value);

} // namespace orlo
