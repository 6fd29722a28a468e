/*
 * Converts register definitions to and from the register editor's text rows, writes the edited
 * rows back into the chip definition file, and generates define files for C, Asm and Plm.
 * SaveRegisterDefs reads the current file and keeps its raw bytes as CPU.BAK beside the target. It
 * then writes the text that RegisterFileText builds: the chip's new section first, then the old
 * file without that chip's section. RegisterDefOfRow turns each row back into a packed value, so
 * the saved address has the form that ParseRegisterDefLine checks. DefineFileText turns a loaded
 * TRegisterDefState into declarations, registers before bits.
 */
#include "debuginfo/regdefs/RegisterEditing.h"

#include "common/Helpers.h"
#include "common/AtomicFile.h"
#include "common/Platform.h"
#include "common/TextCodec.h"

#include <cstdio>
#include <sstream>

namespace orlo {

namespace {

// The order matches TRegisterKind, so an index here is a kind value.
const char *const KindWords[5] = {"CONSTANT", "BYTE", "WORD", "SBIT", "BIT"};

std::string Padded(const std::string &name, size_t width = 12)
{
    // Names of 12 bytes or more are kept whole, so only shorter names line up in columns.
    return name.size() >= width ? name : name + std::string(width - name.size(), ' ');
}

} // namespace

std::string ListHex(uint32_t Value)
{
    // The digit count grows in whole bytes: 0x90 gives two digits, 0x9003 four, 0x12345 six.
    return HexDigitsOf(Value, Value < 0x100 ? 2 : Value < 0x10000 ? 4 : Value < 0x1000000 ? 6 : 8);
}

TRegisterRow RegisterRowOf(const TRegisterDef &def)
{
    TRegisterRow r;
    r.Name = def.Name;
    // A BIT value is split for the editor: 0x9003 shows address 90 and bits 3, with the bit number
    // in decimal.
    if (def.Kind == RegKindBit) {
        r.Address = ListHex(def.Value >> 8);
        r.Bits = std::to_string(def.Value & 0xFF);
    } else {
        r.Address = ListHex(def.Value);
    }
    // An unknown kind gives an empty type, and a control other than the three known values gives
    // an empty control.
    r.Type = def.Kind < 5 ? KindWords[def.Kind] : "";
    switch (def.Control) {
    case RegControlSymbol: r.Control = "SYMBOL"; break;
    case RegControlDisplay: r.Control = "DISPLAY"; break;
    case RegControlSymbol | RegControlDisplay: r.Control = "SYMBOL+DISPLAY"; break;
    default: break;
    }
    return r;
}

TRegisterDef RegisterDefOfRow(const TRegisterRow &row)
{
    TRegisterDef d;
    d.Name = row.Name;
    uint32_t address = 0;
    // Characters that are not hexadecimal digits are skipped, so "90H" reads as 0x90.
    for (char c : row.Address) {
        const char u = char(std::toupper(static_cast<unsigned char>(c)));
        if (u >= '0' && u <= '9')
            address = address * 16 + unsigned(u - '0');
        else if (u >= 'A' && u <= 'F')
            address = address * 16 + unsigned(u - 'A' + 10);
    }
    uint32_t bit = 0;
    for (char c : row.Bits)
        if (c >= '0' && c <= '9')
            bit = bit * 10 + unsigned(c - '0');
    // An unknown type falls back to BYTE, and an unknown control falls back to SYMBOL+DISPLAY.
    d.Kind = RegKindByte;
    for (uint8_t k = 0; k < 5; ++k)
        if (row.Type == KindWords[k])
            d.Kind = k;
    // This is the inverse of RegisterRowOf: address 90 with bits 3 gives 0x9003.
    d.Value = d.Kind == RegKindBit ? address * 256 + (bit & 0xFF) : address;
    d.Control = row.Control == "SYMBOL"    ? uint16_t(RegControlSymbol)
                : row.Control == "DISPLAY" ? uint16_t(RegControlDisplay)
                                           : uint16_t(RegControlSymbol | RegControlDisplay);
    return d;
}

std::string HexAddressText(uint32_t Value) { return HexNumberText(Value & 0xFFFF, Value < 0x100 ? 2 : 4); }

uint16_t ParseNumberText(const std::string &Text)
{
    std::string t;
    for (char c : Text)
        if (c != ' ' && c != '\t')
            t += char(std::toupper(static_cast<unsigned char>(c)));
    // Blanks are removed first. A trailing H selects base 16, a trailing B base 2, and anything
    // else base 10. Characters that are not digits of the base are skipped, and each step keeps 16
    // bits: "1FH" gives 31, "101B" gives 5, "12X" gives 12.
    unsigned base = 10;
    if (!t.empty() && t.back() == 'H') {
        base = 16;
        t.pop_back();
    } else if (!t.empty() && t.back() == 'B') {
        base = 2;
        t.pop_back();
    }
    uint32_t v = 0;
    for (char c : t) {
        unsigned d = 99;
        if (c >= '0' && c <= '9')
            d = unsigned(c - '0');
        else if (c >= 'A' && c <= 'F')
            d = unsigned(c - 'A' + 10);
        if (d < base)
            v = (v * base + d) & 0xFFFF;
    }
    return uint16_t(v);
}

std::string RegisterFileText(const std::string &chipName, const std::vector<TRegisterRow> &rows,
                             const std::string &oldText, const std::tm &now)
{
    std::ostringstream o;
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%d-%02d-%02d  %02d:%02d:%02d", now.tm_year + 1900, now.tm_mon + 1,
                  now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
    // The new section comes first, so a loader that takes the first matching section reads it and
    // not an older copy further down.
    o << "\n[" << chipName << "]\n\n"
      << "; This is the SYMBOL define for ORLO assembler\n"
      << "; Please do not modify this file\n"
      << "; Last Modified: " << stamp << "\n\n";
    for (const TRegisterRow &r : rows) {
        const TRegisterDef d = RegisterDefOfRow(r);
        // The address column is the packed value, so a BIT row is written as one hex number, such
        // as 9003.
        o << Padded(r.Name) << ", " << ListHex(d.Value) << ", " << r.Type << ", " << r.Control << "\n";
    }
    o << "\n";
    std::istringstream in(oldText);
    std::string line;
    bool skipping = false;
    // Lines before any section are copied. Every section named exactly chipName is left out, case
    // included, and copying resumes at the next section line.
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] == '[') {
            const size_t close = line.find(']');
            const std::string name = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
            skipping = name == chipName;
        }
        if (!skipping)
            o << line << "\n";
    }
    return o.str();
}

