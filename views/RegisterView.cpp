/*
 * Holds a register window's state apart from its widgets: 1-based rows, the selected row and bit,
 * a hex edit buffer and a bit table for the selected row. Rows come from the loaded register
 * definitions in SFR views, or from a fixed core table of R0-R7, the core registers and the PSW
 * flags. SelectRow must run before the bit functions, since it rebuilds the table that BitOfRow
 * indexes. Reads go through the target model with ValueChanged cleared first, so the flag marks a
 * change. Edits write through the model and then ask the host to refresh all views.
 */
#include "views/RegisterView.h"

#include "common/Helpers.h"
#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "common/Prompt.h"
#include "debuginfo/regdefs/RegisterDefs.h"
#include "mcs51/MemoryImages.h"
#include "mcs51/Sfr.h"
#include "sim51/TargetModel.h"
#include "toolchain/project/WatchItem.h"
#include "views/ViewHost.h"

#include <cctype>

namespace orlo {

// Built once. R0-R7 hold register numbers, not addresses. The flags take bit addresses counting
// down from sfr::CY, and BuildBitTable attaches each one to the row whose address equals its bit
// address with the low three bits cleared.
const std::vector<TRegisterDef> &CoreRegisterTable()
{
    static const std::vector<TRegisterDef> table = [] {
        std::vector<TRegisterDef> t;
        for (int i = 0; i < 8; ++i)
            t.push_back({"R" + std::to_string(i), static_cast<uint32_t>(i), RegKindByte, 0});
        for (const TCoreRegister &r : CoreRegisters)
            t.push_back({r.Name, r.Address, RegKindByte, 0});
        int bit = sfr::CY;
        for (const char *n : {"CY", "AC", "F0", "RS1", "RS0", "OV", "F1", "P"})
            t.push_back({n, static_cast<uint32_t>(bit--), RegKindSbit, 0});
        return t;
    }();
    return table;
}

// With a null defs an SFR view has no rows.
TRegisterView::TRegisterView(TKind kind, TTargetModel &model, TMemoryImages &images, IViewHost &host,
                             const TRegisterDefState *defs)
    : kind_(kind), model_(&model), images_(&images), host_(host), defs_(defs)
{
    Rebuild();
}

// R0-R7 are resolved through the held PSW at this moment, so their rows follow a bank change only
// after another Rebuild. The flag entries are skipped.
void TRegisterView::Rebuild()
{
    rows_.clear();
    if (kind_ == TKind::Sfr) {
        if (defs_)
            for (const auto &e : defs_->SfrList) {
                const uint8_t k = e.Index < defs_->RegisterDefs.size() ? defs_->RegisterDefs[e.Index].Kind : uint8_t(RegKindByte);
                rows_.push_back({e.Name.substr(0, 20), e.Value, k});
            }
    } else {
        const uint8_t psw = images_->DataImage[sfr::PSW];
        for (const auto &d : CoreRegisterTable()) {
            if (d.Kind != RegKindByte && d.Kind != RegKindWord)
                continue;
            uint32_t v = d.Value;
            if (d.Name.size() == 2 && d.Name[0] == 'R')
                v = RegisterAddress(psw, d.Value);
            rows_.push_back({d.Name.substr(0, 10), v, d.Kind});
        }
    }
    // With no rows SelectedRow still becomes 1, and Selected then returns null.
    if (SelectedRow > RowCount() || SelectedRow < 1)
        SelectedRow = 1;
}

const TRegisterView::TRow *TRegisterView::Selected() const
{
    if (SelectedRow < 1 || SelectedRow > RowCount())
        return nullptr;
    return &rows_[static_cast<size_t>(SelectedRow - 1)];
}

int TRegisterView::Digits() const
{
    const TRow *r = Selected();
    return r && r->Kind == RegKindWord ? 4 : 2;
}

// The high byte is at a and the low byte at a + 1, which wraps from FFh to 00h. changed covers
// only these two reads and may be null.
uint16_t TRegisterView::ReadSfrWord(uint8_t a, bool *changed)
{
    model_->ValueChanged = 0;
    const uint8_t hi = model_->ReadData(a);
    const uint8_t lo = model_->ReadData(static_cast<uint8_t>(a + 1));
    if (changed)
        *changed = model_->ValueChanged != 0;
    return static_cast<uint16_t>((hi << 8) | lo);
}

void TRegisterView::WriteSfrWord(uint8_t a, uint16_t v)
{
    model_->WriteData(a, static_cast<uint8_t>(v >> 8));
    model_->WriteData(static_cast<uint8_t>(a + 1), static_cast<uint8_t>(v));
}

// Hex digits without H, read from the target; an out-of-range row gives an empty text.
std::string TRegisterView::ValueText(int row, bool *changed)
{
    if (row < 1 || row > RowCount())
        return {};
    const TRow &r = rows_[static_cast<size_t>(row - 1)];
    const uint8_t a = static_cast<uint8_t>(r.Value);
    if (r.Kind == RegKindWord)
        return HexDigitsOf(ReadSfrWord(a, changed), 4);
    model_->ValueChanged = 0;
    const uint8_t v = model_->ReadData(a);
    if (changed)
        *changed = model_->ValueChanged != 0;
    return HexDigitsOf(v, 2);
}

// A register bit has Value = address * 256 + bit number and is kept when the number fits the
// width. An Sbit is a bit address whose base equals the row address, and it marks the row
// bit-addressable. SFR views consider only definitions with the display flag.
void TRegisterView::BuildBitTable()
{
    bits_.assign(BitTableSize, {});
    bitAddressable_ = false;
    const TRow *sel = Selected();
    if (!sel)
        return;
    const uint32_t a = sel->Value;
    const int width = sel->Kind == RegKindWord ? 16 : 8;
    bool named = false;
    auto consider = [&](const TRegisterDef &d) {
        if (d.Kind == RegKindBit && (d.Value >> 8) == a) {
            const uint32_t i = d.Value & 0xFF;
            // Bit numbers past the register's width are ignored.
            if (i < static_cast<uint32_t>(width)) {
                bits_[i] = {d.Name, d.Value};
                named = true;
            }
        } else if (d.Kind == RegKindSbit && (d.Value & ~7u) == a) {
            bits_[d.Value & 7] = {d.Name, d.Value};
            bitAddressable_ = true;
            named = true;
        }
    };
    if (kind_ == TKind::Sfr) {
        if (defs_)
            for (const auto &d : defs_->RegisterDefs)
                if (d.Control & RegControlDisplay)
                    consider(d);
    } else {
        for (const auto &d : CoreRegisterTable())
            consider(d);
    }
    // Example, row 88h, unnamed bit 3: in a bit-addressable row it gets "----" and 8Bh, in another
    // named row "----" and 8803h, and ".3" and 8803h when nothing was named.
    for (int i = 0; i < BitTableSize; ++i) {
        auto &b = bits_[static_cast<size_t>(i)];
        if (!b.Name.empty())
            continue;
        if (named) {
            b.Name = "----";
            b.Value = bitAddressable_ ? a + static_cast<uint32_t>(i) : a * 256 + static_cast<uint32_t>(i);
        } else {
            b.Name = "." + std::to_string(i);
            b.Value = a * 256 + static_cast<uint32_t>(i);
        }
    }
}

int TRegisterView::BitRowCount() const { return Digits() == 4 ? 16 : 8; }

// Rows count down from the top bit: in a byte row, row 1 is bit 7 and row 8 is bit 0. Any other
// row gets a shared default entry.
const TRegisterView::TBit &TRegisterView::BitOfRow(int row) const
{
    static const TBit none;
    const int bit = BitRowCount() - row;
    if (bit < 0 || bit >= static_cast<int>(bits_.size()))
        return none;
    return bits_[static_cast<size_t>(bit)];
}

// Values above FFh are the register form, and the fresh read is compared with PrevData on that bit
// alone. Bit addresses use the ValueChanged flag, through ReadBit in SFR views and ReadSfrBit in
// core views.
bool TRegisterView::BitValue(int row, bool *changed)
{
    const TBit &b = BitOfRow(row);
    const bool word = Digits() == 4;
    if (b.Value > 0xFF) {
        const uint8_t a = static_cast<uint8_t>(b.Value >> 8);
        const uint32_t mask = 1u << (b.Value & 0xFF);
        if (word) {
            const uint16_t now = ReadSfrWord(a);
            const uint16_t before = static_cast<uint16_t>((images_->PrevData[a] << 8) | images_->PrevData[static_cast<uint8_t>(a + 1)]);
            if (changed)
                *changed = ((now ^ before) & mask) != 0;
            return now & mask;
        }
        const uint8_t now = model_->ReadData(a);
        if (changed)
            *changed = ((now ^ images_->PrevData[a]) & mask) != 0;
        return now & mask;
    }
    model_->ValueChanged = 0;
    const uint8_t v = kind_ == TKind::Sfr ? model_->ReadBit(static_cast<uint8_t>(b.Value))
                                          : model_->ReadSfrBit(static_cast<uint8_t>(b.Value));
    if (changed)
        *changed = model_->ValueChanged != 0;
    return v;
}

// Values with 40000h set show their low byte ORed with 80h. A page digit from bits 15..17 follows
// when bits 8..14 are nonzero, and MAP when bit 7 is set: 40005h gives "85H" and 40085h gives
// "85H(MAP)".
std::string TRegisterView::RegisterStatus() const
{
    const TRow *r = Selected();
    if (!r)
        return {};
    const uint32_t f = r->Value;
    std::string address, suffix;
    if (f & 0x40000) {
        address = HexDigitsOf((f & 0xFF) | 0x80, 2);
        const char d = static_cast<char>('0' + ((f >> 15) & 7));
        const bool page = f & 0x7F00, map = f & 0x80;
        if (page && map)
            suffix = std::string("(MAP, Page") + d + ")";
        else if (page)
            suffix = std::string("(Page") + d + ")";
        else if (map)
            suffix = "(MAP)";
    } else {
        address = f < 0x100 ? HexDigitsOf(f, 2) : HexDigitsOf(f, 4);
    }
    return r->Name.substr(0, 22) + ": " + address + "H" + suffix;
}

// For the register form only the bit number is shown, plus 80h in SFR views when the top byte of
// Value is zero.
std::string TRegisterView::BitStatus() const
{
    const TBit &b = BitOfRow(SelectedBit);
    uint32_t v = b.Value;
    if (v > 0xFF) {
        v &= 0xFF;
        if (kind_ == TKind::Sfr && (b.Value >> 24) == 0)
            v |= 0x80;
    }
    return b.Name + ": " + HexDigitsOf(v, 2) + "H";
}

// Out-of-range rows are ignored. Both texts start as the current value. A bit selection past the
// new row's count goes back to 1, for example row 12 of a word row when a byte row is chosen.
void TRegisterView::SelectRow(int row)
{
    if (row < 1 || row > RowCount())
        return;
    SelectedRow = row;
    SfrEditPos = 1;
    SavedText = ValueText(row);
    EditBuffer = SavedText;
    BuildBitTable();
    if (SelectedBit > BitRowCount())
        SelectedBit = 1;
}

void TRegisterView::SelectBitRow(int row)
{
    SelectedBit = (row >= 1 && row <= BitRowCount()) ? row : 1;
    SfrEditPos = 1;
}

void TRegisterView::Error(const std::string &text) const
{
    Prompt().Message(PromptKind::Error, {}, text, BtnOk);
}

// Characters overwrite the buffer from SfrEditPos. Passing the last digit or pressing Enter
// commits, and Backspace restarts at the first digit without clearing. Example: in a byte row, '3'
// then 'F' write 3Fh. Returns true only when a value was written.
bool TRegisterView::RegisterKey(char key)
{
    const TRow *r = Selected();
    if (!r)
        return false;
    const int digits = Digits();
    // A buffer of the wrong length, such as one left over from a word row, becomes the saved text
    // or zeros.
    if (EditBuffer.size() != static_cast<size_t>(digits))
        EditBuffer = SavedText.size() == static_cast<size_t>(digits) ? SavedText : std::string(digits, '0');
    const unsigned char k = static_cast<unsigned char>(key);
    // Any letter is accepted here; 'G' is only rejected at commit.
    if (std::isalnum(k)) {
        if (SfrEditPos < 1)
            SfrEditPos = 1;
        if (SfrEditPos <= digits)
            EditBuffer[static_cast<size_t>(SfrEditPos - 1)] = key;
        ++SfrEditPos;
    } else if (key == '\r' || key == '\n') {
        SfrEditPos = digits + 1;
    } else if (key == '\b') {
        SfrEditPos = 0;
    }
    if (SfrEditPos > digits) {
        uint32_t v = 0;
        bool ok = !EditBuffer.empty() && EditBuffer.size() <= 8;
        for (char c : EditBuffer) {
            const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                          : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                          : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                                                                      : -1;
            if (d < 0) {
                ok = false;
                break;
            }
            v = v * 16 + static_cast<uint32_t>(d);
        }
        bool committed = false;
        // A bad buffer writes nothing and shows the saved text again.
        if (!ok) {
            Error(GetMessageText(MsgInvalidCharacter, host_.Chinese()) + " \"" + EditBuffer + "\"");
            EditBuffer = SavedText;
        } else {
            if (digits == 4)
                WriteSfrWord(static_cast<uint8_t>(r->Value), static_cast<uint16_t>(v));
            else
                model_->WriteData(static_cast<uint8_t>(r->Value), static_cast<uint8_t>(v));
            host_.RefreshAllViews();
            committed = true;
        }
        // Either way the texts are reloaded from the target.
        SfrEditPos = 1;
        SavedText = ValueText(SelectedRow);
        EditBuffer = SavedText;
        return committed;
    }
    if (SfrEditPos == 0)
        SfrEditPos = 1;
    return false;
}

// The register form rewrites the whole byte or word. Bit addresses use WriteBit in SFR views and
// WriteSfrBit in core views.
void TRegisterView::WriteBitRow(int row, bool value)
{
    const TBit &b = BitOfRow(row);
    if (b.Value > 0xFF) {
        const uint8_t a = static_cast<uint8_t>(b.Value >> 8);
        const uint32_t mask = 1u << (b.Value & 0xFF);
        if (Digits() == 4) {
            const uint16_t w = ReadSfrWord(a);
            WriteSfrWord(a, static_cast<uint16_t>(value ? (w | mask) : (w & ~mask)));
        } else {
            const uint8_t v = model_->ReadData(a);
            model_->WriteData(a, static_cast<uint8_t>(value ? (v | mask) : (v & ~mask)));
        }
    } else if (kind_ == TKind::Sfr) {
        model_->WriteBit(static_cast<uint8_t>(b.Value), value);
    } else {
        model_->WriteSfrBit(static_cast<uint8_t>(b.Value), value);
    }
    host_.RefreshAllViews();
}

// Enter moves one row down, toward lower bits, and stops at the last row; '0' and '1' write
// without moving.
void TRegisterView::BitKey(char key)
{
    if (key == '0' || key == '1') {
        WriteBitRow(SelectedBit, key == '1');
    } else if (key == '\r' || key == '\n') {
        if (SelectedBit < BitRowCount())
            ++SelectedBit;
    } else {
        Error(GetMessageText(MsgBitValueOneOrZero, host_.Chinese()));
    }
}

std::string TRegisterView::ChangeCaption() const
{
    const TRow *r = Selected();
    if (!r)
        return {};
    return GetMessageText(MsgChange, host_.Chinese()) + " " + r->Name + "(" + HexDigitsOf(r->Value & 0xFF, 2) + "H)";
}

// The host evaluates the text. Word rows store its low 16 bits and byte rows its low 8, and a
// failed parse writes nothing.
bool TRegisterView::ModifySfr(const std::string &text)
{
    const TRow *r = Selected();
    if (!r)
        return false;
    uint32_t v = 0;
    if (!host_.ParseValueText(text, v)) {
        Prompt().Message(PromptKind::Error, {}, GetMessageText(MsgErrorInExpression, host_.Chinese()) + ": " + text, BtnYes);
        return false;
    }
    if (r->Kind == RegKindWord)
        WriteSfrWord(static_cast<uint8_t>(r->Value), static_cast<uint16_t>(v));
    else
        model_->WriteData(static_cast<uint8_t>(r->Value), static_cast<uint8_t>(v));
    host_.RefreshAllViews();
    return true;
}

// In the register form the bit number is taken modulo 8 and only the byte at the encoded address
// is rewritten.
void TRegisterView::ModifyBit()
{
    const TBit &b = BitOfRow(SelectedBit);
    if (b.Value > 0xFF) {
        const uint8_t a = static_cast<uint8_t>(b.Value >> 8);
        const uint8_t v = model_->ReadData(a);
        model_->WriteData(a, static_cast<uint8_t>(v ^ (1u << ((b.Value & 0xFF) & 7))));
    } else if (kind_ == TKind::Sfr) {
        model_->WriteBit(static_cast<uint8_t>(b.Value), !model_->ReadBit(static_cast<uint8_t>(b.Value)));
    } else {
        model_->WriteSfrBit(static_cast<uint8_t>(b.Value), !model_->ReadSfrBit(static_cast<uint8_t>(b.Value)));
    }
    host_.RefreshAllViews();
}

// With no selected row only the expression and address stay unset; otherwise the address is the
// row value cut to 16 bits.
TWatchItem TRegisterView::RegisterWatch() const
{
    TWatchItem w;
    if (const TRow *r = Selected()) {
        w.Expression = r->Name;
        w.Address = static_cast<uint16_t>(r->Value);
    }
    w.Kind = 4;
    w.Space = 2;
    w.TypeIndex = 3;
    w.Format = host_.DisplayFormat();
    w.Count = 1;
    w.RepeatCount = 1;
    w.Language = 1;
    w.Default = 1;
    return w;
}

// An unnamed entry yields false and leaves w untouched; otherwise the register watch fields are
// reused.
bool TRegisterView::BitWatch(TWatchItem &w) const
{
    const TBit &b = BitOfRow(SelectedBit);
    if (b.Name.empty())
        return false;
    w = RegisterWatch();
    w.Expression = b.Name;
    w.Address = static_cast<uint16_t>(b.Value);
    w.TypeIndex = 1;
    return true;
}

} // namespace orlo
