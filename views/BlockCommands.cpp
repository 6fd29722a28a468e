/*
 * Reads and checks the text fields of the block fill and move dialogs, then fills or moves a range
 * of a simulated memory space. The Check functions turn start, end and value text into
 * TBlockParams and return 0 or a message number, changing params only on success. FillBlock and
 * MoveBlock copy the whole space out of the memory images, change the range in that copy and write
 * just the changed addresses back through the target model. ParseObjectAddress separately reads
 * one 16-bit address in decimal or hex.
 */
#include "views/BlockCommands.h"

#include "common/Helpers.h"
#include "common/MessageNumbers.h"
#include "mcs51/MemoryImages.h"
#include "sim51/TargetModel.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace orlo {

// Skips leading blanks, needs a digit first, then takes a run of digits, A-F and H (upper-cased);
// a trailing H reads the run as hex, a trailing B as binary, anything else as decimal, so "0FFh"
// gives 255, "101B" gives 5 and "1AB" fails.
bool ParseBlockNumber(const std::string &text, uint32_t &value)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i])))
        return false;
    std::string run;
    while (i < text.size()) {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
        if (!std::isdigit(static_cast<unsigned char>(c)) && !(c >= 'A' && c <= 'F') && c != 'H')
            break;
        run += c;
        ++i;
    }
    // Only a space may follow the number; a tab or any other character rejects the whole text.
    if (i < text.size() && text[i] != ' ')
        return false;
    uint32_t v = 0;
    // The run holds at least the leading digit checked above, so back() is valid.
    const char last = run.back();
    if (last == 'H') {
        run.pop_back();
        if (run.empty())
            return false;
        for (char c : run) {
            // An H inside the digits, as in "1H2H", is rejected.
            if (c == 'H')
                return false;
            v = (v << 4) + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : c - 'A' + 10);
        }
    } else if (last == 'B') {
        run.pop_back();
        if (run.empty())
            return false;
        for (char c : run) {
            if (c != '0' && c != '1')
                return false;
            v = (v << 1) + static_cast<uint32_t>(c - '0');
        }
    } else {
        for (char c : run) {
            if (!std::isdigit(static_cast<unsigned char>(c)))
                return false;
            v = v * 10 + static_cast<uint32_t>(c - '0');
        }
    }
    value = v;
    return true;
}

uint32_t BlockSpaceTop(TDataKind kind)
{
    // CODE and XDATA are 64 KiB spaces; every other kind is treated as 256 bytes.
    return (kind == TDataKind::XData || kind == TDataKind::Code) ? 0xFFFF : 0xFF;
}

// The start is checked first, so a bad start is reported even when the end is also bad; first and
// last are written only when all three checks pass.
uint16_t CheckAddressRange(const std::string &start, const std::string &end, uint32_t spaceTop, uint32_t &first,
                           uint32_t &last)
{
    uint32_t s = 0, e = 0;
    if (!ParseBlockNumber(start, s) || s > spaceTop)
        return MsgStartAddressError;
    if (!ParseBlockNumber(end, e) || e > spaceTop)
        return MsgEndAddressError;
    if (e < s)
        return MsgEndBeforeStart;
    first = s;
    last = e;
    return 0;
}

namespace {

// The space's bytes as the block commands see them (DATA: 00h-7Fh of the
// direct image and 80h-FFh of the indirect upper RAM).
std::vector<uint8_t> SpaceBytes(TDataKind kind, const TMemoryImages &m)
{
    switch (kind) {
    case TDataKind::Code:
        // The images must hold at least 64 KiB for CODE and XDATA.
        return {m.CodeImage.begin(), m.CodeImage.begin() + 0x10000};
    case TDataKind::XData:
        return {m.XDataImage.begin(), m.XDataImage.begin() + 0x10000};
    default: {
        std::vector<uint8_t> b(256);
        std::copy(m.DataImage.begin(), m.DataImage.begin() + 0x80, b.begin());
        std::copy(m.UpperIData.begin() + 0x80, m.UpperIData.begin() + 0x100, b.begin() + 0x80);
        return b;
    }
    }
}

// bytes is indexed by absolute address; CODE and the 256-byte spaces are written one byte at a
// time, XDATA as one block.
void WriteRange(TDataKind kind, TTargetModel &model, const std::vector<uint8_t> &bytes, uint32_t first,
                uint32_t last)
{
    switch (kind) {
    case TDataKind::Code:
        for (uint32_t a = first; a <= last; ++a)
            model.WriteCode(static_cast<uint16_t>(a), bytes[a]);
        break;
    case TDataKind::XData:
        model.WriteXDataBlock(static_cast<uint16_t>(first), bytes.data() + first, last - first + 1);
        break;
    default:
        for (uint32_t a = first; a <= last; ++a)
            model.WriteIData(static_cast<uint8_t>(a), bytes[a]);
        break;
    }
}

// Any kind other than these three makes FillBlock and MoveBlock return false without writing.
bool Writable(TDataKind kind)
{
    return kind == TDataKind::Code || kind == TDataKind::XData || kind == TDataKind::Data;
}

} // namespace

