// The main window's build commands: Make, Build all and Load OMF run the
// build driver with the main window's steps around them (the sources saved,
// the assembler or the debug information loaded, the program downloaded),
// and the Project options dialog with its reconnect.
#include "common/MessageNumbers.h"
#include "ide/forms/MainForm.h"
#include "common/Prompt.h"
#include "ide/forms/IdeViews.h"
#include "ide/forms/MainSource.h"
#include "ide/forms/MessageForm.h"
#include "link/monitor/MonitorImage.h"
#include "link/pod/PodLink.h"
#include "link/run/LineQueries.h"
#include "builder/BuildCommands.h"
#include "toolchain/disasm/DisasmExport.h"
#include "builder/forms/ProjectOptionsDialog.h"
#include "debuginfo/expr/WatchTree.h"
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

void TMANForm::ClearBuildFlags()
{
    if (Debug.Control())
        Debug.Control()->BuiltinAsmBuild = false;
    Debug.State().SourceEdited = 0;
    Debug.State().RebuildPending = 0;
    Debug.State().DebugStarted = 0;
    // The run worker reads the line tables while it steps: they are dropped
    // only while it is idle (a build never runs otherwise).
    if (!Debug.Control() || Debug.Control()->IsIdle())
        Debug.Lines = TModuleLineQueries{};
}

void TMANForm::MakeBtnClick()
{
    if (Debug.Control() && !Debug.Control()->IsIdle())
        return;
    MakeProject();
    PostWake();
}

void TMANForm::Buildall1Click()
{
    if (Debug.Control() && !Debug.Control()->IsIdle())
        return;
    BuildCommand(1);
    PostWake();
}

void TMANForm::OMFClick()
{
    // The run worker reads the code image and the line tables while the
    // target runs: a load replaces both, so it waits for a stop like Make.
    if (Debug.Control() && !Debug.Control()->IsIdle())
        return;
    BuildCommand(2);
    PostWake();
}

