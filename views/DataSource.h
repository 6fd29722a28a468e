#pragma once
// The data-to-source generator: an address range of a memory space as
// assembler data lines (DB, DW, DL, DR) or a C initialiser's value list,
// as bytes, words, double words, reals or character strings.
#include <cstdint>
#include <string>
#include <vector>

namespace orlo {

class TMemoryImages;

enum TDataSourceKind : uint8_t { DataSourceCode = 0, DataSourceXData = 1, DataSourceData = 2 };
enum TDataSourceType : uint8_t { SourceByte = 0, SourceWord = 1, SourceDword = 2, SourceFloat = 3, SourceString = 4 };

struct TDataSourceSettings {
    uint8_t Type = SourceByte;
    int ColIndex = 3;      // values per line: items 1, 2, 4, 8, 16
    int Language = 0;      // 0 assembler, 1 C
    int Radix = 1;         // 0 decimal, 1 hexadecimal
    bool InsertLeftZero = false;
    bool SwapFloatBytes = false;
};

// The copy of the space the text is made from: 64 KB of code or XDATA, or
// the 256 directly addressed bytes of DATA (internal RAM and SFRs).
std::vector<uint8_t> DataSourceBuffer(const TMemoryImages &images, uint8_t kind);

// The highest address of the generator's space.
uint32_t DataSourceTop(uint8_t kind);

// The text for start..end (end not past the buffer; values that reach
// past the buffer's end read 0). Lines end with "\n".
std::string GenerateDataSource(const std::vector<uint8_t> &buffer, uint32_t start, uint32_t end,
                               const TDataSourceSettings &settings);

// The dialog's first end text: 100h, or the space's top where that lies
// below it (DATA), so that the dialog opens on a range it accepts.
std::string DataSourceDefaultEnd(uint8_t kind);

// Checks the dialog's start and end texts in the generator's space: the
// block commands' rule (CheckAddressRange), an end past the space refused.
uint16_t CheckDataSourceRange(const std::string &startText, const std::string &endText, uint8_t kind,
                              uint32_t &start, uint32_t &end);

} // namespace orlo
