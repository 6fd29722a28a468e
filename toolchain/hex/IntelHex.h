#pragma once
// Intel HEX text: the reader and the writer of the object files.
//
// Written: data records of 32 bytes (the last one shorter), type 00,
// upper-case digits, every line ending in CR LF; then the end record
// ":00" + the range's start address + "01" + checksum, CR LF, and one
// Ctrl-Z (1Ah).
//
// Read: lines end at CR, LF, Ctrl-Z or the end of the text, and a Ctrl-Z
// ends the text. A line may hold only tab, 20h-7Fh and A0h-FFh characters;
// a line that does not start with ":" is skipped (and noted: a good file
// has none). Empty lines are no lines. Digits of
// either case are read. Every record's checksum is verified before the
// record is taken. Types: 00 data (a count of 0 ends the data, as does
// type 01), 02 extended segment address and 04 extended linear address
// (each with 2 bytes), 03 and 05 start addresses (ignored). Any other type
// is an error. Data must lie below the image's size. Characters after a
// record's checksum are an error.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orlo {

struct THexRecord {
    uint32_t Address = 0; // absolute address of Data[0]
    std::vector<uint8_t> Data;
};

// Signs of a damaged file that still loads: no record ended the data (the
// end record, or a record of count 0) before the text ran out, and lines
// that are not records (how many, and the first one's number).
struct THexDamage {
    bool EndRecord = true;
    size_t FirstStrayLine = 0;
    size_t StrayLines = 0;
    bool Damaged() const { return !EndRecord || StrayLines > 0; }
};

struct THexParseResult {
    std::vector<THexRecord> Records; // data records in file order
    size_t ErrorLine = 0;            // 1-based line of the error, 0 when none
    std::string Error;
    THexDamage Damage;
};

// Parses the whole text; every data byte must lie below imageSize. True
// when the text is good; records are returned only then.
bool ParseIntelHex(std::string_view text, size_t imageSize, THexParseResult &result);

// The text of bytes Start..End of image (which must hold End + 1 bytes).
// Start must not be above End.
std::string ComposeIntelHex(const uint8_t *image, uint16_t Start, uint16_t End);

} // namespace orlo