void TMANForm::BuildCommand(int kind)
{
    if (building_)
        return;
    // A build on the pod ends in its download: with the link down the
    // connect command comes first (its caption says why, its OK connects),
    // as for the run commands. Cancelled, the build goes on and its
    // download says what it could not do.
    if (!Debug.Simulator() && Debug.Session().LinkDown() && Debug.Control() && Debug.Control()->IsIdle() &&
        !optionsCommand_) {
        Debug.State().ReconnectAsked = 1;
        ComBtnClick();
    }
    building_ = true;
    // A build of the project replaces what Load OMF brought.
    const std::filesystem::path omfBefore =
        kind != 2 && omfProject_ == Project.ProjectPath() ? omfLoaded_ : std::filesystem::path();
    if (kind != 2)
        omfLoaded_.clear();
    ClearTracer();
    TMemoryImages &images = Debug.Images();
    TObjectFiles &files = ObjectFiles();
    TBuildHooks hooks;
    hooks.Chinese = [this] { return Chinese(); };
    hooks.SimulatorSelected = [this] { return Debug.Simulator(); };
    hooks.Assemble = [this, &images](const std::string &path, uint16_t &low, uint16_t &high,
                                     std::vector<std::string> &read) {
        Assembler.Options.Chinese = Chinese();
        Assembler.Options.ProjectDir = Project.ProjectDir;
        Assembler.Options.ListingEnabled = Project.ProjectSettings.ListingFile != 0;
        Assembler.Options.ListingPaged = Project.ProjectSettings.ListingPaged != 0;
        Assembler.Messages = &Messages;
        PrepareAssembler();
        // A listing that was asked for and not written (a full disk, a name
        // that is one of the sources) fails the build as its error says.
        const bool ok = Assembler.Assemble(path, images) && Assembler.DebugInfoLoaded &&
                        !(Assembler.Options.ListingEnabled && Assembler.ListingFailed);
        read = Assembler.InputFiles();
        low = uint16_t(std::max<int32_t>(Assembler.CodeLow, 0));
        high = uint16_t(std::max<int32_t>(Assembler.CodeHigh, 0));
        if (ok) {
            // First: a new scope root clears what tied the target to the
            // last build, the line tables among them.
            AssemblerSymbolsLoaded(path);
            Debug.Lines = AsmLineQueries(Assembler);
            disasmSettings_->DisasmStart = low;
            disasmSettings_->DisasmEnd = high;
        }
        BuildLoaded(ok, true);
        return ok;
    };
    hooks.LoadDebugInfo = [this, &images, kind](uint16_t &low, uint16_t &high, std::vector<std::string> &read) {
        TDebugProject p;
        p.ProjectDir = Project.ProjectDir;
        p.ProjectFileName = Project.ProjectFileName;
        p.FindModuleLanguage = [this](const std::string &name) { return Project.FindModuleLanguage(name); };
        p.Chinese = Chinese();
        TCodeTarget code{images.CodeImage};
        const std::filesystem::path file =
            kind != 2 ? DebugObjectFile(p) : reloadingOmf_ ? omfLoaded_ : OmfFileToLoad(p);
        const bool ok = LoadDebugInfoFile(DebugInfo, p, file, code, &Messages);
        read.push_back(file.string());
        low = code.CodeLow;
        high = code.CodeHigh;
        if (kind == 2 && ok) {
            omfLoaded_ = file;
            omfProject_ = Project.ProjectPath();
        } else if (kind == 2 && !reloadingOmf_) {
            omfLoaded_.clear();
        }
        if (ok) {
            Debug.Lines = DebugInfoLineQueries(DebugInfo, false);
            disasmSettings_->DisasmStart = low;
            disasmSettings_->DisasmEnd = high;
            if (Code)
                Code->SymbolTreeChanged();
        }
        BuildLoaded(ok, false);
        return ok;
    };
    bool downloadFailed = false;
    hooks.DownloadProgram = [this, &downloadFailed](uint16_t start, uint32_t length) {
        if (!Debug.Simulator())
            downloadFailed = !DownloadProgram(start, length);
    };
    bool resetDone = false;
    hooks.ResetTarget = [this, &resetDone] {
        resetDone = true;
        // The reset's stop, once the program is loaded, shows the PC in the
        // disassembly window when no source line holds it, even at 0000H:
        // the user sees where the program starts. (The stop may be shown
        // before this command returns.)
        showPcAfterBuild_ = true;
        ResetBtnClick();
    };
    hooks.CloseMessageGroup = [this](bool show) { Messages.CloseMessageGroup(show); };
    TBuildDriver driver(Project, Messages, hooks);
    driver.CodeImage = images.CodeImage;
    // No output goes over the project, its desktop file or the layout file
    // (a link at an output's name may lead to them).
    driver.KeptFiles = {Project.ProjectPath(),
                        DesktopFileName(Project.ProjectDir, Project.ProjectFileName),
                        Paths.LayoutFileName.string()};
    TBuildCommandHooks ch;
    ch.Chinese = [this] { return Chinese(); };
    // A build starts with the File menu's Save all: untitled windows get a
    // name, the project file and its desktop file are written too.
    // A source left unsaved stops the build: it would build what is on
    // the disk, not what the window shows.
    ch.SaveAllFiles = [this] {
        std::vector<std::pair<std::string, std::string>> unsaved;
        if (SaveAllFileClick(&unsaved))
            return true;
        Messages.AddMessageGroup(MsgKindError, MsgLinkProject, Text(MsgProject), Text(MsgCheckingProject));
        for (const auto &[file, error] : unsaved)
            Messages.AddMessageItem(MsgKindError, MsgLinkFile, file, -1, -1,
                                    FillMessageText(Text(MsgNotSavedBuildStopped), file) +
                                        (error.empty() ? "" : " (" + error + ")"));
        return false;
    };
    ch.ClearEditorMarks = [this] { Code->ClearEditorMarks(); };
    ch.RefreshMessageTree = [this] {
        if (MessageForm)
            MessageForm->RefreshMessageTree();
    };
    ch.ResetDasmWindow = [this] { ResetDasmWindow(); };
    ch.ClearDebugInfo = [this] { DebugInfo.ClearDebugInfo(); };
    ch.ClearMessages = [this] { Messages.ClearMessages(); };
    // Make only (the commands call them for Make and not for Build all).
    ch.ClearCoverage = [this] { Debug.Session().ClearCoverage(); };
    ch.ClearSwapFloatBytes = [this] { DebugInfo.SwapFloatBytes = 0; };
    ch.CloseMessageGroup = [this](bool show) { Messages.CloseMessageGroup(show); };
    ch.InformationBox = [](const std::string &text) { Prompt().Message(PromptKind::Information, "", text, BtnOk); };
    ch.SetMakeEnabled = [this](bool on) {
        for (const char *name : {"Make1", "MakeBtn"})
            if (QAction *a = ActionOf(name))
                a->setEnabled(on);
    };
    TBuildCommands commands(Project, driver, files, ch);
    TSRCForm *active = ActiveSource();
    const std::string source = active ? active->FileName() : std::string();
    if (kind == 2)
        commands.LoadOmf(source);
    else if (kind == 1)
        commands.BuildAll(source);
    else
        commands.Make(source, toolSettingsChanged_);
    if (kind != 2 && !driver.BuildFailed)
        toolSettingsChanged_ = false;
    Messages.BuildFailed = driver.BuildFailed;
    // A build that failed after its reset (an output that could not be
    // written) shows no execution point: the views refresh without one.
    if (driver.BuildFailed && resetDone) {
        showPcAfterBuild_ = false;
        Code->ClearExecLines();
        Debug.State().RefreshState = RefreshViews;
    }
    // A failed build shows the message window (its errors close the group);
    // a good one says so in the status bar, where the eye already is. A
    // program that was not downloaded is no good build: its error is in the
    // message window, which comes to the front.
    if (kind != 2 && driver.DebugInfoLoaded && !driver.BuildFailed && !downloadFailed)
        statusBar()->showMessage(Q(Text(MsgMakeFinished)), MakeResultMs);
    else
        statusBar()->clearMessage();
    if (downloadFailed)
        OpenSubForm(TagMessages);
    // A HEX or BIN file refused or not written: its error group holds no
    // item that would show the window; the window comes to the front and
    // the status bar says why.
    if (commands.OutputFailed) {
        OpenSubForm(TagMessages);
        for (auto g = Messages.Groups().rbegin(); g != Messages.Groups().rend(); ++g)
            if ((g->Node.Kind & 0x7F) == MsgKindError) {
                statusBar()->showMessage(Q(g->Node.Text), MakeResultMs);
                break;
            }
    }
    Debug.Control()->BuiltinAsmBuild = driver.BuiltinAsmBuild;
    Debug.Control()->ObjectImageLoaded = false;
    Debug.State().DebugInfoLoaded = driver.DebugInfoLoaded ? 1 : 0;
    Debug.State().RebuildPending = 0;
    if (!omfBefore.empty() && !driver.DebugInfoLoaded) {
        // The failed build took the loaded program's debug information with
        // it: the user is told, and Load OMF brings it back.
        Messages.AddMessageGroup(MsgKindWarning, MsgLinkNone, "", FillMessageText(Text(MsgOmfDropped), omfBefore.string()));
        Messages.CloseMessageGroup(true);
    }
    if (driver.DebugInfoLoaded)
        ReportWatchSpaces();
    building_ = false;
    RefreshBreakAddresses();
    RefreshProjectTree();
}

