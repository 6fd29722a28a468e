/*
 * Implements the memory view's grid. Format and PerRow fix the column count and each cell's
 * address, and cells are read through the target model when drawn: PDATA is paged by the P2 byte
 * of the DATA image, and BIT goes through the bit-addressable bytes. LookOfCell clears the model's
 * ValueChanged flag before CellText and tests it after, so only reads for that cell can paint it
 * red. Typed keys fill EditBuf until the format's digit count or Enter commits them as hexadecimal
 * through WriteValue, which stores values high byte first and asks the host to refresh every view.
 * Change and Goto go through the host's expression evaluation and the prompt.
 */
#include "views/MemoryView.h"

#include "common/Helpers.h"
#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "common/Prompt.h"
#include "common/RealNumbers.h"
#include "mcs51/MemoryImages.h"
#include "mcs51/Sfr.h"
#include "sim51/TargetModel.h"
#include "views/ViewHost.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace orlo {

namespace {

// Bit address to (byte, mask) of the bit-addressable space.
void BitPlace(uint32_t address, uint8_t &byte, uint8_t &mask)
{
    // Only the low 8 bits of the address count: bit 0Dh gives mask 1 << 5 = 20h in the byte
    // BitByteAddress names.
    const uint8_t a = static_cast<uint8_t>(address);
    byte = BitByteAddress(a);
    mask = static_cast<uint8_t>(1u << (a & 7));
}

// The text without its surrounding blanks when it is a plain decimal number
// ("2.5", "-50.25", "1E-3", "7"): an optional sign, digits with at most one
// point, an optional exponent; else empty.
std::string PlainDecimalNumber(const std::string &text)
{
    // Blanks and tabs are trimmed at both ends before the number is checked.
    size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t'))
        ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t'))
        --e;
    const std::string t = text.substr(b, e - b);
    size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        ++i;
    size_t digits = 0;
    bool point = false;
    for (; i < t.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(t[i])))
            ++digits;
        else if (t[i] == '.' && !point)
            point = true;
        else
            break;
    }
    // A sign or point without a digit, as "-" or ".", is not a number.
    if (digits == 0)
        return {};
    if (i < t.size() && (t[i] == 'E' || t[i] == 'e')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-'))
            ++i;
        size_t exponent = 0;
        for (; i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])); ++i)
            ++exponent;
        // An exponent mark needs digits: "1E" and "1E+" are refused.
        if (exponent == 0)
            return {};
    }
    // Any text left after the number, as in "2.5x" or "1.2.3", makes the whole text not plain.
    return i == t.size() ? t : std::string();
}

// The typed digits as a hexadecimal number of at most 32 bits, either case.
std::optional<uint32_t> TypedHexValue(const std::string &text)
{
    // More than 8 digits cannot fit 32 bits; they are refused rather than losing the high digits.
    if (text.empty() || text.size() > 8)
        return std::nullopt;
    uint32_t v = 0;
    for (char c : text) {
        const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                      : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                      : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                                  : -1;
        if (d < 0)
            return std::nullopt;
        // "1A" gives 1Ah, that is 26.
        v = (v << 4) | static_cast<uint32_t>(d);
    }
    return v;
}

} // namespace

std::string ViewAddressText(uint32_t address) { return WordToHexText(static_cast<uint16_t>(address)); }

TMemoryView::TMemoryView(TDataKind kind, TTargetModel &model, TMemoryImages &images, IViewHost &host)
    : Kind(kind), model_(&model), images_(&images), host_(host)
{
}

void TMemoryView::DataGridInit()
{
    // XDATA and CODE are 64 KB with 4 address digits; DATA, PDATA and BIT are 256 with 2.
    const bool large = Kind == TDataKind::XData || Kind == TDataKind::Code;
    AddrDigits = large ? 4 : 2;
    SpaceSize = large ? 65536 : 256;
    // A PerRow read from elsewhere is forced to 16 unless it is 4 or 8, since the column rules
    // assume those values.
    if (PerRow != 4 && PerRow != 8 && PerRow != 16)
        PerRow = 16;
    DrawAsByte();
}

