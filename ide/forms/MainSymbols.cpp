// The main window's side of a built-in assembler build: the chip's register
// names predefined before the assembly, and after it the program's scopes
// and symbols in the one debug-information object that the watch window, the
// hint, Goto and the memory and register views read.
#include "common/MessageNumbers.h"
#include "common/Prompt.h"
#include "debuginfo/asmdebug/AsmDebugInfo.h"
#include "debuginfo/regdefs/RegisterDefs.h"
#include "ide/forms/IdeViews.h"
#include "ide/forms/MainForm.h"
#include "ide/forms/MainSource.h"

#include <filesystem>

namespace orlo {

void TMANForm::PrepareAssembler()
{
    Assembler.Options.PredefineSfr = Project.ProjectSettings.PredefineSfr != 0;
    Assembler.Options.PredefinedSymbols.clear();
    if (const TRegisterDefState *defs = ViewSet ? ViewSet->RegisterDefs() : nullptr)
        Assembler.Options.PredefinedSymbols = PredefinedRegisterSymbols(*defs);
}

void TMANForm::AssemblerSymbolsLoaded(const std::string &mainSourcePath)
{
    LoadAsmDebugInfo(DebugInfo, Assembler, mainSourcePath);
    BuildAsmWatchTree(DebugInfo, mainSourcePath);
    if (Code)
        Code->SymbolTreeChanged();
    if (AddAsmFilesToProject(Project, Assembler))
        RefreshProjectTree();
}

std::filesystem::path TMANForm::OmfFileToLoad(const TDebugProject &project)
{
    const std::filesystem::path expected = DebugObjectFile(project);
    std::error_code ec;
    if (std::filesystem::is_regular_file(expected, ec))
        return expected;
    // sdcc names it NAME.omf: the user picks it (the error names the
    // expected file when the dialog is cancelled).
    FileDialogRequest request;
    request.title = Text(MsgLoadOmfTitle);
    request.filter = Text(MsgOmfFilter);
    request.initialDir = Project.ProjectDir;
    if (const auto chosen = Prompt().File(request); chosen && !chosen->empty())
        return *chosen;
    return expected;
}

} // namespace orlo
