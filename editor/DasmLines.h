#pragma once
// The line-to-address window of the disassembly listing. The listing has
// 65536 lines, line n standing for line index n - 1; a window of successive
// instructions is anchored at a line index and gives the address each line
// of it shows. The window is at least 50 lines long and always one line
// longer than the rows the view shows, so a painted view fits in it whole.
//
// Painting never moves the window: a painted line outside it only queues a
// re-anchor (TakePendingAnchor), which the window's owner carries out after
// the paint and then repaints.
#include "editor/EditorCore.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace orlo {

class TDasmLines : public IDasmSource {
public:
    static constexpr int MinCells = 50;
    static constexpr int LineCount = 65536;

    // readCode gives a byte of the code image; disassemble gives the text of
    // the instruction at an address.
    TDasmLines(std::function<uint8_t(uint16_t)> readCode, std::function<std::string(uint16_t)> disassemble);

    // Empties the window (WindowStart 0, WindowEnd -1, WindowBase -1).
    void Reset();
    // The view shows rows lines: the window holds at least rows + 1.
    void SetViewRows(int rows);
    int Cells() const { return int(cells_.size()); }

    // True when address is one of the first ten instructions of the window.
    bool IsNearTop(int address) const;
    // Rebuilds the window from address unless IsNearTop holds; true when it
    // was rebuilt (the caller then brings line address + 1 to the top).
    bool ShowAt(uint16_t address);
    // The address shown on a 1-based line, re-anchoring the window when the
    // line lies outside it; -1 for line indexes of FFFFh and above.
    int DasmLineToAddr(int line);
    // The painter's question: never moves the window. A line outside it
    // gives -1 and queues a re-anchor at the line's index.
    int LineToAddr(int line) override;
    std::string Disassemble(int address) override;
    // The window shows the instructions alone, no source lines between them.
    std::optional<std::string> SourceLine(int) override { return std::nullopt; }
    // The queued re-anchor's line index, or -1; clears it.
    int TakePendingAnchor();

    int WindowStart() const { return start_; }
    int WindowEnd() const { return end_; }
    int WindowBase() const { return base_; }
    // Address shown on line index base + i (i from 0).
    int Cell(int i) const { return cells_[size_t(i)]; }

    // Address of the instruction that follows address (wraps at FFFFh).
    uint16_t NextAddress(uint16_t address) const;

private:
    void Rebuild(uint16_t address);
    std::function<uint8_t(uint16_t)> readCode_;
    std::function<std::string(uint16_t)> disassemble_;
    int start_ = 0, end_ = -1, base_ = -1;
    int rows_ = 0;
    int pending_ = -1;
    std::vector<int> cells_;
};

} // namespace orlo
