/*
 * Reads and writes Intel HEX text. ParseIntelHex walks the text line by line, keeping its own line
 * count so that an error names the line an editor shows. It checks each record's digits and
 * checksum, follows extended address records into a running base and collects the data records,
 * then looks past a type 01 end record for another file's records. Records reach the result only
 * after every line has passed, so a failed parse returns none. ComposeIntelHex goes the other way:
 * it cuts a byte range into 32-byte type 00 records and closes with an end record and a Ctrl-Z.
 */
#include "toolchain/hex/IntelHex.h"

#include "common/Helpers.h"
#include "common/Reasons.h"

namespace orlo {

namespace {

// Value of one hex digit in either case, or -1 for any other character, which readByte takes as a
// bad digit.
int DigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Tab, 20h-7Fh and A0h-FFh pass; any other control character or 80h-9Fh fails the whole parse,
// even on a line that would be skipped as stray.
bool AllowedInLine(unsigned char c) { return c == 0x09 || (c >= 0x20 && c <= 0x7F) || c >= 0xA0; }

constexpr uint8_t TypeData = 0x00;
constexpr uint8_t TypeEnd = 0x01;
constexpr uint8_t TypeSegment = 0x02;
constexpr uint8_t TypeSegmentStart = 0x03;
constexpr uint8_t TypeLinear = 0x04;
constexpr uint8_t TypeLinearStart = 0x05;

} // namespace


bool ParseIntelHex(std::string_view text, size_t imageSize, THexParseResult &result)
{
    result = {};
    std::vector<THexRecord> records;
    uint32_t base = 0;
    size_t pos = 0, lineNo = 0, nextLine = 1;
    // firstStray and strays feed THexDamage; endRecord is set by either kind of ending, endType
    // only by a type 01 record, and only endType starts the check for records after the end.
    size_t firstStray = 0, strays = 0;
    bool endRecord = false, endType = false;
    // Sets the error fields and returns false, so each check can return fail(...) directly;
    // Records stays empty because it is filled only after the loop.
    auto fail = [&](const std::string &why) {
        result.ErrorLine = lineNo;
        result.Error = ReasonText("line %s: %s", {std::to_string(lineNo), why});
        return false;
    };
    while (pos < text.size()) {
        // One line: up to CR, LF, Ctrl-Z or the end of the text.
        size_t end = pos;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n' && text[end] != 0x1A)
            ++end;
        std::string_view line = text.substr(pos, end - pos);
        // Lines as an editor counts them: CR LF, a lone LF or a lone CR ends one.
        lineNo = nextLine;
        // A Ctrl-Z ends the text once this line is handled; the terminator loop below does not
        // step over it, so pos stays on it.
        bool ctrlZ = end < text.size() && text[end] == 0x1A;
        pos = end;
        while (pos < text.size() && (text[pos] == '\r' || text[pos] == '\n')) {
            // CR followed by LF is one terminator of two characters; a lone CR or LF is one as
            // well, and each adds one to nextLine.
            pos += text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n' ? 2 : 1;
            ++nextLine;
        }

        for (char c : line)
            if (!AllowedInLine(static_cast<unsigned char>(c)))
                return fail(ReasonText("a character that no HEX file holds"));
        // Anything but a record (blanks too) is skipped, and noted.
        if (!line.empty() && (line.size() < 2 || line[0] != ':')) {
            // A line of only ":" counts as stray too, because a record needs at least two
            // characters.
            if (strays++ == 0)
                firstStray = lineNo;
        }
        if (line.size() >= 2 && line[0] == ':') {
            size_t at = 1;
            uint8_t sum = 0;
            // Reads the two digits at 'at' into one byte and advances past them; false when fewer
            // than two characters remain or either is not a hex digit.
            auto readByte = [&](uint8_t &out) {
                if (at + 2 > line.size())
                    return false;
                int hi = DigitValue(line[at]), lo = DigitValue(line[at + 1]);
                if (hi < 0 || lo < 0)
                    return false;
                out = uint8_t(hi * 16 + lo);
                at += 2;
                return true;
            };
            uint8_t count = 0, addrHi = 0, addrLo = 0, type = 0, checksum = 0;
            if (!readByte(count) || !readByte(addrHi) || !readByte(addrLo) || !readByte(type))
                return fail(ReasonText("a record header that is short or holds a bad digit"));
            // Every byte from the count through the data is summed modulo 256, and with the
            // checksum added the total must be 0. Example: 02 0000 04 0001 sums to 07h, so its
            // checksum is F9h.
            sum = uint8_t(count + addrHi + addrLo + type);
            std::vector<uint8_t> data(count);
            for (auto &b : data) {
                if (!readByte(b))
                    return fail(ReasonText("record data that is short or holds a bad digit"));
                sum = uint8_t(sum + b);
            }
            if (!readByte(checksum))
                return fail(ReasonText("a record checksum that is missing or holds a bad digit"));
            if (uint8_t(sum + checksum) != 0)
                return fail(ReasonText("a record checksum that does not match"));
            // Two records on one line would otherwise lose the second silently.
            if (at != line.size())
                return fail(ReasonText("characters after the record's checksum"));
            const uint32_t offset = uint32_t(addrHi) << 8 | addrLo;
            bool ended = false;
            switch (type) {
            case TypeData:
                if (count == 0) {
                    ended = true;
                    break;
                }
                // Summed in 64 bits because base can reach FFFF0000h, and adding an offset of
                // FFFFh and a count would wrap 32 bits. Example: imageSize 10000h, base 0, offset
                // FFF0h and count 20h reach 10010h, which fails.
                if (uint64_t(base) + offset + count > imageSize)
                    return fail(ReasonText("data beyond the end of the image"));
                records.push_back({base + offset, std::move(data)});
                break;
            case TypeEnd:
                ended = true;
                endType = true;
                break;
            case TypeSegment:
            case TypeLinear:
                if (count != 2)
                    return fail(ReasonText("an extended address record without two bytes"));
                // A segment base is the value times 16, a linear base the value moved to the upper
                // half: data 12 34 gives 12340h with type 02 and 12340000h with type 04. The base
                // holds for every later data record until the next such record.
                base = (uint32_t(data[0]) << 8 | data[1]) << (type == TypeSegment ? 4 : 16);
                break;
            case TypeSegmentStart:
            // Start address records are checked like any other record but change nothing.
            case TypeLinearStart:
                break;
            default:
                return fail(ReasonText("an unknown record type %s", HexByte(type)));
            }
            // An empty data record ends the file as well (older tools end
            // with one); what follows it is not read, as before.
            if (ended) {
                endRecord = true;
                // Leaves the line loop, not just the switch, with pos at the next line. A file
                // ended by a count-0 data record leaves endType false, so nothing after it is
                // examined.
                break;
            }
        }
        if (ctrlZ)
            break;
    }
    // A record after the end record: the file may be two in one, the start
    // of one written over the start of another (a save cut short). Which
    // records are the file's cannot be told. (Text there is no record.)
    if (endType)
        for (size_t at = pos; at < text.size() && text[at] != 0x1A;) {
            size_t end = at;
            while (end < text.size() && text[end] != '\r' && text[end] != '\n' && text[end] != 0x1A)
                ++end;
            lineNo = nextLine;
            // Only a non-empty line starting with ':' fails, and lineNo is set first so the error
            // names that line. Other lines after the end are ignored, and the scan stops at a
            // Ctrl-Z.
            if (end > at && text[at] == ':')
                return fail(ReasonText("a record after the end record: the file may be two files in one (a save cut short)"));
            at = end;
            while (at < text.size() && (text[at] == '\r' || text[at] == '\n')) {
                at += text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
                ++nextLine;
            }
        }
    result.Records = std::move(records);
    // EndRecord is false only when the text ran out, or a Ctrl-Z came, before any record ended the
    // data.
    result.Damage = {endRecord, firstStray, strays};
    return true;
}

std::string ComposeIntelHex(const uint8_t *image, uint16_t Start, uint16_t End)
{
    std::string out;
    // Held in 32 bits: Start 0 and End FFFFh give 65536, which a uint16_t could not hold.
    uint32_t remaining = uint32_t(End) - Start + 1;
    uint32_t address = Start;
    while (remaining > 0) {
        // Whole 32-byte records first, then the rest: Start 0100h and End 0140h give 41h bytes as
        // records of 32, 32 and 1.
        uint8_t n = uint8_t(remaining < 32 ? remaining : 32);
        // The checksum starts with the count, the address's high byte and its low byte (the
        // uint8_t cast keeps only the low byte); type 00 adds nothing.
        uint8_t sum = uint8_t(n + (address >> 8) + address);
        out += ':';
        out += HexByte(n);
        out += HexWord(uint16_t(address));
        out += "00";
        for (uint8_t i = 0; i < n; ++i) {
            uint8_t b = image[address + i];
            out += HexByte(b);
            sum = uint8_t(sum + b);
        }
        // The two's complement of the sum, so that all the record's bytes add to 0 modulo 256.
        out += HexByte(uint8_t(-sum));
        out += "\r\n";
        address += n;
        remaining -= n;
    }
    // The end record's checksum covers count 0, the two bytes of Start and type 01.
    uint8_t sum = uint8_t(0 + (Start >> 8) + Start + 1);
    out += ":00" + HexWord(Start) + "01" + HexByte(uint8_t(-sum)) + "\r\n";
    out += '\x1A';
    return out;
}

} // namespace orlo
