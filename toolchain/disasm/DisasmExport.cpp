/*
 * Turns a range of code memory into text, writes it to the output file named in the settings and
 * reports a message item. The listing path disassembles one instruction after another. The source
 * path reads the control file, points the disassembler at it with the export flag on, and calls
 * DisasmSourceText. That function runs a label pass and an overlap pass that add marks to
 * DisasmLabelMap, then walks the range writing EQU lines, labels, DB and DW data, text and ORG
 * gaps. The disassembler's former state is restored before writing, and since the passes change
 * the map, each source export rereads the control file first.
 */
#include "toolchain/disasm/DisasmExport.h"

#include "common/AtomicFile.h"
#include "mcs51/Instructions.h"
#include "common/Helpers.h"
#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "common/Platform.h"
#include "common/TextCodec.h"
#include "toolchain/disasm/SfrNames.h"
#include "toolchain/disasm/Disassembler.h"

#include <algorithm>

namespace orlo {

namespace {

// Column of every directive and instruction; labels and EQU names start at column 0.
constexpr const char *Indent = "        ";
// Text areas are split into lines of at most this many bytes.
constexpr uint32_t TextBytesPerLine = 32;

// The name is padded to 15 columns, or followed by one blank when it is 15 or longer, so EQU lines
// up for all but long names.
std::string EquLine(const std::string &name, const std::string &value)
{
    std::string line = name;
    if (line.size() < 15)
        line.resize(15, ' ');
    else
        line += ' ';
    return line + "EQU    " + value + "\n";
}

bool HasAnyOf(const std::string &s, const char *chars) { return s.find_first_of(chars) != std::string::npos; }

// Counts the bytes from a that carry mark, stopping before a label (the first
// byte counts whatever it carries) and at the end of the range.
uint32_t RunLength(const TDisasmControl &c, uint32_t a, uint32_t end, uint8_t mark)
{
    // n starts at 1, so the first byte always counts, label or not. Example: DB marks on
    // 100h-104h, a label at 103h and end 110h give n = 3.
    uint32_t n = 1;
    while (a + n <= end && (c.DisasmLabelMap[a + n] & mark) && !(c.DisasmLabelMap[a + n] & MapLabel))
        ++n;
    return n;
}

std::string JoinItems(const std::vector<std::string> &items)
{
    std::string s;
    for (size_t i = 0; i < items.size(); ++i)
        s += (i ? ", " : "") + items[i];
    return s;
}

// A text area's bytes as DB items: printable runs quoted, other bytes (and
// the quote itself) as byte texts.
std::string TextItems(TDisassembler &dis, uint32_t a, uint32_t count)
{
    std::vector<std::string> items;
    std::string run;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t b = dis.ReadCode(static_cast<uint16_t>(a + i));
        // Bytes 20h-7Fh other than the quote join the current quoted run. Example: 'H', 'i', 27h,
        // 0 give 'Hi' followed by two byte items.
        if (b >= 0x20 && b < 0x80 && b != '\'') {
            run += static_cast<char>(b);
            continue;
        }
        if (!run.empty()) {
            items.push_back("'" + run + "'");
            run.clear();
        }
        items.push_back(ByteText(b));
    }
    if (!run.empty())
        items.push_back("'" + run + "'");
    return JoinItems(items);
}

bool WriteOutput(TDisasmExportContext &ctx, const std::string &text)
{
    const std::string &name = ctx.Settings.DisAsmEdit;
    std::string why;
    // The listing is written without a question, as a build's outputs are:
    // it takes the name, never the file a link there leads to.
    if (!WriteGeneratedFile(name, text, &why)) {
        ctx.Messages.AddMessageItem(MsgKindError, MsgLinkNote, {}, -1, -1,
                                    GetMessageText(MsgFileWriteError, ctx.Chinese) + name + " (" + why + ")", MsgFileWriteError);
        return false;
    }
    ctx.Messages.AddMessageItem(MsgKindInformation, MsgLinkFile, name, -1, -1,
                                GetMessageText(MsgDisassembleTitle, ctx.Chinese) + ": " + name, MsgDisassembleTitle);
    return true;
}

// The range in code memory: addresses above FFFFh do not exist.
bool ClampRange(uint32_t &start, uint32_t &end)
{
    // Only end is clamped: start FFF0h with end 1FFFFh becomes FFF0h-FFFFh, and a start above end
    // gives false so no line is written.
    end = std::min<uint32_t>(end, 0xFFFF);
    return start <= end;
}

} // namespace

std::string DisasmListingText(TDisassembler &dis, uint32_t start, uint32_t end)
{
    std::string out = "\n";
    if (ClampRange(start, end)) {
        // a is 32-bit, so an instruction whose bytes pass FFFFh moves a above end and the loop
        // stops instead of wrapping to 0.
        for (uint32_t a = start; a <= end;) {
            uint8_t len = dis.DisassembleAt(static_cast<uint16_t>(a));
            out += TrimTrailingBlanks(dis.DisasmLine.substr(0, 50)) + "\n";
            a += len;
        }
    }
    return out + "\n";
}

