/*
 * Turns trace records, filter settings and DWT comparator words into the texts and register values
 * the tracer window shows and writes, with no widget code. The time, percent and sampling-period
 * texts convert counts with the core clock. TTraceRecordView::Tick reads stored records through
 * the store's view cursor and keeps those the filter passes. TDwtEdit and TEasySettings keep a
 * function word, its list and its entry in agreement, and Store writes comparator words back. The
 * paging methods only set PageStart, SelectIndex and PageRequest, and the next paused Tick does
 * the read.
 */
#include "driverarm/trace/TraceView.h"

#include "common/Helpers.h"
#include "driverarm/ArmMessages.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace orlo {

namespace {

// Formats into a 64-byte buffer, so snprintf cuts off any output longer than 63 characters.
std::string Printf(const char *fmt, auto... args)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

} // namespace

std::string FormatTraceTime(int prescalerIndex, uint64_t value, uint32_t coreClock)
{
    // Zero is "0" on every scale, even when the core clock is unknown.
    if (value == 0)
        return "0";
    static const uint32_t factors[4] = {1, 4, 16, 64};
    // Indices outside 0-3 use factor 1; index -1 is handled next and needs no clock.
    const long double factor = prescalerIndex >= 0 && prescalerIndex < 4 ? factors[prescalerIndex] : 1;
    long double us;
    // Index -1 counts 10 ns ticks: value 250 gives 2.5 us.
    if (prescalerIndex == -1)
        us = (long double)value * 10 / 1000;
    else if (coreClock == 0)
        return "";
    else
        us = (long double)value * factor * 1000000 / coreClock;
    return MicrosecondsText(Printf("%.3Lf", us));
}

std::string FormatTracePercent(uint64_t value, uint64_t cyccntTotal, uint32_t coreType)
{
    // Only core types 147 and 148 get a percentage, and only with a non-zero cycle counter total.
    if ((coreType != 147 && coreType != 148) || cyccntTotal == 0)
        return "";
    // For example, value 250 of a 1000 total gives "25.00000%".
    return Printf("%8.5Lf", (long double)value * 100 / cyccntTotal) + "%";
}

std::string PCSamplePeriodText(bool periodic, uint32_t m, uint32_t coreClock)
{
    if (!periodic)
        return "<Disabled>";
    if (coreClock == 0)
        return "";
    // Settings 0-15 step by 64 cycles and 16 upward by 1024: m=0 is 64 cycles, and m=15 and m=16
    // are both 1024.
    const uint64_t cycles = m < 16 ? (m + 1) * 64ull : (m - 15) * 1024ull;
    // Period in ns. At 64 MHz, m=0 gives 1000 ns and shows as "1000ns", because only values above
    // 1000 move to the next unit.
    const double x = 1e9 / coreClock * double(cycles);
    if (x > 1000000)
        return Printf("%7.3f", x / 1e6) + "ms";
    if (x > 1000)
        return Printf("%7.3f", x / 1000) + "us";
    return Printf("%.0f", x) + "ns";
}

// ----- record filter -----

const uint8_t FilterTypeKinds[14] = {2, 5, 7, 8, 9, 10, 11, 12, 14, 15, 16, 17, 18, 19};

uint16_t TraceKindMessage(uint8_t kind)
{
    const auto &names = driver::arm::MsgTraceKinds;
    // Kinds past the end of the message table use the TraceUnknown entry.
    return names[kind < names.size() ? kind : size_t(TraceUnknown)];
}

void TTraceFilter::Normalise()
{
    // Type indexes the 14 entries of FilterTypeKinds; Delay is 0 or 1.
    if (Type > 13)
        Type = 0;
    if (Delay > 1)
        Delay = 0;
}

