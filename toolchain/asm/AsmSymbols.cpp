// Symbol tables, forward-reference fix-ups, segments and procedures of the
// built-in assembler.
#include "toolchain/asm/AsmImpl.h"

#include "common/MessageNumbers.h"

#include <algorithm>
#include <cstring>

namespace orlo {

namespace {

// Ends a fix-up chain, the free list included, and as a pending symbol's Value marks an empty
// chain.
constexpr uint16_t NoNode = 0xFFFF;
// The space of each segment directive, in the keywords' order.
constexpr AsmSegment DirectiveSegment[5] = {AsmSegCode, AsmSegData, AsmSegIData, AsmSegXData, AsmSegBit};
// DirectiveSegment is indexed by the keyword class minus KwCseg, so CSEG to BSEG must be five
// consecutive keywords.
static_assert(KwBseg - KwCseg == 4, "CSEG DSEG ISEG XSEG BSEG");

// Compares the whole blank-padded arrays byte by byte; ProcEnd sorts the local slots with it.
bool NameLess(const TAsmName &a, const TAsmName &b)
{
    return std::memcmp(a.data(), b.data(), a.size()) < 0;
}

} // namespace

// Trailing blanks are dropped and the length is kept at least 2. Starting from 13, each 1-based
// position i adds h*c*c*i in 16 bits, and 15 bits are kept as the start slot. For "A": 13 +
// 13*65*65 = 54938, then 54938 + 54938*32*32*2 wraps to 42650, and 42650 & 0x7FFF = 9882.
uint16_t TAssembler::Impl::HashName(const TAsmName &name)
{
    int len = static_cast<int>(name.size());
    while (len > 0 && name[len - 1] == ' ')
        --len;
    if (len < 2)
        len = 2; // a one-letter name counts as the letter and a blank
    uint16_t h = 13;
    for (int i = 1; i <= len; ++i) {
        uint32_t c = static_cast<uint8_t>(name[i - 1]);
        h = static_cast<uint16_t>(h + h * c * c * static_cast<uint32_t>(i));
    }
    return static_cast<uint16_t>(h & 0x7FFF);
}

// Linear probing wrapped by a mask, so SymbolTableSize must be a power of two. It stops at the
// first free slot, where a new name belongs (found false), or at the same 32 bytes, defined or
// pending (found true). It returns -1 when every slot holds another name.
int TAssembler::Impl::Probe(const TAsmSymbolTable &table, const TAsmName &name, bool &found) const
{
    const int size = TAssembler::SymbolTableSize;
    int start = HashName(name);
    for (int k = 0; k < size; ++k) {
        int s = (start + k) & (size - 1);
        const TAsmSymbol &sym = table[s];
        if (sym.Name[0] == 0) {
            found = false;
            return s;
        }
        if (std::memcmp(sym.Name.data(), name.data(), name.size()) == 0) {
            found = true;
            return s;
        }
    }
    found = false;
    return -1;
}

// The global table is searched first, so a global name hides a local one; the local table is
// searched only inside a procedure. A defined symbol turns the token into TkNumber with its value,
// segment and type; an unknown or only forward-referenced name leaves it TkUndefined.
void TAssembler::Impl::LookupAsmWord()
{
    bool found = false;
    int g = Probe(Global, Tok.Name, found);
    const TAsmSymbol *sym = nullptr;
    if (g >= 0 && found) {
        sym = &Global[g];
    } else if (InProc) {
        int l = Probe(Local, Tok.Name, found);
        if (l < 0)
            AsmError(MsgTooManySymbols);
        if (found)
            sym = &Local[l];
    } else if (g < 0) {
        AsmError(MsgTooManySymbols);
    }
    if (sym && sym->Defined) {
        Tok.Kind = TkNumber;
        Tok.Value = static_cast<uint16_t>(sym->Value);
        Tok.Segment = sym->Segment;
        Tok.Type = sym->Type;
    } else {
        Tok.Kind = TkUndefined;
    }
}

// Uses the global table when the name is already global or no procedure is open, else the local
// one. Returns the slot, possibly free, and reports the table and index for Occupy and for the
// procedure entries.
TAsmSymbol &TAssembler::Impl::SlotFor(const TAsmName &name, bool &local, int &slot)
{
    bool found = false;
    int g = Probe(Global, name, found);
    if ((g >= 0 && found) || !InProc) {
        if (g < 0)
            AsmError(MsgTooManySymbols);
        local = false;
        slot = g;
        return Global[g];
    }
    int l = Probe(Local, name, found);
    if (l < 0)
        AsmError(MsgTooManySymbols);
    local = true;
    slot = l;
    return Local[l];
}

// Walks to the chain's last node and links it to the old free head; an empty chain is ignored.
void TAssembler::Impl::ReleaseChain(uint16_t head)
{
    if (head == NoNode)
        return;
    uint16_t last = head;
    while (Fixups[last].Next != NoNode)
        last = Fixups[last].Next;
    Fixups[last].Next = FreeFixup;
    FreeFixup = head;
}

// sym.Value still holds the chain head. Each node's code byte must still be the kind byte that
// AddFixup wrote as placeholder, otherwise the image was written over. The nodes go back to the
// free list afterwards.
void TAssembler::Impl::ResolveChain(TAsmSymbol &sym, uint16_t value, const std::string &name)
{
    uint16_t head = static_cast<uint16_t>(sym.Value);
    for (uint16_t n = head; n != NoNode; n = Fixups[n].Next) {
        uint16_t off = Fixups[n].Offset;
        uint8_t kind = Code[off];
        if (kind != Fixups[n].Kind)
            InternalError("placeholder overwritten at code address " + std::to_string(off));
        switch (kind) {
        // Data bytes take the low 8 bits unchecked; address and immediate bytes must pass
        // FitsByteOperand, and a failure names the symbol.
        case FixupDataByte: Code[off] = static_cast<uint8_t>(value); break;
        case FixupAddressByte:
        case FixupImmediateByte:
            if (!FitsByteOperand(value, kind == FixupImmediateByte))
                AsmError(MsgOutOfRange, name);
            Code[off] = static_cast<uint8_t>(value);
            break;
        case FixupRelative: {
            // Counted from the byte after the placeholder: value 0x0100 with the byte at 0x0105
            // gives -6, stored as 0xFA.
            int d = static_cast<int>(value) - (static_cast<int>(off) + 1);
            if (d < -128 || d > 127)
                AsmError(MsgJumpOutOfRange, name);
            Code[off] = static_cast<uint8_t>(d);
            break;
        }
        case FixupAddress11:
            // The target must lie in the same 2 KB page as the address after the placeholder. Bits
            // 8 to 10 go into the top three bits of the byte before it: for 0x0734, 0x734 >> 3 =
            // 0xE6, and & 0xE0 gives 0xE0.
            if (((off + 1) & 0xF800) != (value & 0xF800))
                AsmError(MsgJumpOutOfRange, name);
            Code[off] = static_cast<uint8_t>(value);
            Code[off - 1] = static_cast<uint8_t>(Code[off - 1] | ((value >> 3) & 0xE0));
            break;
        case FixupWord:
            // High byte first, over the two bytes that AddFixup reserved.
            Code[off] = static_cast<uint8_t>(value >> 8);
            Code[off + 1] = static_cast<uint8_t>(value);
            break;
        default: InternalError("unknown fix-up kind");
        }
    }
    ReleaseChain(head);
}

// A slot already holding the name is a pending forward reference. Its chain is resolved first,
// because Value, the chain head, is overwritten below. A free slot takes the name and is
// registered through Occupy. Callers pass only names not yet defined.
void TAssembler::Impl::DefineSymbol(TAsmSymbol &sym, bool local, int slot, const TAsmName &name, uint16_t value,
                                    AsmSymbolType type, AsmSegment segment)
{
    if (sym.Name[0] != 0) {
        if (sym.Defined)
            InternalError("symbol defined twice");
        sym.Segment = segment;
        sym.Type = type;
        ResolveChain(sym, value, AsmNameText(name));
    } else {
        sym.Name = name;
        Occupy(local, slot);
    }
    sym.Value = value;
    sym.Defined = 1;
    sym.Type = type;
    sym.Segment = segment;
}

// A new name is entered undefined with an empty chain, taken as a data byte for the byte kinds and
// as a code label otherwise. The kind byte is emitted as the placeholder, plus a zero byte for a
// word. An empty node pool is an error.
void TAssembler::Impl::AddFixup(const TAsmValue &v, AsmFixupKind kind)
{
    bool local = false;
    int slot = 0;
    TAsmSymbol &sym = SlotFor(v.Name, local, slot);
    if (sym.Name[0] == 0) {
        sym.Name = v.Name;
        sym.Defined = 0;
        sym.Value = NoNode;
        const bool byte = kind == FixupDataByte || kind == FixupAddressByte || kind == FixupImmediateByte;
        sym.Segment = byte ? AsmSegData : AsmSegCode;
        sym.Type = byte ? AsmSymByte : AsmSymLabel;
        Occupy(local, slot);
    } else if (sym.Defined) {
        InternalError("forward reference to a defined symbol");
    }
    // The placeholder's address, read before EmitByte advances the counter.
    uint32_t offset = A.TargetPC;
    EmitByte(kind);
    if (kind == FixupWord)
        EmitByte(0);
    if (FreeFixup == NoNode)
        AsmError(MsgTooManySymbols);
    uint16_t n = FreeFixup;
    FreeFixup = Fixups[n].Next;
    Fixups[n].Offset = static_cast<uint16_t>(offset);
    Fixups[n].Kind = kind;
    // Pushed in front, so a chain lists its references newest first.
    Fixups[n].Next = static_cast<uint16_t>(sym.Value);
    sym.Value = n;
}

uint32_t TAssembler::Impl::SegmentCounter() const
{
    switch (CurrentSegment) {
    case AsmSegCode: return A.TargetPC;
    case AsmSegData: return DataCounter;
    case AsmSegIData: return IDataCounter;
    case AsmSegXData: return XDataCounter;
    default: return BitCounter;
    }
}

// Handles a statement that starts with an undefined word. "NAME:" defines a label at the current
// segment's counter and returns true, so the caller goes on with the rest of the line. "NAME =
// expr" defines a value and returns false.
bool TAssembler::Impl::LabelOrAssignment()
{
    TAsmName name = Tok.Name;
    bool local = false;
    int slot = 0;
    SlotFor(name, local, slot);
    // New names inside a procedure go to the local table, so a name found global here must be one
    // of the procedure's entries.
    if (InProc && !local && std::find(ProcEntries.begin(), ProcEntries.end(), slot) == ProcEntries.end())
        AsmError(MsgRepeatDefine); // a global name defined inside a procedure that does not list it
    AsmNextToken();
    if (IsChar(':')) {
        TAsmSymbol &sym = SlotFor(name, local, slot);
        DefineSymbol(sym, local, slot, name, static_cast<uint16_t>(SegmentCounter()),
                     CurrentSegment == AsmSegCode ? AsmSymLabel : AsmSymByte, CurrentSegment);
        return true;
    }
    if (IsKeyword(KwAssign) || IsChar('=')) {
        AsmNextToken();
        uint16_t v = AsmExpression();
        // Probed again, since the expression may have entered another name into the slot found
        // first.
        TAsmSymbol &sym = SlotFor(name, local, slot);
        DefineSymbol(sym, local, slot, name, v, AsmSymEqu, AsmSegValue);
        WriteLineFlag(0);
        return false;
    }
    AsmError(MsgBadOperation);
}

// With AT, the expression sets the chosen space's counter, limited to 0..255 for data, idata and
// bit. Without AT the space resumes where it stopped, since each keeps its own counter. "$" and
// the address record follow the code counter whatever the space.
void TAssembler::Impl::SegmentDirective(uint8_t cls)
{
    const AsmSegment seg = DirectiveSegment[cls - KwCseg];
    AsmNextToken();
    if (IsKeyword(KwAt)) {
        AsmNextToken();
        uint16_t v = AsmExpression();
        if ((seg == AsmSegData || seg == AsmSegIData || seg == AsmSegBit) && v >= 256)
            AsmError(MsgOutOfRange);
        switch (seg) {
        case AsmSegCode: A.TargetPC = v; break;
        case AsmSegData: DataCounter = v; break;
        case AsmSegIData: IDataCounter = v; break;
        case AsmSegXData: XDataCounter = v; break;
        default: BitCounter = v; break;
        }
    }
    CurrentSegment = seg;
    A.PrevPC = static_cast<uint16_t>(A.TargetPC);
    WriteRecord(LkAddress, {static_cast<uint8_t>(A.TargetPC >> 8), static_cast<uint8_t>(A.TargetPC)});
}

// In code the counter just moves on, and the skipped image bytes keep their contents. Data and
// idata may fill 256 bytes in all: at 250, DS 6 passes and DS 7 fails.
void TAssembler::Impl::DsDirective()
{
    AsmNextToken();
    uint16_t n = AsmExpression();
    switch (CurrentSegment) {
    case AsmSegCode:
        A.TargetPC += n;
        A.PrevPC = static_cast<uint16_t>(A.TargetPC);
        break;
    case AsmSegData:
    case AsmSegIData: {
        uint16_t &c = CurrentSegment == AsmSegData ? DataCounter : IDataCounter;
        if (c + n > 256)
            AsmError(MsgOutOfRange);
        c = static_cast<uint16_t>(c + n);
        break;
    }
    case AsmSegXData: XDataCounter = static_cast<uint16_t>(XDataCounter + n); break;
    default: AsmError(MsgDsInBitSegment);
    }
    WriteRecord(LkAddress, {static_cast<uint8_t>(A.TargetPC >> 8), static_cast<uint8_t>(A.TargetPC)});
}

// Allowed only in the bit segment, whose 256 bits may be used up exactly.
void TAssembler::Impl::DbitDirective()
{
    AsmNextToken();
    if (CurrentSegment != AsmSegBit)
        AsmError(MsgNotInBitSegment);
    uint16_t n = AsmExpression();
    if (BitCounter + n > 256)
        AsmError(MsgOutOfRange);
    BitCounter = static_cast<uint16_t>(BitCounter + n);
    WriteRecord(LkAddress, {static_cast<uint8_t>(A.TargetPC >> 8), static_cast<uint8_t>(A.TargetPC)});
}

// Entries are a comma-separated list of undefined words, each listed once. There are at most
// MaxProcEntries, because ProcEnd stores the count in one byte. InProc is set only after the list,
// so every entry goes into the global table, a new one as a pending code label.
void TAssembler::Impl::ProcStatement()
{
    if (InProc)
        AsmError(MsgProcInProcedure);
    CheckCodeSegment();
    ProcStart = A.TargetPC;
    ProcEntries.clear();
    AsmNextToken();
    while (Tok.Kind != TkEol && Tok.Kind != TkEnd) {
        if (IsChar(',')) {
            AsmNextToken();
            continue;
        }
        if (Tok.Kind != TkUndefined)
            AsmError(MsgProcedureNameError);
        bool local = false;
        int slot = 0;
        TAsmSymbol &sym = SlotFor(Tok.Name, local, slot);
        if (std::find(ProcEntries.begin(), ProcEntries.end(), slot) != ProcEntries.end())
            AsmError(MsgProcedureNameError);
        if (static_cast<int>(ProcEntries.size()) >= TAssembler::MaxProcEntries)
            AsmError(MsgTooManyEntries);
        if (sym.Name[0] == 0) {
            sym.Name = Tok.Name;
            sym.Defined = 0;
            sym.Value = NoNode;
            sym.Segment = AsmSegCode;
            sym.Type = AsmSymLabel;
            Occupy(local, slot);
        }
        ProcEntries.push_back(slot);
        AsmNextToken();
    }
    InProc = true;
    uint16_t first = ProcEntries.empty() ? 0xFFFF : static_cast<uint16_t>(ProcEntries.front());
    // The first entry's slot, or 0xFFFF when there are no entries.
    WriteRecord(LkProc, {static_cast<uint8_t>(first >> 8), static_cast<uint8_t>(first)});
}

void TAssembler::Impl::ProcEnd()
{
    // Without code in the procedure this is ProcStart minus 1.
    uint16_t end = static_cast<uint16_t>(A.TargetPC - 1);
    InProc = false;
    std::sort(UsedLocalSlots.begin(), UsedLocalSlots.end(),
              [this](int a, int b) { return NameLess(Local[a].Name, Local[b].Name); });

    auto put = [this](uint32_t b) {
        if (ProcRecordLen >= TAssembler::ProcRecordSize)
            AsmError(MsgTooManySymbols);
        ProcRecords[ProcRecordLen++] = static_cast<uint8_t>(b);
    };
    auto put16 = [&](uint32_t v) {
        put(v >> 8);
        put(v);
    };
    // Record layout: the entry count, then the entry slots, start and end (16 bits, high first).
    // Each local follows as its name up to the first blank, then Defined, Segment, Type and Value
    // as two halves. A closing 0 ends the record.
    put(static_cast<uint32_t>(ProcEntries.size()));
    for (int slot : ProcEntries)
        put16(static_cast<uint32_t>(slot));
    put16(ProcStart);
    put16(end);
    for (int slot : UsedLocalSlots) {
        const TAsmSymbol &s = Local[slot];
        for (char c : s.Name) {
            if (c == ' ')
                break;
            put(static_cast<uint8_t>(c));
        }
        put(s.Defined);
        put(s.Segment);
        put(s.Type);
        put16(s.Value >> 16);
        put16(s.Value & 0xFFFF);
    }
    put(0);

    for (int slot : ProcEntries) {
        if (!Global[slot].Defined) {
            A.AsmReportedSymbol = AsmNameText(Global[slot].Name);
            AsmError(MsgProcSymbolNotDefined);
        }
    }
    // Local names still undefined become global with their fix-up chains: a
    // later global definition resolves them.
    for (int slot : UsedLocalSlots) {
        TAsmSymbol &s = Local[slot];
        if (!s.Defined) {
            bool found = false;
            int g = Probe(Global, s.Name, found);
            if (g < 0)
                AsmError(MsgTooManySymbols);
            TAsmSymbol &gs = Global[g];
            // No global of that name yet: the whole slot moves over, chain head included.
            if (!found) {
                gs = s;
                Occupy(false, g);
            } else if (gs.Defined) {
                ResolveChain(s, static_cast<uint16_t>(gs.Value), AsmNameText(s.Name));
            } else if (s.Value != NoNode) {
                uint16_t last = static_cast<uint16_t>(s.Value);
                while (Fixups[last].Next != NoNode)
                    last = Fixups[last].Next;
                Fixups[last].Next = static_cast<uint16_t>(gs.Value);
                gs.Value = s.Value;
            }
        }
        // Freeing every used local slot leaves the table empty for the next procedure.
        s.Name[0] = 0;
    }
    UsedLocalSlots.clear();
    ProcEntries.clear();
    WriteRecord(LkProcEnd);
    AsmNextToken();
}

} // namespace orlo
