#pragma once
// The state that the IDE's messages, settings and common helpers share: the
// settings record, the simulator's trace depth variable, the editor colours
// and the start values of the shared variables. One object per program,
// passed to whoever needs it.
#include "common/DesktopSettings.h"
#include "common/EditorColours.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace orlo {

struct TCommonState {
    TDesktopSettings DesktopSettings;
    // Entry count of the simulator's program-counter trace ring: the low 16
    // bits of DesktopSettings.TraceDepth as last applied. The value comes
    // from files: whoever sizes a buffer by it bounds it first.
    uint16_t TraceDepth = 0;
    // The tool folder the build's compiler search found last.
    std::string FoundKeilFolder;
    TEditorColours EditorColors{};
    TSyntaxColours SyntaxColors{};
};

// The values given before any window exists: FoundKeilFolder "C:\Keil\C51"
// and the Defaults colour scheme, applied to the highlighter. The settings
// record starts zeroed (LAKind 0) until the main window's DesktopDefaults.
// The running flags, view flags and refresh request live in the state
// objects of their own subsystems, which start cleared (refresh idle).
void InitStartValues(TCommonState &State);

// Sets the trace depth variable to 2048 (called once the windows exist; the
// settings record sets it again on its next DesktopDefaults or desktop read).
void InitTraceDepth(TCommonState &State);

// Resets the settings record. Always: Header := the constant and
// ProjectPath := projectPath (ProjectDir + ProjectFileName). With All also
// the record's defaults: Unused512 1, Unused516 115200, Unused520 0,
// Simulator 1, TraceDepth 1024, Unused532 zeros, Chinese 1; LAKind keeps its
// value. (With All the IDE also clears the analyser's and generator's
// running flags and the head of the capture buffer, which the analyser's
// state holds.) Last, always, the trace depth variable := the low 16 bits of
// DesktopSettings.TraceDepth.
// A projectPath longer than the record's 255 bytes is not stored (the path
// is left empty) and the result is false; otherwise true.
bool DesktopDefaults(TCommonState &State, bool All, std::string_view projectPath);

} // namespace orlo