void TMemoryView::SetFormat(uint8_t format)
{
    // Changing format drops any typing and collapses the selection onto its start cell.
    Editing = 0;
    SelEndCol = SelStartCol;
    SelEndRow = SelStartRow;
    Format = format;
    // The current cell stays inside the new layout.
    if (CurCol > LastDataColumn())
        CurCol = LastDataColumn();
    if (CurCol < 1)
        CurCol = 1;
    // After SetPerRow the row count can shrink: 256 bytes at 4 a row is 64 rows, at 16 a row 16,
    // so row 40 becomes row 15.
    if (CurRow >= RowCount())
        CurRow = RowCount() - 1;
}

void TMemoryView::DrawAsByte() { SetFormat(Kind == TDataKind::Bit ? FormatBit : FormatByte); }
void TMemoryView::DrawAsWord() { SetFormat(FormatWord); }
void TMemoryView::DrawAsLong() { SetFormat(FormatLong); }
void TMemoryView::DrawAsReal() { SetFormat(FormatReal); }

void TMemoryView::SetPerRow(int perRow)
{
    PerRow = (perRow == 4 || perRow == 8) ? perRow : 16;
    DataGridInit();
}

int TMemoryView::ColumnCount() const
{
    switch (Format) {
    case FormatWord:
        // Address column, the values and the character column: words at 16 a row give 8 + 2 = 10
        // columns. Reals have no character column: 16 / 4 + 1 = 5.
        return PerRow / 2 + 2;
    case FormatLong:
        return PerRow / 4 + 2;
    case FormatReal:
        return PerRow / 4 + 1;
    default:
        return PerRow + 2;
    }
}

int TMemoryView::ColumnWidthUnits(int col, int *extraPixels) const
{
    if (extraPixels)
        *extraPixels = 0;
    if (col == 0) {
        if (Format == FormatReal && extraPixels)
            *extraPixels = 3;
        return 4;
    }
    // The character column is one unit for each byte of the row.
    if (HasCharColumn() && col == ColumnCount() - 1)
        return PerRow;
    return Format == FormatReal ? 18 : TypedWidth();
}

uint8_t TMemoryView::ReadCell(uint32_t address)
{
    switch (Kind) {
    case TDataKind::Data:
        return model_->ReadIData(static_cast<uint8_t>(address));
    case TDataKind::PData: {
        // The page's high byte comes from P2 in the DATA image: with P2 = 12h, cell 34h reads
        // XDATA 1234h.
        const uint16_t a = static_cast<uint16_t>((images_->DataImage[sfr::P2] << 8) | (address & 0xFF));
        model_->PrefetchXData(a);
        return model_->ReadXData(a);
    }
    case TDataKind::XData:
        model_->PrefetchXData(static_cast<uint16_t>(address));
        return model_->ReadXData(static_cast<uint16_t>(address));
    case TDataKind::Code:
        model_->PrefetchCode(static_cast<uint16_t>(address));
        return model_->ReadCode(static_cast<uint16_t>(address));
    case TDataKind::Bit: {
        uint8_t b, m;
        BitPlace(address, b, m);
        const uint8_t byte = model_->ReadData(b);
        // A change the model flagged is narrowed to whether this bit differs from PrevData, so a
        // change elsewhere in the byte leaves the bit unmarked.
        if (model_->ValueChanged)
            model_->ValueChanged = ((byte & m) != (images_->PrevData[b] & m)) ? 1 : 0;
        return (byte & m) ? 1 : 0;
    }
    }
    return 0;
}

void TMemoryView::WriteCell(uint32_t address, uint8_t value)
{
    switch (Kind) {
    case TDataKind::Data:
        model_->WriteIData(static_cast<uint8_t>(address), value);
        break;
    case TDataKind::PData:
        model_->WriteXData(static_cast<uint16_t>((images_->DataImage[sfr::P2] << 8) | (address & 0xFF)), value);
        break;
    case TDataKind::XData:
        model_->WriteXData(static_cast<uint16_t>(address), value);
        break;
    case TDataKind::Code:
        model_->WriteCode(static_cast<uint16_t>(address), value);
        break;
    case TDataKind::Bit: {
        uint8_t b, m;
        BitPlace(address, b, m);
        // The byte is taken from the DATA image and written back whole, with only this bit set or
        // cleared.
        const uint8_t byte = images_->DataImage[b];
        model_->WriteBitByte(b, value ? static_cast<uint8_t>(byte | m) : static_cast<uint8_t>(byte & ~m));
        break;
    }
    }
}