void TMANForm::ReportWatchSpaces()
{
    if (!Code)
        return;
    Code->Views();
    TWatchForm *watch = Code->Watch();
    if (!watch)
        return;
    const auto moved = watch->Tree.HandSetSpacesMissingTheirVariables();
    if (moved.empty())
        return;
    static const char *const segments[] = {"DATA", "SFR", "BIT", "XDATA", "CODE", "XDATA"};
    auto spaceName = [](uint8_t space) {
        switch (space) {
        case SpaceCode:
            return "CODE";
        case SpaceXData:
            return "XDATA";
        case SpaceBit:
            return "BIT";
        default:
            return "DATA";
        }
    };
    // A line each, not items under the first line: the window shows warning
    // groups collapsed, and the names are what the user must see. A double
    // click on a watch's line opens the watch window.
    Messages.AddMessageGroup(MsgKindWarning, MsgLinkNone, "", Text(MsgWatchSpaceMoved));
    for (const TWatchSpaceMismatch &m : moved) {
        Messages.CloseMessageGroup(false);
        Messages.AddMessageGroup(MsgKindWarning, MsgLinkWatch, "",
                                 FillMessageText(Text(MsgWatchVariableLies), m.Expression) +
                                     spaceName(m.VariableSpace) + Text(MsgWatchReads) +
                                     (m.Segment < 6 ? segments[m.Segment] : ""));
    }
    Messages.CloseMessageGroup(true);
}

