/*
 * Decides what releasing a splitter does to a memory view's panes, from the split before the
 * release and whether either side would fall below MinimumPaneSize.
 */
#include "views/SplitPanes.h"

namespace orlo {

TSplitRelease ReleaseSplitter(TSplitState current, bool sideBySide, int mainSize, int clientSize)
{
    const TSplitState mine = sideBySide ? TSplitState::SideBySide : TSplitState::TopBottom;
    const TSplitState other = sideBySide ? TSplitState::TopBottom : TSplitState::SideBySide;
    // Both the main pane and the rest of the client must reach the minimum: with clientSize 300, a
    // mainSize of 250 leaves 50 and counts as too small.
    const bool tooSmall = mainSize < MinimumPaneSize || clientSize - mainSize < MinimumPaneSize;
    TSplitRelease r{current};
    if (current == other) {
        // The other split stays when too small; otherwise the panes turn.
        if (!tooSmall) {
            r.State = mine;
            r.MainSize = mainSize;
        }
    } else if (current == mine) {
        if (tooSmall) {
            r.State = TSplitState::Single;
            r.FreePane = true;
        } else {
            r.MainSize = mainSize;
        }
    } else if (!tooSmall) {
        r.State = mine;
        r.CreatePane = true;
        r.MainSize = mainSize;
    }
    return r;
}

} // namespace orlo