uint32_t TMemoryView::CellAddress(uint8_t format, int row, int col) const
{
    // Address = row * PerRow + (col - 1) * cell size: a word cell at row 3, column 2, 16 a row, is
    // 48 + 2 = 50 (32h).
    const uint32_t base = static_cast<uint32_t>(row) * static_cast<uint32_t>(PerRow);
    switch (format) {
    case FormatWord:
        return base + static_cast<uint32_t>(col - 1) * 2;
    case FormatLong:
    case FormatReal:
        return base + static_cast<uint32_t>(col - 1) * 4;
    default:
        return base + static_cast<uint32_t>(col - 1);
    }
}

uint32_t TMemoryView::CellValue(uint8_t format, uint32_t rowAddress, int index)
{
    const uint32_t i = static_cast<uint32_t>(index);
    switch (format) {
    case FormatWord:
        // High byte at the lower address.
        return (uint32_t{ReadCell(rowAddress + 2 * i)} << 8) | ReadCell(rowAddress + 2 * i + 1);
    case FormatLong:
    case FormatReal: {
        uint32_t v = 0;
        for (uint32_t k = 0; k < 4; ++k)
            v = (v << 8) | ReadCell(rowAddress + 4 * i + k);
        return v;
    }
    default:
        return ReadCell(rowAddress + i);
    }
}