std::string TMANForm::DownloadFailureText()
{
    // What the pod refused; else the link that went down on the way, or a
    // pod that did not confirm what it was sent.
    std::string text = Debug.Session().RefusalText();
    if (text.empty())
        text = Debug.Session().ResetJumpErasedText();
    if (text.empty()) {
        TPodLink *link = Debug.Link();
        text = Text(link && link->LinkFailed ? MsgNoPodConnect
                    : link && link->TargetLost ? MsgTargetNotReset
                                               : MsgCommunicatingError);
        if (link && link->LinkFailed && !link->PortBusyDevice.empty())
            text += ": " + link->PortBusyText(Chinese());
    }
    return text;
}

bool TMANForm::DownloadProgram(uint16_t start, uint32_t length)
{
    Debug.Session().SetChinese(Chinese());
    const bool failed = !Debug.Session().Download(start, length);
    // What the download has to say comes under a line of its own: under
    // the last tool's line it would read as that tool's failure.
    auto report = [this](uint8_t kind, std::initializer_list<std::string> texts) {
        Messages.CloseMessageGroup(false); // the tool's line gets its own mark
        Messages.AddMessageGroup(MsgKindInformation, MsgLinkNone, "", Text(MsgDownloadingProgram),
                                 MsgDownloadingProgram);
        for (const std::string &text : texts)
            if (!text.empty())
                Messages.AddMessageItem(kind, MsgLinkNote, "", -1, -1, text);
        Messages.CloseMessageGroup(false);
    };
    if (failed) {
        // A download cut off between the erase of the sector at 0000H and
        // the rewrite of the monitor's reset jump in it left the chip unable
        // to reset, whatever became of the link: the user learns it here,
        // with the repair, not only at the next connect.
        const std::string text = DownloadFailureText();
        const std::string jump = Debug.Session().CutDownloadText();
        report(MsgKindError, {text, jump == text ? std::string() : jump});
    } else if (const std::string warning = Debug.Session().DownloadWarningText(); !warning.empty()) {
        report(MsgKindWarning, {warning});
    }
    return !failed;
}

