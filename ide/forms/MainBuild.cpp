// The main window's build commands: Make, Build all and Load OMF run the
// IDE's build (ide/IdeBuild.h), to which the main window answers what a
// build needs of it (TMainBuildWindow); and the Project options dialog with
// its reconnect.
#include "common/MessageNumbers.h"
#include "ide/forms/MainForm.h"
#include "common/Prompt.h"
#include "ide/forms/IdeViews.h"
#include "ide/forms/MainSource.h"
#include "ide/forms/MessageForm.h"
#include "link/monitor/MonitorImage.h"
#include "toolchain/disasm/DisasmExport.h"
#include "builder/forms/ProjectOptionsDialog.h"
#include "debuginfo/asmdebug/AsmDebugInfo.h"
#include "debuginfo/expr/WatchTree.h"
#include "debuginfo/regdefs/RegisterDefs.h"
#include "debuginfo/forms/WatchWindow.h"
#include "views/forms/TracerForm.h"
#include "common/forms/QtText.h"

#include <QAction>
#include <QStatusBar>
#include <QTimer>

#include <filesystem>

namespace orlo {

namespace {

// How long the status bar's line after a good Make or Build all stays.
constexpr int MakeResultMs = 10000;

} // namespace

void TMANForm::ClearTracer()
{
    Trace = TTraceSnapshot{};
    // The rows of the last snapshot belong to the old code: they go too.
    if (ViewSet && ViewSet->Tracer)
        ViewSet->Tracer->ClearRows();
    if (viewRefresh_[TagTrace])
        viewRefresh_[TagTrace]();
}

void TMANForm::MakeBtnClick()
{
    if (Debug.Control() && !Debug.Control()->IsIdle())
        return;
    build_->Make();
    PostWake();
}

void TMANForm::Buildall1Click()
{
    if (Debug.Control() && !Debug.Control()->IsIdle())
        return;
    build_->Build(TIdeBuild::TKind::BuildAll);
    PostWake();
}

void TMANForm::OMFClick()
{
    // The run worker reads the code image and the line tables while the
    // target runs: a load replaces both, so it waits for a stop like Make.
    if (Debug.Control() && !Debug.Control()->IsIdle())
        return;
    build_->Build(TIdeBuild::TKind::LoadOmf);
    PostWake();
}

void TMANForm::Make() { build_->Rebuild(); }

// What a build needs of the main window.
class TMainBuildWindow : public IBuildWindow {
public:
    explicit TMainBuildWindow(TMANForm &form) : f_(form) {}
    bool Chinese() const override { return f_.Chinese(); }
    bool SaveAllFiles(std::vector<std::pair<std::string, std::string>> &unsaved) override
    {
        return f_.SaveAllFileClick(&unsaved);
    }
    std::string ActiveSourceFile() const override
    {
        TSRCForm *active = f_.ActiveSource();
        return active ? active->FileName() : std::string();
    }
    void ConnectCommand() override { f_.ComBtnClick(); }
    bool OptionsCommandRunning() const override { return f_.optionsCommand_; }
    void ResetAfterDownload() override
    {
        // The reset's stop, once the program is loaded, shows the PC in the
        // disassembly window when no source line holds it, even at 0000H:
        // the user sees where the program starts. (The stop may be shown
        // before this command returns.)
        f_.Run->ShowPcAtNextStop(true);
        f_.ResetBtnClick();
    }
    void ClearExecutionPoint() override
    {
        f_.Run->ShowPcAtNextStop(false);
        f_.Code->ClearExecLines();
    }
    std::vector<TAsmPredefinedSymbol> RegisterSymbols() override
    {
        if (const TRegisterDefState *defs = f_.ViewSet ? f_.ViewSet->RegisterDefs() : nullptr)
            return PredefinedRegisterSymbols(*defs);
        return {};
    }
    TObjectFiles &ObjectFiles() override { return f_.ObjectFiles(); }
    void ClearTracer() override { f_.ClearTracer(); }
    void ClearEditorMarks() override { f_.Code->ClearEditorMarks(); }
    void SetMakeEnabled(bool on) override
    {
        for (const char *name : {"Make1", "MakeBtn"})
            if (QAction *a = f_.ActionOf(name))
                a->setEnabled(on);
    }
    void ResetDasmWindow() override { f_.ResetDasmWindow(); }
    void CodeRangeLoaded(uint16_t low, uint16_t high) override
    {
        f_.disasmSettings_->DisasmStart = low;
        f_.disasmSettings_->DisasmEnd = high;
    }
    void SymbolTreeChanged() override
    {
        if (f_.Code)
            f_.Code->SymbolTreeChanged();
    }
    void RefreshMessageTree() override
    {
        if (f_.MessageForm)
            f_.MessageForm->RefreshMessageTree();
    }
    void ShowMessageWindow() override { f_.OpenSubForm(TagMessages); }
    void ShowStatus(const std::string &text) override
    {
        if (text.empty())
            f_.statusBar()->clearMessage();
        else
            f_.statusBar()->showMessage(Q(text), MakeResultMs);
    }
    std::vector<TWatchSpaceMismatch> WatchSpaceMismatches() override
    {
        if (!f_.Code)
            return {};
        f_.Code->Views();
        TWatchForm *watch = f_.Code->Watch();
        return watch ? watch->Tree.HandSetSpacesMissingTheirVariables() : std::vector<TWatchSpaceMismatch>{};
    }
    void RefreshBreakAddresses() override { f_.RefreshBreakAddresses(); }
    void RefreshProjectTree() override { f_.RefreshProjectTree(); }

private:
    TMANForm &f_;
};

void TMANForm::CreateBuild()
{
    buildWindow_ = std::make_unique<TMainBuildWindow>(*this);
    build_ = std::make_unique<TIdeBuild>(*buildWindow_, Project, Messages, Assembler, DebugInfo, Debug);
    build_->LayoutFileName = Paths.LayoutFileName;
    DebugInfo.ClearBuildFlags = [this] { build_->ClearBuildFlags(); };
}

namespace {

// Object files made with other compiler settings (a memory model, a
// define) are no longer what the project asks for.
bool CompilerSettingsChanged(const TProjectSettings &before, const TProjectSettings &now)
{
    return now.CompilerSelect != before.CompilerSelect || now.CompilerPath != before.CompilerPath ||
           now.A51Options != before.A51Options || now.C51Options != before.C51Options ||
           now.PlmOptions != before.PlmOptions;
}

} // namespace

bool TMANForm::RunOptionsDialog(bool &simulator, bool &podChecked)
{
    bool linkFailed = Debug.Session().LinkFailed();
    bool targetLost = Debug.Session().TargetLost();
    TProjectSettings *settings = &Project.ProjectSettings;
    std::function<TPodCheckResult()> podCheck;
    // The dialog's pod check writes the monitor into the pod: the target
    // is not what it was, whatever the settings.
    if (Debug.Session().OnPod())
        podCheck = [this, settings, &podChecked] {
            podChecked = true;
            TPodBusy busy(*this);
            TPodCheckResult result = Debug.CheckPod(*settings, TMonitorImage::MonitorFilePath());
            if (result.Reconnect)
                result.Reconnect = [this, reconnect = std::move(result.Reconnect)] {
                    TPodBusy busy(*this);
                    return reconnect();
                };
            return result;
        };
    const bool autoRun = Debug.State().AutoRunOn != 0;
    if (autoRun)
        timer1_->stop();
    struct OpenScope {
        bool &open;
        explicit OpenScope(bool &o) : open(o) { open = true; }
        ~OpenScope() { open = false; }
    };
    bool applied = false;
    {
        OpenScope scope(optionsOpen_);
        applied = ExecuteProjectOptions(Project.ProjectSettings, simulator, linkFailed, targetLost, Chinese(),
                                        podCheck, this, linkFailed ? Debug.Session().PortBusyText(Chinese()) : "");
    }
    if (autoRun)
        timer1_->start();
    return applied;
}

bool TMANForm::PodGoneDuringOptions()
{
    return !Debug.Simulator() && !Debug.Session().PodAnswers();
}

void TMANForm::ConnectAfterOptions(bool simulator, bool keepProgram)
{
    // A new mode needs a session of its kind; its code image starts blank,
    // so the debug information goes too (a build follows). Any other change
    // connects the target again, which resets it.
    if (!keepProgram)
        DebugInfo.ClearDebugInfo();
    if (simulator != Debug.Simulator()) {
        Debug.Start(simulator);
        Debug.Session().OpenLinkLog(options_.LinkLog);
    }
    ConnectEmulator(false, keepProgram);
    if (!keepProgram)
        Debug.Session().DropDebugInfo();
    // The target starts from its reset (the simulator keeps its state over
    // a connect), and everything shown follows it: the breakpoints without
    // debug information, the registers, the status bar and the watches.
    RefreshBreakAddresses();
    if (Debug.Control() && Debug.Control()->IsIdle()) {
        Debug.Control()->ResetTarget(); // no build: the message said it waits for the next one
        ClearTracer();
        PostWake();
    } else {
        Debug.Session().RequestRefresh(RefreshStopped);
    }
    RefreshProjectTree();
    // A connect that the user asked for and that failed (or whose reset
    // found the pod gone) says so, also when the connect's own offer of a
    // new one was made before.
    if (!Debug.Simulator() && Debug.Session().LinkDown()) {
        const bool linkFailed = Debug.Session().LinkFailed();
        std::string text = Text(linkFailed ? MsgNoPodConnect : MsgTargetNotReset);
        // A port another program holds (a second IDE on the same pod): say
        // so, and which program where the system tells.
        if (const std::string busy = Debug.Session().PortBusyText(Chinese()); linkFailed && !busy.empty())
            text += ": " + busy;
        Prompt().Message(PromptKind::Error, "", text, BtnOk);
    }
}

bool TMANForm::ProjectOptionsClick()
{
    const TProjectSettings before = Project.ProjectSettings;
    const bool linkDown = !Debug.Simulator() && Debug.Session().LinkDown();
    const bool simulatorBefore = Debug.Simulator();
    bool simulator = simulatorBefore;
    bool podChecked = false;
    const bool applied = RunOptionsDialog(simulator, podChecked);
    // OK without a change, or Cancel: the debugging state stays as it was
    // (watches, code marks, breakpoints, the target's registers). With the
    // pod's link down, or the pod gone meanwhile, OK connects again all the
    // same: that is what the connect button opened the dialog for.
    const bool changed = !(Project.ProjectSettings == before && simulator == simulatorBefore);
    if (applied && CompilerSettingsChanged(before, Project.ProjectSettings))
        build_->ToolSettingsChanged();
    // The pod may have gone (or been changed for another) while the dialog
    // was open: one exchange tells.
    const bool podGone = applied && !linkDown && PodGoneDuringOptions();
    if (!podChecked && (!applied || (!changed && !linkDown && !podGone))) {
        Project.ProjectSettings = before;
        return false;
    }
    if (!applied) {
        // Cancelled after a pod check: the old settings on a fresh connect.
        Project.ProjectSettings = before;
        simulator = simulatorBefore;
    }
    // A real change resets the target: the user is told before it happens.
    if (applied && (changed || podChecked))
        Prompt().Message(PromptKind::Information, "", Text(MsgOptionsReset), BtnOk);
    Project.ProjectModified = true;
    common_.DesktopSettings.Simulator = simulator;
    // The same options (the connect is for a pod that went and came back):
    // the program loaded and its debug information stay, and the chip gets
    // the program again.
    ConnectAfterOptions(simulator, applied && !changed && !podChecked);
    return true;
}

} // namespace orlo