bool TTraceFilter::Passes(const TTraceRecord &r) const
{
    // With the filter off every record passes; otherwise each enabled test must hold.
    if (!On)
        return true;
    // An out-of-range Type reads as entry 0 even without Normalise.
    if ((Flags & FilterTypeBit) && r.Kind != FilterTypeKinds[Type > 13 ? 0 : Type])
        return false;
    // Each field test also rejects records whose field is not marked valid. Number compares only
    // its low 8 bits and address only its low 16.
    if ((Flags & FilterNumberBit) && (!(r.Flags & TraceNumberValid) || (r.Number & 0xFF) != (Number & 0xFF)))
        return false;
    if ((Flags & FilterAddressBit) &&
        (!(r.Flags & TraceAddressValid) || (r.Address & 0xFFFF) != (Address & 0xFFFF)))
        return false;
    if ((Flags & FilterDataBit) && (!(r.Flags & TraceDataValid) || r.Data != Data))
        return false;
    if ((Flags & FilterPCBit) && (!(r.Flags & TracePCValid) || r.PC != PC))
        return false;
    // Delay 0 keeps only delayed records, and Delay 1 only undelayed ones.
    if (Flags & FilterDelayBit) {
        const bool delayed = r.Flags & TraceDelayed;
        if (delayed != (Delay != 1))
            return false;
    }
    return true;
}

uint32_t ParseFilterNumber(uint32_t oldValue, const std::string &text)
{
    size_t i = 0;
    // Leading spaces are skipped but the last character is always kept, so an all-space text
    // reaches the digit loop and fails on ' '.
    while (i + 1 < text.size() && text[i] == ' ')
        ++i;
    int radix = 10;
    // The 0x prefix needs two characters; "0x" alone leaves nothing to parse and keeps oldValue,
    // as empty text does.
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        radix = 16;
        i += 2;
    }
    if (i >= text.size())
        return oldValue;
    uint32_t v = 0;
    for (; i < text.size(); ++i) {
        // Any non-digit, trailing spaces included, keeps oldValue: "12a" keeps the old value, and
        // "0x1F" gives 31.
        const char c = text[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (radix == 16 && std::isxdigit(static_cast<unsigned char>(c)))
            d = std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
        else
            return oldValue;
        // Values past 32 bits wrap modulo 2^32.
        v = v * uint32_t(radix) + uint32_t(d);
    }
    return v;
}

// ----- DWT comparators -----

const std::vector<TDwtFunctionEntry> &DwtFunctionList(TDwtList list)
{
    // Each entry is a function code (bits 3-0), the EMITRANGE it needs and its message. Codes 1,
    // 3, 12, 13, 14 and 15 appear twice in the address list, told apart by EMITRANGE. Entry 0 of
    // each list has code 0, which FillFunctionList's reset depends on.
    static const std::vector<TDwtFunctionEntry> address = {
        {0, -1, 550}, {4, -1, 551}, {5, -1, 552}, {6, -1, 553}, {7, -1, 554}, {1, 0, 555},
        {1, 1, 556},  {2, 0, 557},  {3, 0, 558},  {3, 1, 559},  {12, 0, 560}, {12, 1, 561},
        {14, 0, 562}, {14, 1, 563}, {13, 0, 564}, {13, 1, 565}, {15, 0, 566}, {15, 1, 567},
        {8, -1, 568}, {9, -1, 569}, {10, -1, 570}, {11, -1, 571}};
    static const std::vector<TDwtFunctionEntry> data = {
        {0, -1, 584}, {5, -1, 585}, {6, -1, 586}, {7, -1, 587}, {9, -1, 589}};
    static const std::vector<TDwtFunctionEntry> cycle = {{0, -1, 580}, {1, -1, 581}, {4, -1, 582}, {8, -1, 583}};
    switch (list) {
    case TDwtList::DataValue:
        return data;
    case TDwtList::Cycle:
        return cycle;
    // Any other list value gets the address list.
    default:
        return address;
    }
}

