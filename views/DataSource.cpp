/*
 * Turns a byte range of a memory-space copy into source text. Each pass of GenerateDataSource's
 * outer loop builds one line. That line is either a run of values packed high byte first from the
 * buffer and formatted by ValueText under the settings' radix and language, or, for strings,
 * quoted printable runs mixed with numbers. DataSourceBuffer supplies the copy and DataSourceTop
 * the space's top, and the range check reuses the block commands' address rule.
 */
#include "views/DataSource.h"

#include "common/Helpers.h"
#include "common/RealNumbers.h"
#include "mcs51/MemoryImages.h"
#include "views/BlockCommands.h"

#include <algorithm>

namespace orlo {

namespace {

// Addresses past the buffer's end read as 0, so a value that straddles the end is padded with zero
// bytes.
uint8_t At(const std::vector<uint8_t> &b, uint64_t a) { return a < b.size() ? b[a] : 0; }

// Byte count of one value; bytes, strings and any unknown type take one byte.
int SizeOf(uint8_t type)
{
    switch (type) {
    case SourceWord:
        return 2;
    case SourceDword:
    case SourceFloat:
        return 4;
    default:
        return 1;
    }
}

std::string ValueText(uint32_t v, uint8_t type, const TDataSourceSettings &s)
{
    // A real is handed to FloatToText as four bytes, high byte first, reversed when SwapFloatBytes
    // is set.
    if (type == SourceFloat) {
        TRealBytes r{static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                     static_cast<uint8_t>(v)};
        if (s.SwapFloatBytes)
            std::reverse(r.begin(), r.end());
        return FloatToText(r);
    }
    const int size = SizeOf(type);
    if (s.Radix == 1) {
        const std::string d = HexDigitsOf(v, size * 2);
        if (s.Language == 1)
            return "0x" + d;
        // An assembler hexadecimal number must not start with a letter, so "FFH" becomes "0FFH";
        // InsertLeftZero adds the 0 in every case.
        const bool letter = d[0] >= 'A';
        return ((letter || s.InsertLeftZero) ? "0" : "") + d + "H";
    }
    std::string d = std::to_string(v);
    if (s.InsertLeftZero) {
        // 3, 5 and 10 are the widest decimal texts of 8, 16 and 32 bits (255, 65535, 4294967295).
        const size_t width = size == 1 ? 3 : size == 2 ? 5 : 10;
        // A leading zero makes a C constant octal ("010" is 8): the C form
        // keeps the columns with blanks instead.
        if (d.size() < width)
            d.insert(0, width - d.size(), s.Language == 1 ? ' ' : '0');
    }
    return d;
}

} // namespace

std::vector<uint8_t> DataSourceBuffer(const TMemoryImages &images, uint8_t kind)
{
    // Any kind other than XDATA or DATA is taken as code.
    switch (kind) {
    case DataSourceXData:
        return {images.XDataImage.begin(), images.XDataImage.begin() + 0x10000};
    case DataSourceData:
        return {images.DataImage.begin(), images.DataImage.begin() + 0x100};
    default:
        return {images.CodeImage.begin(), images.CodeImage.begin() + 0x10000};
    }
}

uint32_t DataSourceTop(uint8_t kind) { return kind == DataSourceData ? 0xFF : 0xFFFF; }

uint16_t CheckDataSourceRange(const std::string &startText, const std::string &endText, uint8_t kind,
                              uint32_t &start, uint32_t &end)
{
    return CheckAddressRange(startText, endText, DataSourceTop(kind), start, end);
}

std::string DataSourceDefaultEnd(uint8_t kind)
{
    // DATA's top, FFh, lies below 100h and becomes the default end; the 64 KB spaces propose
    // "100h".
    return DataSourceTop(kind) < 0x100 ? HexNumberText(DataSourceTop(kind), 2) : "100h";
}

std::string GenerateDataSource(const std::vector<uint8_t> &buffer, uint32_t start, uint32_t end,
                               const TDataSourceSettings &s)
{
    static const int PerLine[] = {1, 2, 4, 8, 16};
    // ColIndex 0..4 picks 1, 2, 4, 8 or 16 values per line; anything else gives 16.
    const int n = (s.ColIndex >= 0 && s.ColIndex <= 4) ? PerLine[s.ColIndex] : 16;
    const bool c = s.Language == 1;
    std::string prefix;
    if (!c) {
        switch (s.Type) {
        case SourceWord:
            prefix = "DW    ";
            break;
        case SourceDword:
            prefix = "DL    ";
            break;
        case SourceFloat:
            prefix = "DR    ";
            break;
        default:
            prefix = "DB    ";
            break;
        }
    }
    std::string out;
    // Kept 64-bit so that stepping past an end at the 32-bit top cannot wrap to 0 and loop
    // forever.
    uint64_t cur = start;
    const int size = SizeOf(s.Type);
    while (cur <= end) {
        std::string line = prefix;
        if (s.Type == SourceString) {
            std::string body;
            bool open = false;
            // A string line is closed once its body passes 66 characters; the last item added may
            // run it a little longer.
            while (body.size() <= 66 && cur <= end) {
                const uint8_t b = At(buffer, cur++);
                // A double quote would end the string, and in C a backslash
                // would start an escape: those are written as numbers.
                const bool inString = b >= 32 && b <= 126 && b != '"' && !(c && b == '\\');
                if (inString) {
                    if (!open) {
                        body += '"';
                        open = true;
                    }
                    body += static_cast<char>(b);
                } else {
                    if (open) {
                        body += "\", ";
                        open = false;
                    }
                    body += ValueText(b, SourceByte, s) + ", ";
                }
            }
            if (open)
                body += "\", ";
            // Assembler lines drop the trailing ", "; the C form keeps it.
            if (!c && body.size() >= 2 && body.compare(body.size() - 2, 2, ", ") == 0)
                body.resize(body.size() - 2);
            line += body;
        } else {
            for (int i = 1; i <= n && cur <= end; ++i) {
                uint32_t v = 0;
                for (int k = 0; k < size; ++k)
                    v = (v << 8) | At(buffer, cur + static_cast<uint64_t>(k));
                cur += static_cast<uint64_t>(size);
                line += ValueText(v, s.Type, s);
                // In C every value but the range's last is followed by a comma, line ends
                // included; an assembler line ends without one.
                if (cur <= end && (c || i < n))
                    line += ", ";
            }
        }
        out += line;
        out += '\n';
    }
    return out;
}

} // namespace orlo
