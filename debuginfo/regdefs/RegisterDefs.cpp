/*
 * Reads the chip definition file, keeps one chip's section as a table of register, bit and
 * constant definitions, and builds the lookups that the SFR view and the disassembler use.
 * LoadRegisterDefs picks the file, with the user's copy before the shipped one.
 * LoadRegisterDefsFromText walks the matching section, and ParseRegisterDefLine turns each line
 * into a TRegisterDef once SplitWords has cut it into upper-cased words. BuildSfrList must run
 * after each load, because SfrNameForDisasm reads SfrList, while BitNameForDisasm and
 * ExportSymbols read RegisterDefs directly. When nothing could be read, two fallback entries fill
 * the table.
 */
#include "debuginfo/regdefs/RegisterDefs.h"
#include "common/Reasons.h"

#include "common/Helpers.h"
#include "common/Platform.h"
#include "common/TextCodec.h"
#include "common/TextLines.h"

#include <algorithm>
#include <array>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace orlo {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The words of a definition line: the first starts at the first character;
// a word ends at a blank or a comma; blanks and commas between words are
// skipped.
std::vector<std::string> SplitWords(std::string_view line, size_t most)
{
    std::vector<std::string> words;
    size_t i = 0;
    // At most most words are taken and the rest of the line is dropped. A leading blank yields an
    // empty first word. Example: "p0, 80 ,byte,SYMBOL" gives P0, 80, BYTE, SYMBOL.
    while (words.size() < most) {
        size_t start = i;
        while (i < line.size() && !IsBlank(line[i]) && line[i] != ',')
            ++i;
        words.push_back(UpperCaseAscii(line.substr(start, i - start)));
        while (i < line.size() && (IsBlank(line[i]) || line[i] == ','))
            ++i;
        // The check comes after the skip, so trailing blanks or commas add no empty word: "P0,
        // 80," gives two words.
        if (i >= line.size())
            break;
    }
    return words;
}

std::string_view WithoutLineEnd(std::string_view line)
{
    // Both CR and LF are removed, so lines from CRLF text parse like LF ones.
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    return line;
}

void AppendFallback(TRegisterDefState &state)
{
    // After a load the table is never empty: it holds either the parsed entries or these two BYTE
    // entries at 0.
    state.RegisterDefs.push_back({ChipDefinitionFileName, 0, RegKindByte, RegControlSymbol | RegControlDisplay});
    state.RegisterDefs.push_back({"ERROR", 0, RegKindByte, RegControlSymbol | RegControlDisplay});
}

fs::path ProgramFolder()
{
    std::error_code ec;
    // When the /proc/self/exe link cannot be read, the result is an empty path, and the error code
    // keeps this from throwing.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path();
}

} // namespace