std::string TMemoryView::CellValueText(uint8_t format, uint32_t rowAddress, int index)
{
    const int col = index + 1;
    // The row is recovered from the row address so that it can be matched with the cell being
    // typed over.
    const int row = PerRow ? static_cast<int>(rowAddress / static_cast<uint32_t>(PerRow)) : 0;
    const bool typedHere = Editing && col == EditCol && row == EditRow;
    if (Kind == TDataKind::Bit) {
        // While typing, the cell shows the typed characters, cut to the format's width, instead of
        // memory.
        if (typedHere)
            return EditBuf.substr(0, 1);
        return ReadCell(rowAddress + static_cast<uint32_t>(index)) ? "1" : "0";
    }
    if (typedHere) {
        const size_t width = format == FormatWord ? 4 : (format == FormatLong || format == FormatReal) ? 8 : 2;
        return EditBuf.substr(0, width);
    }
    const uint32_t v = CellValue(format, rowAddress, index);
    switch (format) {
    case FormatWord:
        return HexDigitsOf(v, 4);
    case FormatLong:
        return HexDigitsOf(v, 8);
    case FormatReal: {
        const TRealBytes bytes{static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                               static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
        return FloatToText(bytes);
    }
    default:
        return HexDigitsOf(v, 2);
    }
}

std::string TMemoryView::CellText(int col, int row)
{
    const uint32_t rowAddress = static_cast<uint32_t>(row) * static_cast<uint32_t>(PerRow);
    if (col == 0) {
        // Four hexadecimal digits, with the first two blanked in a 256-byte space: "0030" is shown
        // as "  30".
        std::string s = HexDigitsOf(rowAddress, 4);
        if (AddrDigits == 2)
            s[0] = s[1] = ' ';
        return s;
    }
    if (HasCharColumn() && col == ColumnCount() - 1) {
        std::string s = " ";
        if (Kind != TDataKind::Bit) {
            for (int i = 0; i < PerRow; ++i) {
                // The character column always reads single bytes, whatever the format, with
                // non-printable bytes shown as '.'; BIT shows only the leading blank.
                const uint32_t b = CellValue(FormatByte, rowAddress, i);
                s += (b < 32 || b > 126) ? '.' : static_cast<char>(b);
            }
        }
        // Reading the character column must not mark it red, so the flag its reads raised is
        // cleared.
        model_->ValueChanged = 0;
        return s;
    }
    return CellValueText(Format, rowAddress, col - 1);
}

bool TMemoryView::InMarkedRun(int row, int col) const
{
    // Only columns 1..PerRow can be marked; the address column and, in byte format, the character
    // column never are.
    if (col <= 0 || col >= PerRow + 1)
        return false;
    // Selection runs forward: the start row from the start column on, the end row up to the end
    // column, and whole rows between.
    if (SelStartRow < SelEndRow) {
        if (row > SelStartRow && row < SelEndRow)
            return true;
        if (row == SelStartRow)
            return col >= SelStartCol;
        if (row == SelEndRow)
            return col <= SelEndCol;
        return false;
    }
    // The same run when the selection was dragged backwards.
    if (SelStartRow > SelEndRow) {
        if (row > SelEndRow && row < SelStartRow)
            return true;
        if (row == SelStartRow)
            return col <= SelStartCol;
        if (row == SelEndRow)
            return col >= SelEndCol;
        return false;
    }
    // On a single row, the columns between the two ends in either order are marked.
    if (row != SelStartRow)
        return false;
    const int lo = std::min(SelStartCol, SelEndCol), hi = std::max(SelStartCol, SelEndCol);
    return col >= lo && col <= hi;
}

TMemoryView::TCellLook TMemoryView::LookOfCell(int col, int row)
{
    TCellLook look;
    look.CurrentRow = row == CurRow;
    look.CurrentCell = col != 0 && col == CurCol && row == CurRow;
    look.Blue = col == 0;
    look.Green = InMarkedRun(row, col);
    // Cleared first so that only reads made for this cell can set it.
    model_->ValueChanged = 0;
    look.Text = CellText(col, row);
    look.Red = model_->ValueChanged != 0;
    return look;
}

void TMemoryView::SelectCell(int row, int col)
{
    CurRow = row;
    // A click on the address or character column moves the row but keeps the current column.
    if (col > 0 && col < PerRow + 1)
        CurCol = col;
}

std::string TMemoryView::AddressStatusText(int row, int col) const
{
    return GetMessageText(MsgAddress, host_.Chinese()) + ViewAddressText(CellAddress(Format, row, col));
}

int TMemoryView::TypedWidth() const
{
    switch (Format) {
    case FormatBit:
        return 1;
    case FormatWord:
        return 4;
    case FormatLong:
        return 8;
    default:
        return 2;
    }
}

bool TMemoryView::KeyPress(char key, int paneRow, int paneCol)
{
    // Real cells are never typed over; true sends the key to the Change dialog.
    if (Format == FormatReal)
        return true;
    const unsigned char k = static_cast<unsigned char>(key);
    if (std::isalnum(k)) {
        if (!Editing) {
            // The first letter or digit opens a 17-blank buffer on this cell.
            EditBuf.assign(17, ' ');
            Editing = 1;
            EditLen = 0;
            EditCol = paneCol;
            EditRow = paneRow;
        }
        if (EditLen < 17)
            EditBuf[static_cast<size_t>(EditLen++)] = key;
        // The edit commits as soon as the format's digits are in: typing "3" then "F" in a byte
        // cell writes 3Fh. Letters past F are taken here and refused at commit.
        if (EditLen == TypedWidth())
            CommitEdit(paneRow, paneCol);
    } else if (key == '\r' || key == '\n') {
        // Enter commits, or only moves on when nothing was typed.
        CommitEdit(paneRow, paneCol);
    } else if (key == '\b') {
        if (Editing && EditLen > 0)
            EditBuf[static_cast<size_t>(--EditLen)] = ' ';
    }
    return false;
}

void TMemoryView::CommitEdit(int paneRow, int paneCol)
{
    if (Editing) {
        // The typed text ends at the first blank left in the buffer.
        const std::string text = EditBuf.substr(0, EditBuf.find(' '));
        auto value = TypedHexValue(text);
        // A bad text drops the typing and returns before Advance, so the current cell stays.
        if (!value) {
            Editing = 0;
            Prompt().Message(PromptKind::Error, {},
                             GetMessageText(MsgInvalidCharacter, host_.Chinese()) + " \"" + text + "\"", BtnOk);
            return;
        }
        Editing = 0;
        WriteValue(Format, paneRow, *value, paneCol);
    }
    Editing = 0;
    Advance();
}

void TMemoryView::Advance()
{
    const int count = ColumnCount();
    // Moves one column right. Landing on the last column wraps to column 1 of the next row, or
    // stays put on the last row: bytes at 16 a row have 18 columns, so column 16 wraps to the next
    // row.
    if (CurCol < count - 1) {
        ++CurCol;
        if (CurCol == count - 1) {
            if (CurRow < RowCount() - 1) {
                CurCol = 1;
                ++CurRow;
            } else {
                --CurCol;
            }
        }
    }
}

void TMemoryView::WriteValue(uint8_t format, int row, uint32_t value, int col)
{
    // Bytes go high first at the lowest address: the word 1234h stores 12h at a and 34h at a + 1.
    const uint32_t a = CellAddress(format, row, col);
    switch (format) {
    case FormatWord:
        WriteCell(a, static_cast<uint8_t>(value >> 8));
        WriteCell(a + 1, static_cast<uint8_t>(value));
        break;
    case FormatLong:
    case FormatReal:
        for (uint32_t k = 0; k < 4; ++k)
            WriteCell(a + k, static_cast<uint8_t>(value >> (24 - 8 * k)));
        break;
    default:
        WriteCell(a, static_cast<uint8_t>(value));
        break;
    }
    // Every view and the disassembly are refreshed, since the written bytes may also be shown
    // there.
    host_.RefreshAllViews();
    host_.RepaintDisassembly();
}

std::string TMemoryView::ChangeCaption(const std::string &viewCaption, int row, int col) const
{
    // The address is cut to 16 bits and four digits, as in "Change DATA[0030H]".
    return GetMessageText(MsgChange, host_.Chinese()) + " " + viewCaption + "[" +
           HexDigitsOf(CellAddress(Format, row, col) & 0xFFFF, 4) + "H]";
}

bool TMemoryView::ChangeValue(const std::string &text, int row, int col)
{
    // A real cell takes a plain decimal number as the real it names.
    const std::string number = PlainDecimalNumber(text);
    // In a real cell "2.5" is evaluated as "REAL(2.5)"; any other text goes to the host as typed.
    const std::string expression = Format == FormatReal && !number.empty() ? "REAL(" + number + ")" : text;
    uint32_t value = 0;
    bool real = false;
    if (!host_.ParseTypedValue(expression, value, real)) {
        Prompt().Message(PromptKind::Error, {}, GetMessageText(MsgErrorInExpression, host_.Chinese()) + ": " + text, BtnYes);
        return false;
    }
    // A real's bytes go to memory in the order a 4-byte cell reads them
    // (sign and exponent first), not reversed as a number's would be.
    if (real && (Format == FormatReal || Format == FormatLong))
        value = (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
    // After the swap a parsed 44332211h becomes 11223344h, so 11h is stored at the cell's first
    // address.
    WriteValue(Format, row, value, col);
    return true;
}

std::string TMemoryView::GotoDefaultText() const
{
    // The expression at the caret is proposed first, else the target's PC in hexadecimal.
    const std::string caret = host_.CaretExpr();
    if (!caret.empty())
        return caret;
    return WordToHexText(host_.TargetPC());
}

bool TMemoryView::GotoCell(uint32_t address, int &row, int &col) const
{
    // An address at or past the space's size, as 100h in a 256-byte space, lands on no cell.
    if (address >= SpaceSize)
        return false;
    const uint32_t unit = Format == FormatWord ? 2 : (Format == FormatLong || Format == FormatReal) ? 4 : 1;
    row = static_cast<int>(address / static_cast<uint32_t>(PerRow));
    // The cell holding the address: a long at 37h, 16 a row, is row 3 and column (7 / 4) + 1 = 2.
    col = static_cast<int>((address % static_cast<uint32_t>(PerRow)) / unit) + 1;
    return true;
}

bool TMemoryView::GotoCommand(int &row, int &col)
{
    const bool zh = host_.Chinese();
    // An empty optional means the prompt was cancelled.
    auto text = Prompt().Input(GetMessageText(MsgEnterAddressLabel, zh), {}, GotoDefaultText());
    if (!text)
        return false;
    uint32_t value = 0;
    // The text goes through the host's expression evaluation, so anything it accepts can be used
    // as an address.
    if (!host_.EvaluateText(*text, value)) {
        Prompt().Message(PromptKind::Information, {}, GetMessageText(MsgErrorInExpression, zh), BtnOk);
        return false;
    }
    if (!GotoCell(value, row, col)) {
        // An address past the space: said, never turned into another row.
        Prompt().Message(PromptKind::Information, {},
                         *text + ": " + GetMessageText(MsgOutOfRange, zh) + " (" + ViewAddressText(SpaceSize - 1) + ")", BtnOk);
        return false;
    }
    return true;
}

} // namespace orlo