std::string DisasmSourceText(TDisassembler &dis, TDisasmControl &c, const ISfrNames &registers,
                             bool genOrloDef, uint32_t start, uint32_t end)
{
    auto &map = c.DisasmLabelMap;
    bool haveRange = ClampRange(start, end);
    // The cast wraps addresses past FFFFh to 0, as operand bytes of an instruction at the top of
    // memory may need.
    auto code = [&](uint32_t a) { return dis.ReadCode(static_cast<uint16_t>(a)); };

    // Label pass: every code target gets a label. Only targets that the
    // output defines are marked: one outside the range or in a left-out area
    // keeps its number, or the source would name a label it never defines.
    for (uint32_t a = start; haveRange && a <= end;) {
        // Bytes of DB, DW, DS and NULL areas are not instructions, so they are stepped over one at
        // a time.
        if (map[a] & MapArea) {
            ++a;
            continue;
        }
        uint8_t op = code(a);
        uint16_t target;
        // A target is marked only when the output defines it, that is inside the range and outside
        // a NULL area.
        if (CodeTargetOf(static_cast<uint16_t>(a), op, code(a + 1), code(a + 2), target) && target >= start &&
            target <= end && !(map[target] & MapNull))
            map[target] |= MapLabel;
        a += InstrLengthTable[op];
    }
    // Overlap pass: an instruction with a mark inside becomes a DB byte and
    // decoding goes on at the next address.
    for (uint32_t a = start; haveRange && a <= end;) {
        if (map[a] & MapArea) {
            ++a;
            continue;
        }
        uint8_t len = InstrLengthTable[code(a)];
        bool inside = false;
        // Any mark on an operand byte counts, including labels from the pass above. Example: a
        // 3-byte instruction at 200h with a label at 201h makes 200h a split DB byte, and decoding
        // resumes at 201h.
        for (uint8_t i = 1; i < len; ++i)
            inside = inside || map[static_cast<uint16_t>(a + i)] != 0;
        if (inside) {
            map[a] |= MapDB | MapSplit;
            ++a;
        } else {
            a += len;
        }
    }

    std::string out = "\n";
    if (genOrloDef) {
        // Register EQUs come first, bytes then bits, each group closed by a blank line; names
        // holding a dot are left out.
        for (bool bits : {false, true}) {
            for (const TSfrSymbol &d : registers.ExportSymbols(bits))
                if (!HasAnyOf(d.Name, "."))
                    out += EquLine(d.Name, ByteText(d.Value));
            out += "\n";
        }
    }
    // Writes an EQU for each entry of one kind; names holding +, - or . are skipped but still
    // count toward the blank line that ends the group.
    auto controlEqus = [&](uint8_t kind, auto valueText) {
        bool any = false;
        for (const TDisasmControlEntry &e : c.DisasmControlTable) {
            if (e.Kind != kind)
                continue;
            any = true;
            if (!HasAnyOf(e.Name, "+-."))
                out += EquLine(e.Name, valueText(e.Address));
        }
        if (any)
            out += "\n";
    };
    // DATA addresses below 100h are written as a byte, larger ones as a word.
    controlEqus(CtlData, [](uint32_t a) {
        return a < 0x100 ? ByteText(static_cast<uint8_t>(a)) : WordToHexText(static_cast<uint16_t>(a));
    });
    controlEqus(CtlBit, [](uint32_t a) { return ByteText(static_cast<uint8_t>(a)); });
    controlEqus(CtlXData, [](uint32_t a) { return WordToHexText(static_cast<uint16_t>(a)); });
    // The first ORG is written even when the range is empty, so the text always holds ORG and END.
    out += std::string(Indent) + "ORG    " + WordToHexText(static_cast<uint16_t>(start)) + "\n";

    for (uint32_t a = start; haveRange && a <= end;) {
        uint8_t m = map[a];
        // A label line gets the comment of the CODE or area entry at that address; inside a NULL
        // area only the comment is written, as no code is placed there.
        if (m & MapLabel) {
            const TDisasmControlEntry *e = c.CodeEntry(static_cast<uint16_t>(a));
            if (e && !e->Comment.empty())
                out += "; " + e->Comment + "\n";
            if (!(m & MapNull))
                out += dis.CodeAddressText(static_cast<uint16_t>(a)) + ":\n";
        }
        // MapDB is tested first, so a split byte, or any byte with DB among other marks, is
        // written as DB, 8 bytes to a line.
        if (m & MapDB) {
            uint32_t n = RunLength(c, a, end, MapDB);
            for (uint32_t i = 0; i < n; i += 8) {
                std::vector<std::string> items;
                for (uint32_t j = i; j < std::min(n, i + 8); ++j)
                    items.push_back(ByteText(code(a + j)));
                out += std::string(Indent) + "DB     " + JoinItems(items) + "\n";
            }
            a += n;
        } else if (m & MapDW) {
            // A run cut short by a label or the range end leaves an odd byte:
            // it is written as DB, so that no word swallows the label.
            uint32_t n = RunLength(c, a, end, MapDW);
            uint32_t words = n / 2;
            for (uint32_t i = 0; i < words; i += 8) {
                std::vector<std::string> items;
                for (uint32_t j = i; j < std::min(words, i + 8); ++j)
                    items.push_back(WordToHexText(static_cast<uint16_t>(code(a + 2 * j) << 8 | code(a + 2 * j + 1))));
                out += std::string(Indent) + "DW     " + JoinItems(items) + "\n";
            }
            if (n % 2)
                out += std::string(Indent) + "DB     " + ByteText(code(a + n - 1)) + "\n";
            a += n;
        } else if (m & MapText) {
            uint32_t n = RunLength(c, a, end, MapText);
            // Each line takes up to 32 bytes; a 70-byte run gives lines of 32, 32 and 6.
            for (uint32_t i = 0; i < n; i += TextBytesPerLine)
                out += std::string(Indent) + "DB     " + TextItems(dis, a + i, std::min(TextBytesPerLine, n - i)) +
                       "\n";
            a += n;
        } else if (m & MapNull) {
            // The gap runs to the first unmarked address, even past end; the ORG that follows sets
            // the assembler to the address where output resumes.
            while (a <= 0xFFFF && (map[a] & MapNull))
                ++a;
            out += "\n" + std::string(Indent) + "ORG    " + WordToHexText(static_cast<uint16_t>(a)) + "\n";
        } else {
            // Every unmarked byte starts an instruction; the mnemonic's 5-column padding plus two
            // blanks lines up the operands.
            uint8_t len = dis.DisassembleAt(static_cast<uint16_t>(a));
            out += std::string(Indent) + MnemonicTable[dis.DisasmOpcode] + "  " + dis.DisasmOperandText + "\n";
            a += len;
        }
    }
    return out + "\n" + Indent + "END\n\n";
}