uint16_t CheckFillDialog(const std::string &start, const std::string &end, const std::string &fill, int mode,
                         uint32_t spaceTop, TBlockParams &params)
{
    // Works on a copy so a failed check leaves the caller's params untouched.
    TBlockParams p = params;
    if (uint16_t e = CheckAddressRange(start, end, spaceTop, p.BlockStart, p.BlockEnd))
        return e;
    if (!ParseBlockNumber(fill, p.FillValue))
        return MsgFillValueError;
    // A mode outside 0 to 3 falls back to 0.
    p.FillMode = static_cast<uint8_t>((mode < 0 || mode > 3) ? 0 : mode);
    params = p;
    return 0;
}

uint16_t CheckMoveDialog(const std::string &start, const std::string &end, const std::string &dest,
                         uint32_t spaceTop, TBlockParams &params)
{
    TBlockParams p = params;
    if (uint16_t e = CheckAddressRange(start, end, spaceTop, p.BlockStart, p.BlockEnd))
        return e;
    if (!ParseBlockNumber(dest, p.BlockDest) || p.BlockDest > spaceTop ||
        uint64_t{p.BlockDest} + (p.BlockEnd - p.BlockStart) > spaceTop)
        return MsgMoveAddressError;
    params = p;
    return 0;
}

bool FillBlock(TDataKind kind, TTargetModel &model, TMemoryImages &images, const TBlockParams &p)
{
    // The range is checked again here, so params that bypassed CheckFillDialog still cannot reach
    // past the space.
    if (!Writable(kind) || p.BlockEnd < p.BlockStart || p.BlockEnd > BlockSpaceTop(kind))
        return false;
    std::vector<uint8_t> bytes = SpaceBytes(kind, images);
    const uint8_t b = static_cast<uint8_t>(p.FillValue);
    const uint16_t w = static_cast<uint16_t>(p.FillValue);
    switch (p.FillMode) {
    // Words go high byte first: 1234h over 10h-14h with increase gives 12 34 12 35 12, the last
    // byte of an odd-length range taking only the high byte.
    case FillWordConstant:
    case FillWordIncrease: {
        uint16_t value = w;
        for (uint32_t a = p.BlockStart; a <= p.BlockEnd; a += 2) {
            bytes[a] = static_cast<uint8_t>(value >> 8);
            if (a + 1 <= p.BlockEnd)
                bytes[a + 1] = static_cast<uint8_t>(value);
            if (p.FillMode == FillWordIncrease)
                ++value;
        }
        break;
    }
    case FillByteIncrease: {
        uint8_t value = b;
        for (uint32_t a = p.BlockStart; a <= p.BlockEnd; ++a)
            bytes[a] = value++;
        break;
    }
    // The constant byte mode and any unknown mode fill with the low byte of FillValue.
    default:
        for (uint32_t a = p.BlockStart; a <= p.BlockEnd; ++a)
            bytes[a] = b;
        break;
    }
    WriteRange(kind, model, bytes, p.BlockStart, p.BlockEnd);
    return true;
}

bool MoveBlock(TDataKind kind, TTargetModel &model, TMemoryImages &images, const TBlockParams &p)
{
    const uint32_t top = BlockSpaceTop(kind);
    if (!Writable(kind) || p.BlockEnd < p.BlockStart || p.BlockEnd > top ||
        uint64_t{p.BlockDest} + (p.BlockEnd - p.BlockStart) > top)
        return false;
    std::vector<uint8_t> bytes = SpaceBytes(kind, images);
    const uint32_t n = p.BlockEnd - p.BlockStart + 1;
    // Through a copy, so an overlapping destination keeps the source's bytes.
    const std::vector<uint8_t> source(bytes.begin() + p.BlockStart, bytes.begin() + p.BlockStart + n);
    std::copy(source.begin(), source.end(), bytes.begin() + p.BlockDest);
    // Only the destination range is written back; the source keeps its bytes unless they overlap.
    WriteRange(kind, model, bytes, p.BlockDest, p.BlockDest + n - 1);
    return true;
}

// Leading spaces and trailing blanks are dropped; a trailing H or h reads hex, a leading $ reads
// hex, else decimal, so "$1F" and "1Fh" both give 31 and "65536" gives nothing.
std::optional<uint16_t> ParseObjectAddress(const std::string &raw)
{
    std::string text = TrimTrailingBlanks(raw);
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    text = text.substr(i);
    if (text.empty())
        return std::nullopt;
    uint64_t v = 0;
    auto hex = [&](const std::string &digits) -> bool {
        // At most 8 hex or 10 decimal digits keeps v within uint64_t, so the FFFFh limit below
        // still rejects large inputs.
        if (digits.empty() || digits.size() > 8)
            return false;
        for (char c : digits) {
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                return false;
            v = v * 16 + static_cast<uint64_t>(std::isdigit(static_cast<unsigned char>(c))
                                                   ? c - '0'
                                                   : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10);
        }
        return true;
    };
    const char last = text.back();
    // The H suffix is tested before the $ prefix, so "$12H" is read as hex "$12" and fails.
    if (last == 'H' || last == 'h') {
        if (!hex(text.substr(0, text.size() - 1)))
            return std::nullopt;
    } else if (text[0] == '$') {
        if (!hex(text.substr(1)))
            return std::nullopt;
    } else {
        if (text.size() > 10)
            return std::nullopt;
        for (char c : text) {
            if (!std::isdigit(static_cast<unsigned char>(c)))
                return std::nullopt;
            v = v * 10 + static_cast<uint64_t>(c - '0');
        }
    }
    if (v > 0xFFFF)
        return std::nullopt;
    return static_cast<uint16_t>(v);
}

} // namespace orlo