bool ParseRegisterDefLine(std::string_view line, TRegisterDef &def, std::string *why)
{
    auto fail = [&](const std::string &reason) {
        if (why)
            *why = reason;
        return false;
    };
    line = WithoutLineEnd(line);
    std::vector<std::string> w = SplitWords(line, 4);
    if (w.size() < 4)
        return fail(ReasonText("expected NAME ADDR TYPE CONTROL"));
    // A line starting with a blank or a comma yields an empty first word and fails here.
    if (w[0].empty())
        return fail(ReasonText("empty name"));
    // Hexadecimal digits only: the suffix H that other hexadecimal texts may
    // carry is no digit here.
    std::optional<uint32_t> address;
    // A word holding an H is turned away before conversion, so 80H fails while 80 gives 0x80.
    if (w[1].find('H') == std::string::npos)
        address = HexTextToValueChecked(w[1]);
    if (!address)
        return fail(ReasonText("address '%s' is not a hexadecimal number of at most 32 bits", w[1]));
    uint32_t value = *address;
    // The list order matches the TRegisterKind values, so the position found becomes the kind k
    // below.
    static const std::array<const char *, 5> kinds = {"CONSTANT", "BYTE", "WORD", "SBIT", "BIT"};
    auto kind = std::find(kinds.begin(), kinds.end(), w[2]);
    if (kind == kinds.end())
        return fail(ReasonText("unknown type '%s'", w[2]));
    uint16_t control;
    if (w[3] == "SYMBOL")
        control = RegControlSymbol;
    else if (w[3] == "DISPLAY")
        control = RegControlDisplay;
    else if (w[3] == "SYMBOL+DISPLAY" || w[3] == "DISPLAY+SYMBOL")
        control = RegControlSymbol | RegControlDisplay;
    else
        return fail(ReasonText("unknown control '%s'", w[3]));
    uint8_t k = static_cast<uint8_t>(kind - kinds.begin());
    // Addresses index the SFR space and the bit tables of the views: keep
    // them inside those.
    if ((k == RegKindByte || k == RegKindWord || k == RegKindSbit) && value > 0xFF)
        return fail(ReasonText("address %s is beyond FF", w[1]));
    // BIT keeps the byte address in the high byte and the bit number in the low one. 9003 (bit 3
    // of byte 90) passes, 9008 fails on the bit number, and 10000 fails on the range.
    if (k == RegKindBit && (value > 0xFFFF || (value & 0xFF) > 7))
        return fail(ReasonText("bit address %s is not a byte address and a bit number 0-7", w[1]));
    def.Name = CutUtf8(w[0], RegisterDefNameLength);
    def.Value = value;
    def.Kind = k;
    def.Control = control;
    return true;
}

std::string ChipSectionName(std::string_view line)
{
    line = WithoutLineEnd(line);
    // Only the opening bracket is checked; the last character is dropped whatever it is.
    if (line.size() < 3 || line[0] != '[')
        return {};
    return UpperCaseAscii(line.substr(1, line.size() - 2));
}

size_t LoadRegisterDefsFromText(TRegisterDefState &state, std::string_view chipName, std::string_view text)
{
    state.RegisterDefs.clear();
    state.LoadNotes.clear();
    bool inSection = false;
    bool full = false;
    std::vector<std::string_view> lines = SplitLines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        int lineNo = static_cast<int>(i + 1);
        // The first section line after the chip's section ends the loop, so only the first
        // matching section is read. Section names are upper-cased before the comparison, so a
        // chipName holding lower case never matches.
        if (!line.empty() && line[0] == '[') {
            if (inSection)
                break;
            inSection = line.size() >= 3 && ChipSectionName(line) == chipName;
            continue;
        }
        if (!inSection || line.empty() || line[0] == ';')
            continue;
        if (std::all_of(line.begin(), line.end(), IsBlank))
            continue;
        TRegisterDef def;
        std::string why;
        // A bad line is noted with its 1-based number and skipped, and the load goes on.
        if (!ParseRegisterDefLine(line, def, &why)) {
            state.LoadNotes.push_back({lineNo, why});
            continue;
        }
        // Once the table is full, later valid lines are dropped with a single note, while lines
        // that fail to parse are still noted.
        if (state.RegisterDefs.size() >= RegisterDefCapacity) {
            if (!full)
                state.LoadNotes.push_back({lineNo, "the table is full (" + std::to_string(RegisterDefCapacity) +
                                                       " entries); the rest of the section is not read"});
            full = true;
            continue;
        }
        state.RegisterDefs.push_back(std::move(def));
    }
    // The count is taken before the fallback, so an empty section returns 0 although the table
    // then holds two entries.
    size_t read = state.RegisterDefs.size();
    if (read == 0)
        AppendFallback(state);
    return read;
}

fs::path UserChipDefinitionFile()
{
    const fs::path config = UserConfigDir();
    return config.empty() ? fs::path() : config / ChipDefinitionFileName;
}

