#pragma once
// The rules of the SFR view (the chip's displayed special function
// registers, by name) and of the REG view (the core registers, with R0-R7
// following the register bank in PSW): rows, bit tables, value texts with
// change marking, typing over values and bits, and the status texts.
#include <cstdint>
#include <string>
#include <vector>

namespace orlo {

class TTargetModel;
class TMemoryImages;
class IViewHost;
struct TRegisterDef;
struct TRegisterDefState;
struct TWatchItem;

class TRegisterView {
public:
    enum class TKind { Sfr, Reg };
    struct TRow {
        std::string Name;
        uint32_t Value = 0; // address field (low byte the SFR address)
        uint8_t Kind = 1;   // BYTE or WORD
    };
    struct TBit {
        std::string Name;
        uint32_t Value = 0;
    };
    static constexpr int BitTableSize = 50;

    // The SFR view reads its rows from defs' SfrList and its bit names from
    // defs' RegisterDefs; the REG view has its own table.
    TRegisterView(TKind kind, TTargetModel &model, TMemoryImages &images, IViewHost &host,
                  const TRegisterDefState *defs = nullptr);

    TKind Kind() const { return kind_; }
    IViewHost &Host() const { return host_; }
    void Rebind(TTargetModel &model, TMemoryImages &images)
    {
        model_ = &model;
        images_ = &images;
    }
    // The rows as the view lists them (the REG view's R0-R7 follow PSW).
    void Rebuild();
    const std::vector<TRow> &Rows() const { return rows_; }
    int RowCount() const { return static_cast<int>(rows_.size()); }

    // Register rows 1-based.
    int SelectedRow = 1;
    int SelectedBit = 1;
    int SfrEditPos = 1;
    std::string SavedText;
    std::string EditBuffer;

    // The value text of a row (read through the target model) and whether
    // it changed since the last stop.
    std::string ValueText(int row, bool *changed = nullptr);
    // The bit table of the selected register.
    void BuildBitTable();
    const std::vector<TBit> &Bits() const { return bits_; }
    int BitRowCount() const; // 8 or 16
    // Row r (1-based) shows bit BitRowCount() - r.
    const TBit &BitOfRow(int row) const;
    bool BitValue(int row, bool *changed = nullptr);

    std::string RegisterStatus() const;
    std::string BitStatus() const;

    // Selecting rows (an edit not committed is dropped).
    void SelectRow(int row);
    void SelectBitRow(int row);
    // A key typed over the selected value: true when it committed a value.
    bool RegisterKey(char key);
    // A key typed over the selected bit.
    void BitKey(char key);
    // The Change dialog's text for the selected register (message 316 on a
    // bad text); toggling the selected bit.
    std::string ChangeCaption() const;
    bool ModifySfr(const std::string &text);
    void ModifyBit();
    // Watch items of the selected register and bit; false when the bit has
    // no name.
    TWatchItem RegisterWatch() const;
    bool BitWatch(TWatchItem &item) const;

    // Word registers: high byte at address, low byte at address + 1.
    uint16_t ReadSfrWord(uint8_t address, bool *changed = nullptr);
    void WriteSfrWord(uint8_t address, uint16_t value);

private:
    const TRow *Selected() const;
    int Digits() const;
    void WriteBitRow(int row, bool value);
    void Error(const std::string &text) const;

    TKind kind_;
    TTargetModel *model_;
    TMemoryImages *images_;
    IViewHost &host_;
    const TRegisterDefState *defs_;
    std::vector<TRow> rows_;
    std::vector<TBit> bits_;
    bool bitAddressable_ = false;
};

// The REG view's built-in table: R0-R7, A, B, DPH, DPL, PSW, SP and the bits
// of PSW.
const std::vector<TRegisterDef> &CoreRegisterTable();

} // namespace orlo
