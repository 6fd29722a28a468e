/*
 * Fills the shared IDE state's start values (folder, colours, trace depth) and the desktop
 * defaults; the trace depth then comes from the desktop settings.
 */
#include "ide/CommonState.h"

namespace orlo {

void InitStartValues(TCommonState &State)
{
    State.FoundKeilFolder = "C:\\Keil\\C51";
    State.EditorColors = DefaultsColourScheme;
    // Syntax colours are derived from the editor colours just set, so this call must come after
    // that assignment.
    ApplyEditorColours(State.EditorColors, State.SyntaxColors);
}

void InitTraceDepth(TCommonState &State) { State.TraceDepth = 2048; }

bool DesktopDefaults(TCommonState &State, bool All, std::string_view projectPath)
{
    TDesktopSettings &d = State.DesktopSettings;
    d.Header = std::string(DesktopHeader);
    // A path over capacity is stored empty, not cut, and the function returns false.
    bool fits = projectPath.size() <= TDesktopSettings::TextCapacity;
    d.ProjectPath = fits ? std::string(projectPath) : std::string();
    if (All) {
        d.Unused512 = 1;
        d.Unused516 = 115200;
        d.Unused520 = 0;
        d.Simulator = 1;
        d.TraceDepth = 1024;
        d.Unused532.fill(0);
        d.Chinese = 1;
    }
    // Without All, this copies whatever trace depth the desktop settings already held.
    State.TraceDepth = static_cast<uint16_t>(d.TraceDepth & 0xFFFF);
    return fits;
}

} // namespace orlo
