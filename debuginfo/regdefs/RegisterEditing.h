#pragma once
// The register definition editor's and the symbol export's work without
// widgets: the list texts of an entry, the texts read back from the list,
// the chip's section written into the chip definition file, and the C,
// assembler and PL/M declaration files.
#include "debuginfo/regdefs/RegisterDefs.h"

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace orlo {

// One row of the editor's list: the texts of its five columns.
struct TRegisterRow {
    std::string Name, Address, Bits, Type, Control;
    bool operator==(const TRegisterRow &) const = default;
};

// The row of an entry: Address in hex (2, 4 or 6 upper-case digits; a BIT
// entry's byte address), Bits the bit number of a BIT entry in decimal,
// Type and Control their words.
TRegisterRow RegisterRowOf(const TRegisterDef &def);
// The entry a row describes (the Address text read as hex digits, the Bits
// text as decimal digits; DISPLAY+SYMBOL counts as SYMBOL+DISPLAY).
TRegisterDef RegisterDefOfRow(const TRegisterRow &row);
// "0E0H", "81H", "0A000H": two digits below 100h, else four, a leading 0
// before a letter, "H".
std::string HexAddressText(uint32_t Value);
// Blanks removed, upper case; a trailing H: hex digits, B: binary digits,
// else decimal; other characters skipped; 16 bits. An empty text gives 0.
uint16_t ParseNumberText(const std::string &Text);
// The value's hex text as the list shows it: 2 digits below 100h, 4 below
// 10000h, else 6.
std::string ListHex(uint32_t Value);

// The chip definition file's new text: the chip's section (header, three
// comment lines with the time, one line per row) first, then every line of
// the old text except the chip's old section.
std::string RegisterFileText(const std::string &chipName, const std::vector<TRegisterRow> &rows,
                             const std::string &oldText, const std::tm &now);
// SaveRegisterDefs: the old file (ChipDefinitionFile() when from is empty)
// copied to CPU.BAK beside target, then target written atomically. False
// with error when either write fails (target is then unchanged).
bool SaveRegisterDefs(const std::string &chipName, const std::vector<TRegisterRow> &rows,
                      const std::filesystem::path &target, const std::filesystem::path &from, std::string *error);

// The three declaration files of the SYMBOL registers and bits.
enum class TDefineLanguage { C, Asm, Plm };
std::string DefineFileText(const TRegisterDefState &regs, const std::string &chipName, TDefineLanguage language);
// The default file names: the chip name up to its first "/" and ".H",
// ".INC", ".DCL".
std::string DefaultDefineFileName(const std::string &chipName, TDefineLanguage language);
// Writes the file; false with error when it cannot be written.
bool WriteDefineFile(const std::filesystem::path &path, const TRegisterDefState &regs, const std::string &chipName,
                     TDefineLanguage language, std::string *error);

} // namespace orlo
