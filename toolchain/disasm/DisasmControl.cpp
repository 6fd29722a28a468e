/*
 * Reads the text of a disassembly control file line by line into DisasmControlTable and the 64K
 * DisasmLabelMap, and answers name lookups for the disassembler. ReadText clears everything, cuts
 * each line to 255 bytes and hands it to ParseLine. ParseLine tokenizes the line with TLineReader,
 * checks the address range, sets marks in the map and appends an entry. Index then files the
 * entry's table position in one or two of four hash maps keyed by address. The lookups read only
 * those maps, so they reflect the table as last read.
 */
#include "toolchain/disasm/DisasmControl.h"

#include "common/MessageNumbers.h"
#include "common/TextCodec.h"
#include "common/TextLines.h"

namespace orlo {

namespace {

// Shared empty result of every lookup that finds no entry; being static, the reference returned
// stays valid after the call.
const std::string NoName;

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char UpperChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// A cursor over one line with the token rules of the control file.
struct TLineReader {
    std::string_view s;
    // Position of the next unread character; each method moves it past what it consumed.
    size_t i = 0;

    void SkipBlanks()
    {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
            ++i;
    }
    // Skips blanks first, then consumes c only when it is the next character.
    bool Take(char c)
    {
        SkipBlanks();
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    // A quoted name or comment: 306 without the opening quote, 1070 when the
    // line ends before the closing one.
    bool Quoted(std::string &out, size_t most, uint16_t &message)
    {
        SkipBlanks();
        if (i >= s.size() || s[i] != '\'') {
            message = MsgQuoteExpected;
            return false;
        }
        // The first quote after the opening one closes the text, so a name can hold no quote, and
        // '' gives an empty string.
        size_t close = s.find('\'', i + 1);
        if (close == std::string_view::npos) {
            message = MsgUnexpectedEndOfLine;
            return false;
        }
        // CutUtf8 cuts the quoted text to the limit passed in: 32 for names, 80 for comments.
        out = CutUtf8(s.substr(i + 1, close - i - 1), most);
        i = close + 1;
        return true;
    }
    // A number: a digit first, then 0-9, A-F and H; a final H makes it
    // hexadecimal, else it is decimal. Anything else is 304.
    bool Number(uint32_t &value, uint16_t &message, bool skipBlanks = true)
    {
        if (skipBlanks)
            SkipBlanks();
        // Set up front so that every false return below carries 304.
        message = MsgInvalidConstant;
        if (i >= s.size() || s[i] < '0' || s[i] > '9')
            return false;
        // Collects the longest run of 0-9, A-F and H, case folded; any other character, such as
        // ')' or ',', ends the number and stays unread.
        std::string digits;
        while (i < s.size()) {
            char c = UpperChar(s[i]);
            if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || c == 'H') {
                digits += c;
                ++i;
            } else {
                break;
            }
        }
        // digits is never empty here, since the first character was checked to be a digit.
        // Example: '1fh' gives '1FH', hex, value 31; '1F' without H fails at F; '0FFFFH' gives
        // 65535.
        bool hex = digits.back() == 'H';
        if (hex)
            digits.pop_back();
        uint64_t v = 0;
        for (char c : digits) {
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (hex && c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                return false; // hex digits without a final H, or an H inside
            v = v * (hex ? 16 : 10) + static_cast<uint64_t>(d);
            // Checked after each digit so v stays far from overflow; a value above FFFFFFFFh fails
            // here, before ParseLine's own FFFFh check.
            if (v > 0xFFFFFFFFull)
                return false;
        }
        value = static_cast<uint32_t>(v);
        return true;
    }
};

} // namespace

// The map is sized once for every 16-bit code address; Clear only zeroes it.
TDisasmControl::TDisasmControl() : DisasmLabelMap(65536, 0) {}

void TDisasmControl::Clear()
{
    DisasmControlTable.clear();
    std::fill(DisasmLabelMap.begin(), DisasmLabelMap.end(), 0);
    data_.clear();
    bit_.clear();
    code_.clear();
    xdata_.clear();
}

bool TDisasmControl::ReadText(std::string_view text, TDisasmControlError &error)
{
    // Each read starts from an empty table and map; a failed read keeps what the lines before the
    // bad one added.
    Clear();
    std::vector<std::string_view> lines = SplitLines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        int lineNo = static_cast<int>(i + 1);
        // A longer line is cut before parsing, so a closing quote after byte 255 is never seen and
        // the line fails.
        if (line.size() > 255)
            line = line.substr(0, 255);
        uint16_t message = 0;
        if (!ParseLine(line, message)) {
            error = {message, lineNo};
            return false;
        }
    }
    return true;
}

bool TDisasmControl::ParseLine(std::string_view line, uint16_t &message)
{
    // Lines that are empty or start with anything but a letter are skipped without error, as are
    // REM lines below.
    if (line.empty() || !IsLetter(line[0]))
        return true;
    TLineReader r{line};
    std::string word;
    // The command word is the leading letters, upper-cased, so 'code(' and 'CODE (' both give
    // CODE.
    while (r.i < line.size() && IsLetter(line[r.i]))
        word += UpperChar(line[r.i++]);
    if (word == "REM")
        return true;
    uint8_t kind;
    if (word == "CODE")
        kind = CtlCode;
    else if (word == "XDATA")
        kind = CtlXData;
    else if (word == "DATA")
        kind = CtlData;
    else if (word == "BIT")
        kind = CtlBit;
    else if (word == "DB")
        kind = CtlDB;
    else if (word == "DW")
        kind = CtlDW;
    else if (word == "DS")
        kind = CtlDS;
    else if (word == "NULL")
        kind = 0;
    else {
        message = MsgInvalidCommand;
        return false;
    }
    if (!r.Take('(')) {
        message = MsgOpenBracketExpected;
        return false;
    }
    TDisasmControlEntry entry;
    entry.Kind = kind;
    // Only NULL skips the name, so it reads NULL(address) or NULL(start-last), while the others
    // read KIND('name', address ...).
    if (kind != 0) {
        if (!r.Quoted(entry.Name, DisasmControlNameLength, message))
            return false;
        if (!r.Take(',')) {
            message = MsgQuotedCommaExpected;
            return false;
        }
    }
    uint32_t start = 0, last = 0;
    if (!r.Number(start, message))
        return false;
    last = start;
    // Only area kinds and NULL accept a range; for CODE, DATA, BIT and XDATA last stays equal to
    // start.
    bool area = kind == 0 || kind == CtlDB || kind == CtlDW || kind == CtlDS;
    r.SkipBlanks();
    if (area && r.i < line.size() && line[r.i] == '-') {
        ++r.i;
        // The second number is read without skipping blanks, so '1000H-10FFH' is accepted but
        // '1000H- 10FFH' fails; a backwards range also fails with 304.
        if (!r.Number(last, message, false) || last < start) {
            message = MsgInvalidConstant;
            return false;
        }
    }
    // Code addresses index the map of marks, and every other address is
    // written as a 16-bit value: none may pass FFFFh.
    if (last > 0xFFFF) {
        message = MsgInvalidConstant;
        return false;
    }
    if (r.Take(',')) {
        if (!r.Quoted(entry.Comment, DisasmControlCommentLength, message))
            return false;
        if (!r.Take(')')) {
            message = MsgCloseBracketExpected;
            return false;
        }
    }
    entry.Address = start;

    // The whole range is checked for DB, DW, DS and NULL marks before any address is changed, so a
    // rejected NULL line leaves the map as it was.
    if (kind == 0) {
        for (uint32_t a = start; a <= last; ++a)
            if (DisasmLabelMap[a] & MapArea) {
                message = MsgOverlayDefine;
                return false;
            }
        for (uint32_t a = start; a <= last; ++a)
            DisasmLabelMap[a] = MapNull;
        return true;
    }
    // Only table entries count toward the capacity; NULL lines have already returned.
    if (DisasmControlTable.size() >= DisasmControlCapacity) {
        message = MsgTooManySymbols;
        return false;
    }
    if (kind == CtlCode || area) {
        // No two CODE or area entries may start at one address; DATA, BIT and XDATA lines skip
        // this check and may repeat an address.
        if (DisasmLabelMap[start] & MapLabel) {
            message = MsgOverlayDefine;
            return false;
        }
        // Example: DW('T', 1000H-1002H) covers 3 bytes and fails with the odd-block message;
        // 1000H-1003H holds two words.
        if (kind == CtlDW && (last - start + 1) % 2 != 0) {
            message = MsgDwBlockOdd;
            return false;
        }
        DisasmLabelMap[start] |= MapLabel;
        // CODE sets only the label at its start; DB, DW and DS also mark every byte of their range
        // for the export to write as bytes, words or text.
        uint8_t mark = kind == CtlDB ? MapDB : kind == CtlDW ? MapDW : kind == CtlDS ? MapText : 0;
        if (mark)
            for (uint32_t a = start; a <= last; ++a)
                DisasmLabelMap[a] |= mark;
    }
    DisasmControlTable.push_back(std::move(entry));
    Index(DisasmControlTable.size() - 1);
    return true;
}

void TDisasmControl::Index(size_t e)
{
    const TDisasmControlEntry &entry = DisasmControlTable[e];
    // emplace does not replace an existing key, so for a repeated address the first entry keeps
    // the name and later ones stay only in the table.
    switch (entry.Kind) {
    case CtlData:
        data_.emplace(entry.Address, e);
        break;
    case CtlBit:
        bit_.emplace(entry.Address, e);
        break;
    case CtlCode:
        code_.emplace(entry.Address, e);
        break;
    case CtlXData:
        xdata_.emplace(entry.Address, e);
        break;
    default: // DB, DW, DS name both a code area and an external address
        code_.emplace(entry.Address, e);
        xdata_.emplace(entry.Address, e);
        break;
    }
}

// The name returned points into DisasmControlTable and is valid until the table next grows or is
// cleared.
static const std::string &Lookup(const std::unordered_map<uint32_t, size_t> &m,
                                 const std::vector<TDisasmControlEntry> &table, uint32_t key)
{
    auto it = m.find(key);
    return it == m.end() ? NoName : table[it->second].Name;
}

// DataName and BitName take 8-bit addresses, so a DATA entry above FFh is in the table but never
// found here.
const std::string &TDisasmControl::DataName(uint8_t a) const { return Lookup(data_, DisasmControlTable, a); }
const std::string &TDisasmControl::BitName(uint8_t a) const { return Lookup(bit_, DisasmControlTable, a); }
const std::string &TDisasmControl::CodeName(uint16_t a) const { return Lookup(code_, DisasmControlTable, a); }
const std::string &TDisasmControl::XDataName(uint16_t v) const { return Lookup(xdata_, DisasmControlTable, v); }

// Reads code_, which holds CODE and area entries, so the export can find the comment of whatever
// entry starts at a label.
const TDisasmControlEntry *TDisasmControl::CodeEntry(uint16_t a) const
{
    auto it = code_.find(a);
    return it == code_.end() ? nullptr : &DisasmControlTable[it->second];
}

} // namespace orlo