std::string DwtMaskPattern(uint32_t m)
{
    // One character per hex digit: 'C' for a wholly compared digit, 'X' for a wholly ignored one,
    // or c/x per bit for the digit where the mask boundary falls. A space splits the two halves.
    m %= 32;
    std::string s;
    for (int d = 0; d < 8; ++d) {
        if (d == 4)
            s += ' ';
        // Digit d covers bits low..low+3, most significant digit first. For m=6, digits 0-5 give
        // 'C', digit 6 gives "ccxx" and digit 7 gives 'X', so the text is "CCCC CCccxxX".
        const uint32_t low = 4 * (7 - d);
        if (low >= m)
            s += 'C';
        else if (low + 3 < m)
            s += 'X';
        else
            for (int b = 3; b >= 0; --b)
                s += low + b >= m ? 'c' : 'x';
    }
    // At most one digit is split per bit, so the text has 9 to 12 characters; padding to 12 gives
    // a fixed width, and m=0 gives "CCCC CCCC" plus three spaces.
    s.resize(12, ' ');
    return s;
}

// Clears the low m bits, with m taken modulo 32: m=6 gives 0xFFFFFFC0.
uint32_t DwtAddressMask(uint32_t m) { return 0xFFFFFFFFu << (m % 32); }

uint32_t ParseNumberText(const std::string &text, int &radix)
{
    std::string t = text;
    // Uppercasing means "0x" and the hex letters each need only one test.
    for (auto &c : t)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    const auto first = t.find_first_not_of(' ');
    // A blank text is 0 in hex.
    if (first == std::string::npos) {
        radix = 16;
        return 0;
    }
    // Spaces are trimmed from both ends, so " 0x1f " gives 31 with radix 16.
    t = t.substr(first, t.find_last_not_of(' ') - first + 1);
    size_t i = 0;
    radix = 10;
    if (t.size() >= 2 && t[0] == '0' && t[1] == 'X') {
        radix = 16;
        i = 2;
    }
    uint32_t v = 0;
    for (; i < t.size(); ++i) {
        // Any other character makes the whole value 0, while radix keeps what the prefix chose:
        // "12G" gives 0 with radix 10. Values wrap modulo 2^32.
        const char c = t[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (radix == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return 0;
        v = v * uint32_t(radix) + uint32_t(d);
    }
    return v;
}

namespace {

// The entry of list that fits function (code, and EMITRANGE where the
// entry asks); -1 when none does.
int FindFunctionEntry(TDwtList list, uint32_t function, bool checkEmitRange)
{
    const auto &entries = DwtFunctionList(list);
    const bool emit = function & DwtEmitRange;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].Code != (function & 0xF))
            continue;
        // EMITRANGE is compared only for entries that require it set or clear; a -1 entry fits
        // either.
        if (checkEmitRange && entries[i].EmitRange >= 0 && (entries[i].EmitRange == 1) != emit)
            continue;
        return int(i);
    }
    return -1;
}

// Function bits 3-0 and EMITRANGE from entry of list (past the end: the first).
int ApplyFunctionEntry(uint32_t &function, TDwtList list, int entry)
{
    const auto &entries = DwtFunctionList(list);
    // An out-of-range entry falls back to entry 0.
    if (entry < 0 || size_t(entry) >= entries.size())
        entry = 0;
    function = (function & ~0xFu) | entries[entry].Code;
    // EMITRANGE follows the entry: it is set only for entries that require it, and cleared for
    // both 0 and -1.
    if (entries[entry].EmitRange == 1)
        function |= DwtEmitRange;
    else
        function &= ~DwtEmitRange;
    return entry;
}

// Function with DATAVSIZE set from a list entry (3, not allowed, becomes 0).
uint32_t WithDataVSize(uint32_t function, int entry)
{
    // DATAVSIZE in bits 11-10 is entry modulo 4: entry 2 sets 0x800, and entries 3 and 7 give 0.
    const uint32_t size = uint32_t(entry) % 4 == 3 ? 0 : uint32_t(entry) % 4;
    return (function & ~0xC00u) | size << 10;
}

} // namespace

void TDwtEdit::Load(const TDwtComparators &c, int n)
{
    // Only comparators 0-3 are edited, so n is clamped into that range.
    Index = std::clamp(n, 0, 3);
    Comp = c.Comp[Index];
    Mask = c.Mask[Index];
    Function = c.Function[Index];
    // Comparator 0 keeps at most one match mode, with CYCMATCH winning; the other comparators
    // never keep CYCMATCH.
    if (Index == 0) {
        if (Function & DwtCycMatch)
            Function &= ~DwtDataVMatch;
    } else {
        Function &= ~DwtCycMatch;
    }
    // A stored size of 3 is shown as size 0.
    if (DataVSize() == 3)
        Function &= ~0xC00u;
    // Picks the list and entry for the cleaned word, so List and FunctionEntry agree with
    // Function.
    FillFunctionList();
}