bool SaveRegisterDefs(const std::string &chipName, const std::vector<TRegisterRow> &rows,
                      const std::filesystem::path &target, const std::filesystem::path &from, std::string *error)
{
    // The source is whichever file ChipDefinitionFile finds, which may differ from the target.
    const std::filesystem::path source = from.empty() ? ChipDefinitionFile() : from;
    std::vector<uint8_t> old;
    std::string oldText;
    if (ReadFileBytes(source, old))
        oldText = DecodeFileText(std::string_view(reinterpret_cast<const char *>(old.data()), old.size()));
    std::error_code ec;
    // The error from creating the folder is ignored here.
    std::filesystem::create_directories(target.parent_path(), ec);
    // The backup is skipped when nothing was read, and a failed backup stops the save before the
    // target is touched.
    if (!old.empty() && !WriteGeneratedFile(target.parent_path() / "CPU.BAK", old, error, TFileFlush::Durable))
        return false;
    const std::time_t t = std::time(nullptr);
    std::tm now{};
    localtime_r(&t, &now);
    return WriteFileAtomic(target, RegisterFileText(chipName, rows, oldText, now), error);
}

std::string DefaultDefineFileName(const std::string &chipName, TDefineLanguage language)
{
    // The base is the chip name up to its first slash: "ABC/X" with C gives "ABC.H". Any language
    // other than C or Asm gets .DCL.
    const std::string base = chipName.substr(0, chipName.find('/'));
    return base + (language == TDefineLanguage::C ? ".H" : language == TDefineLanguage::Asm ? ".INC" : ".DCL");
}

std::string DefineFileText(const TRegisterDefState &regs, const std::string &chipName, TDefineLanguage language)
{
    std::ostringstream o;
    auto hexH = [](uint8_t b) { return HexNumberText(b, 2); };
    o << "\n";
    if (language == TDefineLanguage::Asm)
        o << ";  define for " << chipName << "\n";
    else
        o << "/* define for " << chipName << " */\n";
    o << "\n";
    auto line = [&](const TRegisterDef &d, bool bit) {
        const uint8_t b = uint8_t(d.Value);
        switch (language) {
        case TDefineLanguage::C: o << (bit ? "sbit " : "sfr ") << Padded(d.Name) << " = 0x" << HexByte(b) << ";"; break;
        case TDefineLanguage::Asm: o << Padded(d.Name) << " EQU " << hexH(b); break;
        case TDefineLanguage::Plm:
            o << "declare " << Padded(d.Name) << (bit ? " bit at (" : " byte at (") << hexH(b) << ") register;";
            break;
        }
        o << "\n";
    };
    // Registers are BYTE and WORD entries with SYMBOL, and only the low byte of each value is
    // written.
    for (const TRegisterDef &d : regs.RegisterDefs)
        if ((d.Kind == RegKindByte || d.Kind == RegKindWord) && (d.Control & RegControlSymbol))
            line(d, false);
    o << "\n";
    // Bits are SBIT entries with SYMBOL, except those whose names hold a dot.
    for (const TRegisterDef &d : regs.RegisterDefs)
        if (d.Kind == RegKindSbit && (d.Control & RegControlSymbol) && d.Name.find('.') == std::string::npos)
            line(d, true);
    o << "\n";
    return o.str();
}

bool WriteDefineFile(const std::filesystem::path &path, const TRegisterDefState &regs, const std::string &chipName,
                     TDefineLanguage language, std::string *error)
{
    // Made again from the definitions whenever asked, without a question:
    // the file takes the name, never the file a link there leads to.
    return WriteGeneratedFile(path, DefineFileText(regs, chipName, language), error);
}

} // namespace orlo