fs::path ShippedChipDefinitionFile()
{
    fs::path bin = ProgramFolder();
    std::error_code ec;
    // Candidates in order: data beside the program's folder, share/orlo beside it, then the folder
    // itself.
    for (const fs::path &dir : {bin.parent_path() / "data", bin.parent_path() / "share" / "orlo", bin}) {
        fs::path f = dir / ChipDefinitionFileName;
        if (fs::is_regular_file(f, ec))
            return f;
    }
    // When none exists, the first candidate is still returned; with an empty program folder it is
    // a relative path.
    return bin.parent_path() / "data" / ChipDefinitionFileName;
}

fs::path ChipDefinitionFile()
{
    fs::path user = UserChipDefinitionFile();
    std::error_code ec;
    // A failing check sets ec instead of throwing and counts as no user copy.
    if (fs::is_regular_file(user, ec))
        return user;
    return ShippedChipDefinitionFile();
}

size_t LoadRegisterDefs(TRegisterDefState &state, std::string_view chipName, const fs::path &file)
{
    fs::path path = file.empty() ? ChipDefinitionFile() : file;
    std::vector<uint8_t> bytes;
    state.LoadedFrom.clear();
    // An unreadable file leaves LoadedFrom empty, empties the table and the notes, and returns 0
    // with the fallback entries.
    if (!ReadFileBytes(path, bytes)) {
        state.RegisterDefs.clear();
        state.LoadNotes.clear();
        AppendFallback(state);
        return 0;
    }
    state.LoadedFrom = path;
    std::string text = DecodeFileText(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
    return LoadRegisterDefsFromText(state, chipName, text);
}

void BuildSfrList(TRegisterDefState &state)
{
    state.SfrList.clear();
    for (size_t i = 0; i < state.RegisterDefs.size(); ++i) {
        const TRegisterDef &d = state.RegisterDefs[i];
        if ((d.Kind == RegKindByte || d.Kind == RegKindWord) && (d.Control & RegControlDisplay))
            state.SfrList.push_back({d.Name, d.Value, static_cast<uint16_t>(i)});
    }
    // stable_sort keeps table order among equal names; the comparison is by bytes.
    std::stable_sort(state.SfrList.begin(), state.SfrList.end(),
                     [](const TSfrListEntry &a, const TSfrListEntry &b) { return a.Name < b.Name; });
}

void RebuildSfrList(TRegisterDefState &state, std::string_view chipName, const fs::path &file)
{
    LoadRegisterDefs(state, chipName, file);
    BuildSfrList(state);
}

std::string SfrNameForDisasm(const TRegisterDefState &state, bool useOrloDef, uint8_t address)
{
    if (!useOrloDef)
        return {};
    // The scan goes in name order, so when two displayed registers share an address, the name that
    // sorts first wins. Registers without DISPLAY are never named here.
    for (const TSfrListEntry &e : state.SfrList)
        if (e.Value == address)
            return e.Name;
    return {};
}

std::string BitNameForDisasm(const TRegisterDefState &state, bool useOrloDef, uint8_t bitAddress)
{
    if (!useOrloDef)
        return {};
    for (const TRegisterDef &d : state.RegisterDefs)
        if (d.Kind == RegKindSbit && (d.Control & RegControlSymbol) && d.Value == bitAddress)
            return d.Name;
    return {};
}

// The interface always uses the names, as if useOrloDef were set.
std::string TRegisterDefState::SfrNameAt(uint8_t address) const { return SfrNameForDisasm(*this, true, address); }

std::string TRegisterDefState::BitNameAt(uint8_t bitAddress) const { return BitNameForDisasm(*this, true, bitAddress); }

std::vector<TSfrSymbol> TRegisterDefState::ExportSymbols(bool bits) const
{
    std::vector<TSfrSymbol> out;
    for (const TRegisterDef &d : RegisterDefs) {
        const bool kind = bits ? d.Kind == RegKindSbit : (d.Kind == RegKindByte || d.Kind == RegKindWord);
        if (kind && (d.Control & RegControlSymbol))
            out.push_back({d.Name, static_cast<uint8_t>(d.Value)});
    }
    return out;
}

} // namespace orlo