void TDwtEdit::FillFunctionList()
{
    // CYCMATCH selects the cycle list and DATAVMATCH the data list, both without EMITRANGE. Only
    // the address list checks EMITRANGE when the entry is looked up.
    if (Function & DwtCycMatch) {
        List = TDwtList::Cycle;
        Function &= ~DwtEmitRange;
    } else if (Function & DwtDataVMatch) {
        List = TDwtList::DataValue;
        Function &= ~DwtEmitRange;
    } else {
        List = TDwtList::Address;
    }
    FunctionEntry = FindFunctionEntry(List, Function, List == TDwtList::Address);
    // A code that no entry fits is reset to code 0 with EMITRANGE clear, which is exactly what
    // entry 0 of every list holds.
    if (FunctionEntry < 0) {
        FunctionEntry = 0;
        Function &= ~(0xFu | DwtEmitRange);
    }
}

void TDwtEdit::TakeFunction(int entry) { FunctionEntry = ApplyFunctionEntry(Function, List, entry); }

void TDwtEdit::SetDataVSize(int entry) { Function = WithDataVSize(Function, entry); }

void TDwtEdit::SetDataVMatch(int entry)
{
    // Bit 8 comes from entry modulo 2. Turning it on clears CYCMATCH so only one mode stays, and
    // the list is rebuilt for the new mode.
    Function = (Function & ~DwtDataVMatch) | (uint32_t(entry) % 2) << 8;
    if (Function & DwtDataVMatch)
        Function &= ~DwtCycMatch;
    FillFunctionList();
}

void TDwtEdit::SetCycMatch(int entry)
{
    // Bit 7 comes from entry modulo 2; after the checks below, the function list is rebuilt for
    // whichever mode remains.
    Function = (Function & ~DwtCycMatch) | (uint32_t(entry) % 2) << 7;
    if (Index != 0)
        Function &= ~DwtCycMatch; // only comparator 0 compares the cycle counter
    if (Function & DwtCycMatch)
        Function &= ~DwtDataVMatch;
    FillFunctionList();
}

std::string TDwtEdit::CompText() const { return Printf("0x%08X", Comp); }

std::string TDwtEdit::SetCompText(const std::string &text)
{
    int radix;
    Comp = ParseNumberText(text, radix);
    // The text is rewritten in the radix typed: hex as 0x%08X, otherwise decimal. A blank text
    // becomes "0x00000000" and an invalid one becomes "0".
    return radix == 16 ? CompText() : std::to_string(Comp);
}

void TDwtEdit::Store(TDwtComparators &c) const
{
    uint32_t comp = Comp;
    // Keeps bits 19-0 except bits 4 and 6.
    const uint32_t function = Function & 0x000FFFAFu;
    // Address compares store COMP with its masked low bits cleared: Comp 0x20001234 with Mask 6
    // stores 0x20001200.
    if (!(function & (DwtCycMatch | DwtDataVMatch)))
        comp &= DwtAddressMask(Mask);
    c.Comp[Index] = comp;
    c.Mask[Index] = Mask % 32;
    c.Function[Index] = function;
}

// ----- easy comparator setting -----

void TEasySettings::Normalise()
{
    // Select outside 0-2 reads as address match, and size 3 reads as size 0.
    if (Select > 2)
        Select = 0;
    if (DataVSize() == 3)
        Function &= ~0xC00u;
}

uint32_t TEasySettings::DataVSize() const { return (Function >> 10) & 3; }

TDwtList TEasySettings::List() const
{
    switch (Select) {
    case 1:
        return TDwtList::DataValue;
    case 2:
        return TDwtList::Cycle;
    default:
        return TDwtList::Address;
    }
}