bool TMANForm::ProjectOptionsClick()
{
    bool simulator = Debug.Simulator();
    bool linkFailed = false, targetLost = false;
    if (TPodLink *link = Debug.Link()) {
        linkFailed = link->LinkFailed;
        targetLost = link->TargetLost;
    }
    TPodLink *link = Debug.Link();
    TProjectSettings *settings = &Project.ProjectSettings;
    std::function<TPodCheckResult()> podCheck;
    // The dialog's pod check writes the monitor into the pod: the target
    // is not what it was, whatever the settings.
    bool podChecked = false;
    if (link)
        podCheck = [this, link, settings, &podChecked] {
            podChecked = true;
            TPodBusy busy(*this);
            TPodCheckResult result = RunMonitorDownload(*link, *settings, TMonitorImage::MonitorFilePath());
            if (result.Reconnect)
                result.Reconnect = [this, reconnect = std::move(result.Reconnect)] {
                    TPodBusy busy(*this);
                    return reconnect();
                };
            return result;
        };
    const TProjectSettings before = Project.ProjectSettings;
    const bool linkDown = !Debug.Simulator() && Debug.Session().LinkDown();
    const bool simulatorBefore = simulator;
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
                                        podCheck, this, link && linkFailed ? link->PortBusyText(Chinese()) : "");
    }
    if (autoRun)
        timer1_->start();
    // OK without a change, or Cancel: the debugging state stays as it was
    // (watches, code marks, breakpoints, the target's registers). With the
    // pod's link down, or the pod gone meanwhile, OK connects again all the
    // same: that is what the connect button opened the dialog for.
    const bool changed = !(Project.ProjectSettings == before && simulator == simulatorBefore);
    // Object files made with other compiler settings (a memory model, a
    // define) are no longer what the project asks for.
    const TProjectSettings &now = Project.ProjectSettings;
    if (applied && (now.CompilerSelect != before.CompilerSelect || now.CompilerPath != before.CompilerPath ||
                    now.A51Options != before.A51Options || now.C51Options != before.C51Options ||
                    now.PlmOptions != before.PlmOptions))
        toolSettingsChanged_ = true;
    // The pod may have gone (or been changed for another) while the dialog
    // was open: one exchange tells.
    bool podGone = false;
    if (TPodLink *podLink = Debug.Simulator() ? nullptr : Debug.Link(); podLink && applied && !linkDown) {
        uint32_t id = 0, second = 0;
        podGone = !podLink->PodConnected || !podLink->ReadID(id, second) || podLink->LinkFailed;
    }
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
    const bool keepProgram = applied && !changed && !podChecked;
    // A new mode needs a session of its kind; its code image starts blank,
    // so the debug information goes too (a build follows). Any other change
    // connects the target again, which resets it.
    if (!keepProgram)
        DebugInfo.ClearDebugInfo();
    if (simulator != Debug.Simulator()) {
        Debug.Start(simulator);
        if (TPodLink *podLink = Debug.Link())
            podLink->OpenLinkLog(options_.LinkLog);
    }
    ConnectEmulator(false, keepProgram);
    if (!keepProgram)
        Debug.State().DebugInfoLoaded = 0;
    // The target starts from its reset (the simulator keeps its state over
    // a connect), and everything shown follows it: the breakpoints without
    // debug information, the registers, the status bar and the watches.
    RefreshBreakAddresses();
    if (Debug.Control() && Debug.Control()->IsIdle()) {
        Debug.Control()->ResetTarget(); // no build: the message said it waits for the next one
        ClearTracer();
        PostWake();
    } else {
        Debug.State().RefreshState = RefreshStopped;
    }
    RefreshProjectTree();
    // A connect that the user asked for and that failed (or whose reset
    // found the pod gone) says so, also when the connect's own offer of a
    // new one was made before.
    if (!Debug.Simulator() && Debug.Session().LinkDown()) {
        TPodLink *link = Debug.Link();
        std::string text = Text(link && link->LinkFailed ? MsgNoPodConnect : MsgTargetNotReset);
        // A port another program holds (a second IDE on the same pod): say
        // so, and which program where the system tells.
        if (link && link->LinkFailed && !link->PortBusyDevice.empty())
            text += ": " + link->PortBusyText(Chinese());
        Prompt().Message(PromptKind::Error, "", text, BtnOk);
    }
    return true;
}

void TMANForm::Make()
{
    // The rebuild before a run (the debug information gone after an option
    // change, or sources edited): a program whose debug information came
    // from Load OMF is loaded again from that file by itself; the project's
    // outside compiler never built it.
    if (!omfLoaded_.empty() && omfProject_ == Project.ProjectPath()) {
        reloadingOmf_ = true;
        BuildCommand(2);
        reloadingOmf_ = false;
        if (Debug.State().DebugInfoLoaded) {
            Debug.State().SourceEdited = 0;
            RefreshBreakAddresses();
        }
        return;
    }
    MakeProject();
}

void TMANForm::MakeProject()
{
    BuildCommand(0);
    if (!Debug.State().DebugInfoLoaded)
        return;
    Debug.State().SourceEdited = 0;
    RefreshBreakAddresses();
}

} // namespace orlo
