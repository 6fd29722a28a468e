#pragma once
// The rule of a memory view's second pane: where a splitter is released
// decides whether the view shows one pane, two side by side or two one
// above the other.
namespace orlo {

enum class TSplitState { Single, SideBySide, TopBottom };

// Neither pane may be narrower (or lower) than this.
constexpr int MinimumPaneSize = 58;

struct TSplitRelease {
    TSplitState State;
    bool CreatePane = false; // a second pane is made
    bool FreePane = false;   // the second pane goes
    int MainSize = 0;        // the main pane's width (or height) when split
};

// The splitter at the left edge (sideBySide) or the top edge was released
// with the main pane mainSize wide (high) in a client clientSize wide (high).
TSplitRelease ReleaseSplitter(TSplitState current, bool sideBySide, int mainSize, int clientSize);

} // namespace orlo
