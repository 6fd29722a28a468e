/*
 * Maps listing lines to instruction addresses through a window of cells. Rebuild anchors the
 * window at a line index, using that index as the first address, and follows instruction lengths
 * from the code image. DasmLineToAddr rebuilds when a line falls outside the window; LineToAddr
 * only records the line index, for the owner to collect with TakePendingAnchor and apply.
 */
#include "editor/DasmLines.h"

#include "mcs51/Instructions.h"

#include <algorithm>

namespace orlo {

TDasmLines::TDasmLines(std::function<uint8_t(uint16_t)> readCode, std::function<std::string(uint16_t)> disassemble)
    : readCode_(std::move(readCode)), disassemble_(std::move(disassemble))
{
    Reset();
}

void TDasmLines::Reset()
{
    start_ = 0;
    end_ = -1;
    base_ = -1;
    pending_ = -1;
    // Every cell is -1 until the first rebuild.
    cells_.assign(size_t(std::max(MinCells, rows_ + 1)), -1);
}

void TDasmLines::SetViewRows(int rows)
{
    rows_ = std::max(0, rows);
    // The window only grows: fewer rows keep the cells it has. An empty window is just resized,
    // and a filled one is refilled from its base.
    if (size_t(std::max(MinCells, rows_ + 1)) > cells_.size()) {
        if (end_ < start_)
            Reset();
        else
            Rebuild(uint16_t(base_));
    }
}

uint16_t TDasmLines::NextAddress(uint16_t address) const
{
    // The sum wraps in uint16_t. For example, a 2-byte instruction at FFFFh is followed by 0001h.
    return uint16_t(address + InstrLengthTable[readCode_(address)]);
}

void TDasmLines::Rebuild(uint16_t address)
{
    cells_.assign(size_t(std::max(MinCells, rows_ + 1)), -1);
    start_ = base_ = address;
    uint16_t a = address;
    // Each cell holds the address of the next instruction. From 0100h with lengths 2, 1 and 3, the
    // cells are 0100h, 0102h, 0103h and 0106h.
    for (auto &c : cells_) {
        c = a;
        a = NextAddress(a);
    }
    end_ = cells_.back();
}

bool TDasmLines::IsNearTop(int address) const
{
    if (end_ < start_)
        return false;
    const size_t n = std::min<size_t>(10, cells_.size());
    return std::find(cells_.begin(), cells_.begin() + ptrdiff_t(n), address) != cells_.begin() + ptrdiff_t(n);
}

bool TDasmLines::ShowAt(uint16_t address)
{
    if (IsNearTop(address))
        return false;
    Rebuild(address);
    return true;
}

int TDasmLines::DasmLineToAddr(int line)
{
    const int a = std::max(0, line - 1);
    if (a >= 0xFFFF)
        return -1;
    // Line index a is looked up as cell a - base_. Outside the window, the window is rebuilt so
    // that a becomes both the base and the first address.
    if (end_ < start_ || a < base_ || a >= base_ + Cells())
        Rebuild(uint16_t(a));
    return cells_[size_t(a - base_)];
}

int TDasmLines::LineToAddr(int line)
{
    const int a = std::max(0, line - 1);
    if (a >= 0xFFFF)
        return -1;
    if (end_ < start_ || a < base_ || a >= base_ + Cells()) {
        // The first queued anchor is kept until TakePendingAnchor collects it.
        if (pending_ < 0)
            pending_ = a;
        return -1;
    }
    return cells_[size_t(a - base_)];
}

std::string TDasmLines::Disassemble(int address)
{
    return disassemble_ ? disassemble_(uint16_t(address)) : std::string();
}

int TDasmLines::TakePendingAnchor()
{
    const int p = pending_;
    pending_ = -1;
    return p;
}

} // namespace orlo