int TEasySettings::FunctionEntry() const
{
    // Returns entry 0 when no entry fits; Function itself is not changed.
    const int entry = FindFunctionEntry(List(), Function, List() == TDwtList::Address);
    return entry < 0 ? 0 : entry;
}

void TEasySettings::TakeFunction(int entry) { ApplyFunctionEntry(Function, List(), entry); }

void TEasySettings::SetDataVSize(int entry) { Function = WithDataVSize(Function, entry); }

std::string TEasySettings::AddressText() const { return Printf("0x%08X", Address); }

std::string TEasySettings::DataText() const
{
    const bool hex = DataRadix == 16;
    // Cycle compares show all 32 bits. Data compares show the width given by DATAVSIZE, with 0 or
    // 3 shown as a byte.
    if (Select == 2)
        return hex ? Printf("0x%08X", Data) : std::to_string(Data);
    switch (DataVSize()) {
    case 1:
        return hex ? Printf("0x%04X", Data & 0xFFFF) : std::to_string(Data & 0xFFFF);
    case 2:
        return hex ? Printf("0x%08X", Data) : std::to_string(Data);
    default:
        return hex ? Printf("0x%02X", Data & 0xFF) : std::to_string(Data & 0xFF);
    }
}

void TEasySettings::Store(TDwtComparators &c) const
{
    // Comparators 0 to 6 are cleared first, so only the ones set below hold values.
    for (int i = 0; i < 7; ++i)
        c.Comp[i] = c.Mask[i] = c.Function[i] = 0;
    const uint32_t mask = Mask % 32;
    // A Select past 2 is treated as address match.
    switch (Select > 2 ? 0 : Select) {
    case 0:
        c.Comp[0] = Address & DwtAddressMask(mask);
        c.Mask[0] = mask;
        // Only code bits 3-0 and EMITRANGE go into the function word.
        c.Function[0] = Function & 0x2F;
        break;
    case 1: {
        uint32_t data = Data;
        // For a data value, comparator 0 holds the address with function 0, and comparator 1
        // compares the value cut to the size: size 1 turns 0x12345 into 0x2345.
        const uint32_t size = DataVSize() == 3 ? 0 : DataVSize();
        if (size == 0)
            data &= 0xFF;
        else if (size == 1)
            data &= 0xFFFF;
        c.Comp[0] = Address & DwtAddressMask(mask);
        c.Mask[0] = mask;
        c.Function[0] = 0;
        c.Comp[1] = data;
        c.Mask[1] = 0;
        c.Function[1] = ((Function & 0x02F) | size << 10) | DwtDataVMatch;
        break;
    }
    default:
        // For a cycle match, comparator 0 compares the cycle counter against the unmasked Data.
        c.Comp[0] = Data;
        c.Mask[0] = 0;
        c.Function[0] = (Function & 0x2F) | DwtCycMatch;
        break;
    }
}

// ----- record list -----

TTraceRow TTraceRecordView::FormatRecord(const TTraceRecord &r, uint32_t number, uint32_t coreClock,
                                         const TTraceMessages &msg) const
{
    TTraceRow row{number, {}};
    auto &c = row.Cells;
    c[0] = std::to_string(number);
    // The kind name needs msg; without it this cell stays empty, and so does the delayed cell.
    c[1] = msg ? msg(TraceKindMessage(r.Kind)) : std::string();
    if (r.Flags & TraceNumberValid)
        c[2] = std::to_string(r.Number);
    // Only the low 16 bits are shown, so 0x1234ABCD appears as "0xXXXXABCD".
    if (r.Flags & TraceAddressValid)
        c[3] = Printf("0xXXXX%04X", r.Address & 0xFFFF);
    if (r.Flags & TraceDataValid) {
        // Header bits 1-0 give the data width: 1 is a byte, 2 a halfword and 3 a word. A value of
        // 0 leaves the cell blank.
        switch (r.Header & 3) {
        case 1:
            c[4] = Printf("0x%02X", r.Data & 0xFF);
            break;
        case 2:
            c[4] = Printf("0x%04X", r.Data & 0xFFFF);
            break;
        case 3:
            c[4] = Printf("0x%08X", r.Data);
            break;
        default:
            break;
        }
    }
    if (r.Flags & TracePCValid)
        c[5] = Printf("0x%08X", r.PC);
    if ((r.Flags & TraceDelayed) && msg)
        c[6] = msg(driver::arm::MsgYes);
    if (r.Flags & TraceTimeValid) {
        c[7] = std::to_string(r.Time);
        // The record's own prescaler, cast to int, picks the scale, so 0xFFFFFFFF selects the 10
        // ns tick path.
        c[8] = FormatTraceTime(int(r.Prescaler), r.Time, coreClock);
    }
    return row;
}

