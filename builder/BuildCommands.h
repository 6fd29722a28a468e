#pragma once
// The main window's Make, Build all and Load OMF commands around the build
// driver: which source a build without project modules compiles, whether the
// built-in assembler or the outside tools build it, and the steps before and
// after every build. The process's current folder is never changed: a
// source built alone makes its folder the project folder.
#include "builder/BuildDriver.h"
#include "builder/BuildOutputs.h"

#include <functional>
#include <string>

namespace orlo {

struct TBuildCommandHooks {
    std::function<bool()> TargetRunning;        // Make and Build all do nothing while set
    // Every modified source is saved; false when one was not (the build
    // then stops as failed, the hook having said which).
    std::function<bool()> SaveAllFiles;
    std::function<void()> ClearDebugInfo;
    std::function<void()> ClearCoverage;        // Make only, like the two below
    std::function<void()> ClearSwapFloatBytes;  // the float byte order of the last debug information
    std::function<void()> ClearMessages;
    std::function<void()> ClearEditorMarks;
    std::function<void()> CalcBreakPointer;      // breakpoints to the new addresses
    std::function<void()> ResetDasmWindow;
    std::function<void(bool)> SetMakeEnabled;    // the Make button
    std::function<void(bool Show)> CloseMessageGroup;
    std::function<void()> RefreshMessageTree;
    std::function<void(const std::string &text)> InformationBox;
    std::function<bool()> Chinese;
};

class TBuildCommands {
public:
    TBuildCommands(TProject &project, TBuildDriver &driver, TObjectFiles &files, TBuildCommandHooks hooks);

    // activeSource: the file of the active source window (empty when none).
    // Make1Click; recompileAll: every module is compiled again (the
    // compilers' settings changed since their object files were made).
    void Make(const std::string &activeSource, bool recompileAll = false);
    void BuildAll(const std::string &activeSource); // Buildall1Click
    void LoadOmf(const std::string &activeSource);  // OMFClick
    // The last build's HEX or BIN file was refused or could not be written.
    bool OutputFailed = false;

    // The first step of every build; false when the build is refused (or,
    // with BuildFailed set, a source could not be saved). save: the File
    // menu's Save all first (a build of the sources).
    bool PrepareBuild(const std::string &activeSource, bool save = true);
    bool ClassifyMainSource(const std::string &activeSource);

    uint8_t MainSourceKind = 8;

private:
    void Run(bool rebuildAll, bool omf, bool make, const std::string &activeSource);
    void Call(const std::function<void()> &f) const
    {
        if (f)
            f();
    }

    TProject &project_;
    TBuildDriver &driver_;
    TObjectFiles &files_;
    TBuildCommandHooks hooks_;
};

} // namespace orlo
