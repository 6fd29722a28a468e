#pragma once
// Operand value hints: the current values of an instruction's operands
// (registers, memory cells, bits, the stack's return address, jump targets),
// read through the cached target model and written in the project's display
// format.
#include <cstdint>
#include <string>

namespace orlo {

class TDisassembler;

// The reads of the cached target model that the hints use. ValueChanged is
// set by a read whose value differs from the one read at the last stop.
class ITargetReads {
public:
    virtual ~ITargetReads() = default;
    virtual uint8_t ReadCode(uint16_t address) = 0;
    virtual uint8_t ReadData(uint8_t address) = 0;   // direct: RAM below 80h, SFRs above
    virtual uint8_t ReadIData(uint8_t address) = 0;  // indirect internal memory
    virtual uint8_t ReadXData(uint16_t address) = 0;
    virtual bool ReadBit(uint8_t bitAddress) = 0;
    virtual bool ValueChanged() const = 0;
    virtual void ClearValueChanged() = 0;
};

// Value texts by display format (0 binary, 1 decimal, 2 hexadecimal,
// 3 character, 4 mixed; any other: empty).
std::string HintByteText(uint8_t value, uint8_t displayFormat);
std::string HintWordText(uint16_t value, uint8_t displayFormat);

struct TOperandHint {
    std::string Text; // at most 255 bytes
    bool Changed = false; // shown red: a value differs from the last stop
};

// OperandValueHint: the hint for the instruction at Address. dis supplies the
// register and bit names (its code reads are not used; code bytes come from
// target). chinese selects the language of the fixed words.
TOperandHint OperandValueHint(const TDisassembler &dis, ITargetReads &target, uint8_t displayFormat, bool chinese,
                              uint16_t Address);

} // namespace orlo