TTraceRecordView::TTick TTraceRecordView::Tick(TTraceStore &store, bool running, const TTraceFilter &filter,
                                               uint32_t coreClock, size_t rowsShown, const TTraceMessages &msg)
{
    TTick t;
    // The count can grow during the tick, so it is read again after each record.
    uint32_t count = store.TraceRecordCount();
    size_t limit = 0;
    // While running, a tick adds at most 100 rows. When the target is no longer running, the list
    // pauses after this tick's rows.
    if (!TracePaused) {
        if (!running)
            TracePaused = true;
        limit = 100;
        // When 100 or more records are unread, only the last 100 are shown: count 250 with cursor
        // 100 moves the cursor to 150 and clears the list. The count >= cursor test stops the
        // unsigned subtraction from wrapping.
        if (count >= store.ViewCursor && count - store.ViewCursor >= 100) {
            t.Cleared = true;
            store.ViewCursor = count - 100;
        }
        // A list already holding 1000 or more rows is cleared too.
        if (!t.Cleared && rowsShown + 1 > 1000)
            t.Cleared = true;
    } else if (PageRequest) {
        PageRequest = false;
        limit = 1001;
        store.ViewCursor = PageStart;
        t.Cleared = true;
    }
    int selectedRow = -1;
    // Filtered-out records advance the cursor without adding a row, so one tick can read many more
    // records than it shows.
    while (limit && store.ViewCursor < count && t.Rows.size() < limit) {
        TTraceRecord r;
        const uint32_t n = store.ReadNextViewRecord(r);
        t.Read = true;
        // The selected record is shown even when the filter rejects it.
        const bool selected = SelectIndex >= 0 && n == uint64_t(SelectIndex);
        if (selected || filter.Passes(r)) {
            if (selected)
                selectedRow = int(t.Rows.size());
            t.Rows.push_back(FormatRecord(r, n, coreClock, msg));
        }
        count = store.TraceRecordCount();
    }
    // Stays -1 when the selected record was not among this tick's rows.
    t.SelectedRow = selectedRow;
    // Shows the highest record number, count - 1, or 0 when the store is empty.
    t.CountText = "C:" + std::to_string(count == 0 ? 0 : count - 1);
    // Each tick takes the store's pending error, so each error is reported once.
    if (std::string e = store.TakeError(); !e.empty())
        t.Error = (msg ? msg(driver::arm::MsgTraceRecordFileFailed) : std::string()) + e;
    return t;
}

void TTraceRecordView::Top()
{
    PageStart = 0;
    SelectIndex = 0;
    PageRequest = true;
}

void TTraceRecordView::PageUp()
{
    // Rounds down to a multiple of 1000: PageStart 2500 goes to 1000, and anything up to 1000 goes
    // to 0.
    PageStart = PageStart <= 1000 ? 0 : (PageStart - 1000) / 1000 * 1000;
    SelectIndex = PageStart;
    PageRequest = true;
}

void TTraceRecordView::PageDown(uint32_t count)
{
    // No move when the next page would start at or past count: count 3000 with PageStart 2000
    // stays put.
    if (uint64_t(PageStart) + 1000 >= count)
        return;
    // PageStart 2500 moves to 3000.
    PageStart = (PageStart + 1000) / 1000 * 1000;
    SelectIndex = PageStart;
    PageRequest = true;
}

