#pragma once
// What the disassembler needs to know of the chip's registers: the names of
// SFR byte addresses and bit addresses, and the symbols a source export
// declares. The register definitions (debuginfo/regdefs) implement it; the
// caller passes them in, so the disassembler depends on no reader of the
// chip definition file.
#include <cstdint>
#include <string>
#include <vector>

namespace orlo {

struct TSfrSymbol {
    std::string Name;
    uint8_t Value = 0;
};

class ISfrNames {
public:
    virtual ~ISfrNames() = default;
    // The name of an SFR byte address; empty when it has none.
    virtual std::string SfrNameAt(uint8_t address) const = 0;
    // The name of a bit address; empty when it has none.
    virtual std::string BitNameAt(uint8_t bitAddress) const = 0;
    // The symbols a source export declares with EQU, in definition order: the
    // byte and word registers (bits false) or the bits (bits true).
    virtual std::vector<TSfrSymbol> ExportSymbols(bool bits) const = 0;
};

} // namespace orlo
