/*
 * Make, Build all and Load OMF all lead to Run, which does nothing while the driver is busy.
 * Otherwise Run clears the last build's state through the hooks and calls PrepareBuild, which
 * saves, clears debug information and then ClassifyMainSource. After a successful preparation it
 * has the driver build and writes the HEX or BIN output. ClassifyMainSource chooses the main
 * source and the builder from the project's module count and the active file's extension. Every
 * hook may be empty: Call and the explicit tests skip empty ones. After the busy check, every path
 * through Run turns Make back on and closes the message group.
 */
#include "builder/BuildCommands.h"

#include "common/Helpers.h"
#include "common/MessageNumbers.h"
#include "common/Messages.h"

namespace orlo {

TBuildCommands::TBuildCommands(TProject &project, TBuildDriver &driver, TObjectFiles &files, TBuildCommandHooks hooks)
    : project_(project), driver_(driver), files_(files), hooks_(std::move(hooks))
{
}

// Example: no modules, CompilerSelect 0, active "src/Main.asm": ext "ASM", so the built-in
// assembler is chosen, ProjectDir becomes "src/" and MainSourceName "Main.asm". A project whose
// only module is an .ASM file also uses the built-in assembler, and MainSourceName stays empty.
bool TBuildCommands::ClassifyMainSource(const std::string &activeSource)
{
    // Both are reset first, so the choice made for the previous build never carries over.
    driver_.BuiltinAsmBuild = false;
    project_.MainSourceName.clear();
    TPathParts parts = SplitPath(activeSource);
    std::string ext = UpperCaseAscii(parts.Ext);
    bool noModules = project_.CountProjectModules() == 0;
    if (project_.ProjectSettings.CompilerSelect == 0) {
        if (project_.CountProjectModules() == 1 &&
            UpperCaseAscii(SplitPath(project_.Modules.front().FileName).Ext) == "ASM")
            driver_.BuiltinAsmBuild = true;
        else if (noModules && !activeSource.empty() && (ext == "C" || ext == "PLM" || ext == "ASM")) {
            project_.MainSourceName = activeSource;
            driver_.BuiltinAsmBuild = ext == "ASM";
        }
    }
    // Any other compiler choice still builds a module-less project from the active source, but
    // only for .ASM, .PLM or .C. Any other extension refuses the build after the information box.
    if (!driver_.BuiltinAsmBuild && noModules && !activeSource.empty()) {
        project_.MainSourceName = activeSource;
        if (ext != "ASM" && ext != "PLM" && ext != "C") {
            project_.MainSourceName.clear();
            if (hooks_.InformationBox)
                hooks_.InformationBox(GetMessageText(MsgOnlyPlmCAsm, hooks_.Chinese && hooks_.Chinese()));
            return false;
        }
    }
    // MainSourceName loses its folder here, and ProjectDir takes it with one separator at the end.
    // A bare file name leaves ProjectDir as it was.
    if (!project_.MainSourceName.empty()) {
        if (!parts.Dir.empty())
            project_.ProjectDir = parts.Dir.back() == '/' || parts.Dir.back() == '\\' ? parts.Dir : parts.Dir + "/";
        project_.MainSourceName = parts.Name + "." + parts.Ext;
        MainSourceKind = FileKindOfExt(parts.Ext, true);
    }
    return true;
}

bool TBuildCommands::PrepareBuild(const std::string &activeSource, bool save)
{
    // A failed save marks the build as failed with no debug information loaded, and the
    // classification is skipped.
    if (save && hooks_.SaveAllFiles && !hooks_.SaveAllFiles()) {
        driver_.BuildFailed = true;
        driver_.DebugInfoLoaded = false;
        return false;
    }
    Call(hooks_.ClearDebugInfo);
    return ClassifyMainSource(activeSource);
}

// rebuildAll recompiles every module; omf only loads the existing output; make adds the Make-only
// clearing and resets the disassembly window.
void TBuildCommands::Run(bool rebuildAll, bool omf, bool make, const std::string &activeSource)
{
    if (driver_.Busy())
        return;
    driver_.OmfBuild = omf;
    if (make)
        Call(hooks_.ClearCoverage);
    Call(hooks_.ClearMessages);
    if (hooks_.SetMakeEnabled)
        hooks_.SetMakeEnabled(false);
    if (make)
        Call(hooks_.ClearSwapFloatBytes);
    // Load OMF builds nothing: the sources are not saved for it (a source
    // edited since the object file was made is told at the stops).
    const bool prepared = PrepareBuild(activeSource, !omf);
    // A build stopped by a source it could not save leaves no mark of the
    // last build either.
    if (prepared || driver_.BuildFailed)
        Call(hooks_.ClearEditorMarks);
    // The output file is written only when the driver loaded debug information, so a failed build
    // never replaces the last good HEX or BIN.
    if (prepared) {
        driver_.BuildProject(rebuildAll);
        // An output that could not be written fails the build.
        OutputFailed = driver_.DebugInfoLoaded &&
                       !WriteBuildOutput(project_, files_, driver_.CodeLow, driver_.CodeHigh, driver_.BuildInputs);
        if (OutputFailed) {
            driver_.BuildFailed = true;
            driver_.DebugInfoLoaded = false;
        }
        if (driver_.DebugInfoLoaded)
            Call(hooks_.CalcBreakPointer);
    }
    if (make)
        Call(hooks_.ResetDasmWindow);
    if (hooks_.SetMakeEnabled)
        hooks_.SetMakeEnabled(true);
    // The group is shown for Build all and Load OMF; Make closes it without showing it.
    if (hooks_.CloseMessageGroup)
        hooks_.CloseMessageGroup(!make);
    Call(hooks_.RefreshMessageTree);
}

// While the target runs, Make does nothing; LoadOmf has no such guard.
void TBuildCommands::Make(const std::string &activeSource, bool recompileAll)
{
    if (hooks_.TargetRunning && hooks_.TargetRunning())
        return;
    Run(recompileAll, false, true, activeSource);
}

void TBuildCommands::BuildAll(const std::string &activeSource)
{
    if (hooks_.TargetRunning && hooks_.TargetRunning())
        return;
    Run(true, false, false, activeSource);
}

void TBuildCommands::LoadOmf(const std::string &activeSource) { Run(true, true, false, activeSource); }

} // namespace orlo