void TTraceRecordView::Bottom(uint32_t count)
{
    // The page of the last record: a count that is a whole number of pages
    // must not land on the empty page behind it.
    PageStart = count <= 1000 ? 0 : (count - 1) / 1000 * 1000;
    // No record is selected, so the tick reports row -1.
    SelectIndex = -1;
    PageRequest = true;
}

namespace {

bool ParseDecimal(const std::string &text, int64_t &v)
{
    // With twelve characters at most, the value always fits in int64. The text allows an optional
    // leading minus and then digits only; "-" alone fails.
    if (text.empty() || text.size() > 12)
        return false;
    size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size())
        return false;
    v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        v = v * 10 + (text[i] - '0');
    }
    if (text[0] == '-')
        v = -v;
    return true;
}

} // namespace

bool TTraceRecordView::Go(const std::string &text, uint32_t count)
{
    int64_t v;
    // Count itself is accepted. Text 2345 opens the page at 2000 with record 2345 selected.
    if (!ParseDecimal(text, v) || v < 0 || v > int64_t(count))
        return false;
    PageStart = uint32_t(v / 1000 * 1000);
    SelectIndex = v;
    PageRequest = true;
    return true;
}

void TTraceRecordView::Refilter(const std::string &selectedNumber, bool filterOn, uint32_t count)
{
    int64_t v;
    // Unparseable text selects record 0.
    if (!ParseDecimal(selectedNumber, v))
        v = 0;
    SelectIndex = v;
    // With the filter on, or with a number outside 0..count, paging restarts from record 0 while
    // the selection is kept.
    PageStart = filterOn || v < 0 || v > int64_t(count) ? 0 : uint32_t(v / 1000 * 1000);
    PageRequest = true;
}

std::vector<std::pair<int, std::string>> TraceExceptionRows(uint32_t coreType)
{
    std::vector<std::pair<int, std::string>> rows;
    int irqs;
    // Core types 144 and 145 get five system exceptions and 32 external interrupts; types 147 and
    // 148 get nine and 128.
    if (coreType == 144 || coreType == 145) {
        rows = {{2, "NMI"}, {3, "HardFault"}, {11, "SVCall"}, {14, "PendSV"}, {15, "SysTick"}};
        irqs = 32;
    } else if (coreType == 147 || coreType == 148) {
        rows = {{2, "NMI"},      {3, "HardFault"},     {4, "MemMange"}, {5, "BusFault"}, {6, "UsageFault"},
                {11, "SVCall"}, {12, "DebugMonitor"}, {14, "PendSV"},  {15, "SysTick"}};
        irqs = 128;
    } else {
        return rows;
    }
    // External interrupt i is exception number 16 + i.
    for (int i = 0; i < irqs; ++i)
        rows.emplace_back(16 + i, "ExtIRQ " + std::to_string(i));
    return rows;
}

std::vector<std::string> StatisticsCells(const TTraceStatistics &e, uint32_t prescaler, uint32_t coreClock,
                                         uint64_t cyccntTotal, uint32_t coreType)
{
    // The cells are count, total, min and max time in, min and max time out, first, last and
    // percent.
    std::vector<std::string> c(9);
    const auto time = [&](int64_t v) { return FormatTraceTime(int(prescaler), uint64_t(v), coreClock); };
    // An entry never counted leaves its count, times and percent blank.
    if (e.Count != 0) {
        c[0] = std::to_string(e.Count);
        c[1] = time(e.TotalTime);
        c[6] = time(e.FirstTime);
        c[7] = time(e.LastTime);
        c[8] = FormatTracePercent(uint64_t(e.TotalTime), cyccntTotal, coreType);
    }
    // The min and max cells stay blank while they hold their start values (INT64_MAX and 0).
    if (e.MinTimeIn != INT64_MAX)
        c[2] = time(e.MinTimeIn);
    if (e.MaxTimeIn != 0)
        c[3] = time(e.MaxTimeIn);
    if (e.MinTimeOut != INT64_MAX)
        c[4] = time(e.MinTimeOut);
    if (e.MaxTimeOut != 0)
        c[5] = time(e.MaxTimeOut);
    return c;
}

} // namespace orlo
