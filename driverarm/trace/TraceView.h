#pragma once
// What the tracer window shows, without any widget: the time and percent
// texts, the record filter, the DWT comparator words with their function
// lists, the easy comparator settings, and the record list's paging.
#include "driverarm/trace/TraceStore.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orlo {

// Texts of the driver's message table, by number.
using TTraceMessages = std::function<std::string(uint16_t)>;

// "0", or microseconds with three decimals, thousands separators and "us".
// PrescalerIndex -1: Value counts 10 ns ticks; 0-3: cycles times 1/4/16/64.
std::string FormatTraceTime(int prescalerIndex, uint64_t value, uint32_t coreClock);
// Value as a percentage of the cycle counter total; empty when not known.
std::string FormatTracePercent(uint64_t value, uint64_t cyccntTotal, uint32_t coreType);
// The PC sampling period text ("<Disabled>" when sampling is off).
std::string PCSamplePeriodText(bool periodic, uint32_t pcSamplePrescaler, uint32_t coreClock);

// ----- record filter -----
enum TFilterFlags : uint16_t {
    FilterNumberBit = 1,
    FilterAddressBit = 2,
    FilterDataBit = 4,
    FilterPCBit = 8,
    FilterTypeBit = 0x4000,
    FilterDelayBit = 0x8000,
};
// The record kind each entry of the filter's type list stands for.
extern const uint8_t FilterTypeKinds[14];
// The message number of a record kind's name; a kind the decoder does not
// make is named unknown.
uint16_t TraceKindMessage(uint8_t kind);

struct TTraceFilter {
    bool On = false;
    uint16_t Flags = 0;
    uint32_t Type = 0, Number = 0, Address = 0, Data = 0, PC = 0, Delay = 0;
    // Out-of-range choices read as the first entry.
    void Normalise();
    bool Passes(const TTraceRecord &r) const;
};
// A typed decimal or 0x-hex number; OldValue when the text is not one.
uint32_t ParseFilterNumber(uint32_t oldValue, const std::string &text);

// ----- DWT comparators -----
struct TDwtComparators {
    uint32_t Comp[8] = {}, Mask[8] = {}, Function[8] = {};
};
enum TDwtFunctionBits : uint32_t {
    DwtEmitRange = 1u << 5,
    DwtCycMatch = 1u << 7,
    DwtDataVMatch = 1u << 8,
};
struct TDwtFunctionEntry {
    uint8_t Code;
    int8_t EmitRange; // -1 any, 0 must be clear, 1 must be set
    uint16_t Message;
};
enum class TDwtList { Address, DataValue, Cycle };
const std::vector<TDwtFunctionEntry> &DwtFunctionList(TDwtList list);
std::string DwtMaskPattern(uint32_t m);
uint32_t DwtAddressMask(uint32_t m);
// A typed number: "0x..." hex (radix 16), else decimal (radix 10); 0 when
// a character is not a digit of the radix.
uint32_t ParseNumberText(const std::string &text, int &radix);

// The working copy of one comparator while the DWT dialog edits it.
struct TDwtEdit {
    int Index = 0;
    uint32_t Comp = 0, Mask = 0, Function = 0;
    TDwtList List = TDwtList::Address;
    int FunctionEntry = 0; // index into the current list

    void Load(const TDwtComparators &c, int n);
    void FillFunctionList();
    void TakeFunction(int entry);
    void SetMask(int entry) { Mask = uint32_t(entry) % 32; }
    void SetDataVAddr1(int entry) { Function = (Function & ~0xF0000u) | (uint32_t(entry) % 16) << 16; }
    void SetDataVAddr0(int entry) { Function = (Function & ~0xF000u) | (uint32_t(entry) % 16) << 12; }
    void SetDataVSize(int entry);
    void SetDataVMatch(int entry);
    void SetCycMatch(int entry);
    // The COMP text typed; returns the text as rewritten.
    std::string SetCompText(const std::string &text);
    std::string CompText() const;
    uint32_t DataVSize() const { return (Function >> 10) & 3; }
    void Store(TDwtComparators &c) const;
};

// ----- easy comparator setting -----
struct TEasySettings {
    uint32_t Address = 0, Mask = 0, Function = 0, Data = 0, Select = 0;
    int DataRadix = 10;

    void Normalise();
    uint32_t DataVSize() const;
    TDwtList List() const;
    int FunctionEntry() const; // selected entry of the current list (and fixes Function)
    void TakeFunction(int entry);
    void SetDataVSize(int entry);
    std::string AddressText() const;
    std::string DataText() const;
    void SetAddressText(const std::string &text) { int r; Address = ParseNumberText(text, r); }
    void SetDataText(const std::string &text) { Data = ParseNumberText(text, DataRadix); }
    void Store(TDwtComparators &c) const;
};

// ----- record list -----
struct TTraceRow {
    uint32_t Record;
    std::string Cells[9];
};

// The record list's paging state and the rows one timer tick adds.
class TTraceRecordView {
public:
    bool TracePaused = false;
    bool PageRequest = false;
    uint32_t PageStart = 0;
    int64_t SelectIndex = -1;

    // One tick of the list. Rows replace (Cleared) or extend the list.
    struct TTick {
        bool Cleared = false;
        bool Read = false;
        std::vector<TTraceRow> Rows;
        int SelectedRow = -1; // row index in the new list, -1 the last
        std::string CountText;
        std::string Error; // a record file that failed, for a message box
    };
    TTick Tick(TTraceStore &store, bool running, const TTraceFilter &filter, uint32_t coreClock,
               size_t rowsShown, const TTraceMessages &msg);
    TTraceRow FormatRecord(const TTraceRecord &r, uint32_t number, uint32_t coreClock,
                           const TTraceMessages &msg) const;

    void Run() { TracePaused = false; }
    void Pause() { TracePaused = true; }
    void Top();
    void PageUp();
    void PageDown(uint32_t count);
    void Bottom(uint32_t count);
    bool Go(const std::string &text, uint32_t count);
    // After the filter changed: page from the selected record number.
    void Refilter(const std::string &selectedNumber, bool filterOn, uint32_t count);
};

// Exception rows by core type: number and name; empty for other cores.
std::vector<std::pair<int, std::string>> TraceExceptionRows(uint32_t coreType);
// The nine text cells 2-10 of a statistics row.
std::vector<std::string> StatisticsCells(const TTraceStatistics &e, uint32_t prescaler, uint32_t coreClock,
                                         uint64_t cyccntTotal, uint32_t coreType);

} // namespace orlo