bool ReadDisasmControlFile(TDisasmExportContext &ctx)
{
    ctx.Control.Clear();
    // A blank name means no control file: the cleared control data stays and no item is reported.
    std::string name = TrimTrailingBlanks(ctx.Settings.CtrlFNEdit);
    if (name.empty())
        return true;
    auto error = [&](uint16_t number, int line, const std::string &text) {
        ctx.Messages.AddMessageItem(MsgKindError, MsgLinkFile, name, line, 1, text, number);
        return false;
    };
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(name, bytes))
        return error(102, -1, GetMessageText(MsgFileReadError, ctx.Chinese) + name);
    std::string text = DecodeFileText(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
    TDisasmControlError failure;
    // A parse error is reported at its line, column 1, with the message number ReadText gave.
    if (!ctx.Control.ReadText(text, failure))
        return error(failure.Message, failure.Line, GetMessageText(failure.Message, ctx.Chinese));
    ctx.Messages.AddMessageItem(MsgKindInformation, MsgLinkFile, name, -1, -1,
                                GetMessageText(MsgReadControlFile, ctx.Chinese) + name, MsgReadControlFile);
    return true;
}

bool ExportDisasmListing(TDisasmExportContext &ctx)
{
    std::string text = DisasmListingText(ctx.Dis, ctx.Settings.DisasmStart, ctx.Settings.DisasmEnd);
    return WriteOutput(ctx, text);
}

bool ExportDisasmSource(TDisasmExportContext &ctx)
{
    // A failed read of the control file stops the export before any output is written.
    if (!ReadDisasmControlFile(ctx))
        return false;
    // The Control pointer and export flag are set only while the text is built and are restored
    // before writing, so later listings format numbers as before.
    const TDisasmControl *savedControl = ctx.Dis.Control;
    ctx.Dis.Control = &ctx.Control;
    ctx.Dis.DisasmExportActive = 1;
    std::string text = DisasmSourceText(ctx.Dis, ctx.Control, ctx.Registers, ctx.Settings.GenOrloDef,
                                        ctx.Settings.DisasmStart, ctx.Settings.DisasmEnd);
    ctx.Dis.DisasmExportActive = 0;
    ctx.Dis.Control = savedControl;
    return WriteOutput(ctx, text);
}

bool ExportDisassembly(TDisasmExportContext &ctx)
{
    // Any mode other than 1 writes the listing.
    return ctx.Settings.DisAsmMode == 1 ? ExportDisasmSource(ctx) : ExportDisasmListing(ctx);
}

} // namespace orlo
