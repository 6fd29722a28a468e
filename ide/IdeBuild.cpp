#include "ide/IdeBuild.h"

#include "builder/BuildCommands.h"
#include "builder/BuildDriver.h"
#include "common/Helpers.h"
#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "common/Prompt.h"
#include "debuginfo/DebugInfo.h"
#include "debuginfo/asmdebug/AsmDebugInfo.h"
#include "ide/IdeDebug.h"
#include "ide/IdeFiles.h"
#include "ide/MessageList.h"
#include "link/run/LineQueries.h"
#include "toolchain/hex/ObjectFiles.h"
#include "toolchain/project/Project.h"

#include <algorithm>
#include <initializer_list>
#include <system_error>

namespace orlo {

TIdeBuild::TIdeBuild(IBuildWindow &window, TProject &project, TMessageList &messages, TAssembler &assembler,
                     TDebugInfo &debugInfo, TIdeDebug &debug)
    : window_(window), project_(project), messages_(messages), assembler_(assembler), debugInfo_(debugInfo),
      debug_(debug)
{
}

std::string TIdeBuild::Text(uint16_t number) const { return GetMessageText(number, window_.Chinese()); }

void TIdeBuild::ClearBuildFlags()
{
    debug_.Session().BuildStarting();
    // The run worker reads the line tables while it steps: they are dropped
    // only while it is idle (a build never runs otherwise).
    if (!debug_.Control() || debug_.Control()->IsIdle())
        debug_.Lines = TModuleLineQueries{};
}

void TIdeBuild::PrepareAssembler()
{
    assembler_.Options.Chinese = window_.Chinese();
    assembler_.Options.ProjectDir = project_.ProjectDir;
    assembler_.Options.ListingEnabled = project_.ProjectSettings.ListingFile != 0;
    assembler_.Options.ListingPaged = project_.ProjectSettings.ListingPaged != 0;
    assembler_.Messages = &messages_;
    assembler_.Options.PredefineSfr = project_.ProjectSettings.PredefineSfr != 0;
    assembler_.Options.PredefinedSymbols = window_.RegisterSymbols();
}

void TIdeBuild::AssemblerSymbolsLoaded(const std::string &mainSourcePath)
{
    LoadAsmDebugInfo(debugInfo_, assembler_, mainSourcePath);
    BuildAsmWatchTree(debugInfo_, mainSourcePath);
    window_.SymbolTreeChanged();
    if (AddAsmFilesToProject(project_, assembler_))
        window_.RefreshProjectTree();
}

void TIdeBuild::BuildLoaded(bool ok, bool builtinAsm)
{
    debug_.Session().ProgramLoaded(ok, builtinAsm);
}

bool TIdeBuild::Assemble(const std::string &path, uint16_t &low, uint16_t &high, std::vector<std::string> &read)
{
    PrepareAssembler();
    // A listing that was asked for and not written (a full disk, a name
    // that is one of the sources) fails the build as its error says.
    const bool ok = assembler_.Assemble(path, debug_.BuildCodeImage()) && assembler_.DebugInfoLoaded &&
                    !(assembler_.Options.ListingEnabled && assembler_.ListingFailed);
    read = assembler_.InputFiles();
    low = uint16_t(std::max<int32_t>(assembler_.CodeLow, 0));
    high = uint16_t(std::max<int32_t>(assembler_.CodeHigh, 0));
    if (ok) {
        // First: a new scope root clears what tied the target to the
        // last build, the line tables among them.
        AssemblerSymbolsLoaded(path);
        debug_.Lines = AsmLineQueries(assembler_);
        window_.CodeRangeLoaded(low, high);
    }
    BuildLoaded(ok, true);
    return ok;
}

std::filesystem::path TIdeBuild::OmfFileToLoad(const TDebugProject &project)
{
    const std::filesystem::path expected = DebugObjectFile(project);
    std::error_code ec;
    if (std::filesystem::is_regular_file(expected, ec))
        return expected;
    // sdcc names it NAME.omf: the user picks it (the error names the
    // expected file when the choice is cancelled).
    FileDialogRequest request;
    request.title = Text(MsgLoadOmfTitle);
    request.filter = Text(MsgOmfFilter);
    request.initialDir = project_.ProjectDir;
    if (const auto chosen = Prompt().File(request); chosen && !chosen->empty())
        return *chosen;
    return expected;
}

bool TIdeBuild::LoadDebugInfo(TKind kind, uint16_t &low, uint16_t &high, std::vector<std::string> &read)
{
    TDebugProject p;
    p.ProjectDir = project_.ProjectDir;
    p.ProjectFileName = project_.ProjectFileName;
    p.FindModuleLanguage = [this](const std::string &name) { return project_.FindModuleLanguage(name); };
    p.Chinese = window_.Chinese();
    TCodeTarget code{debug_.BuildCodeImage()};
    const bool omf = kind == TKind::LoadOmf;
    const std::filesystem::path file = !omf ? DebugObjectFile(p) : reloadingOmf_ ? omfLoaded_ : OmfFileToLoad(p);
    const bool ok = LoadDebugInfoFile(debugInfo_, p, file, code, &messages_);
    read.push_back(file.string());
    low = code.CodeLow;
    high = code.CodeHigh;
    mismatchTold_.clear();
    if (omf && ok) {
        omfLoaded_ = file;
        omfProject_ = project_.ProjectPath();
    } else if (omf && !reloadingOmf_) {
        omfLoaded_.clear();
    }
    if (ok) {
        debug_.Lines = DebugInfoLineQueries(debugInfo_, false);
        window_.CodeRangeLoaded(low, high);
        window_.SymbolTreeChanged();
    }
    BuildLoaded(ok, false);
    return ok;
}

void TIdeBuild::Build(TKind kind)
{
    if (building_)
        return;
    // A build on the pod ends in its download: with the link down the
    // connect command comes first (its caption says why, its OK connects),
    // as for the run commands. Cancelled, the build goes on and its
    // download says what it could not do.
    const bool offered = OfferReconnect();
    // The link as the build starts: a download that fails on a link down
    // since before the build has had its offer (here or from the command
    // that asked for the build).
    const bool downAtStart = debug_.Session().LinkDown();
    building_ = true;
    const bool omf = kind == TKind::LoadOmf;
    // A build of the project replaces what Load OMF brought.
    const std::filesystem::path omfBefore =
        !omf && omfProject_ == project_.ProjectPath() ? omfLoaded_ : std::filesystem::path();
    if (!omf)
        omfLoaded_.clear();
    window_.ClearTracer();
    TObjectFiles &files = window_.ObjectFiles();
    TBuildHooks hooks;
    hooks.Chinese = [this] { return window_.Chinese(); };
    hooks.SimulatorSelected = [this] { return debug_.Simulator(); };
    hooks.Assemble = [this](const std::string &path, uint16_t &low, uint16_t &high, std::vector<std::string> &read) {
        return Assemble(path, low, high, read);
    };
    hooks.LoadDebugInfo = [this, kind](uint16_t &low, uint16_t &high, std::vector<std::string> &read) {
        return LoadDebugInfo(kind, low, high, read);
    };
    bool downloadFailed = false;
    hooks.DownloadProgram = [this, &downloadFailed](uint16_t start, uint32_t length) {
        if (!debug_.Simulator())
            downloadFailed = !DownloadProgram(start, length);
    };
    bool resetDone = false;
    hooks.ResetTarget = [this, &resetDone] {
        resetDone = true;
        window_.ResetAfterDownload();
    };
    hooks.CloseMessageGroup = [this](bool show) { messages_.CloseMessageGroup(show); };
    TBuildDriver driver(project_, messages_, hooks);
    driver.CodeImage = debug_.BuildCodeImage();
    driver.AllowedOutsideOutputs = allowedOutsideOutputs_;
    // No output goes over the project, its desktop file or the layout file
    // (a link at an output's name may lead to them).
    driver.KeptFiles = {project_.ProjectPath(), DesktopFileName(project_.ProjectDir, project_.ProjectFileName),
                        LayoutFileName.string()};
    TBuildCommandHooks ch;
    ch.Chinese = [this] { return window_.Chinese(); };
    // A build starts with the File menu's Save all. A source left unsaved
    // stops the build: it would build what is on the disk, not what the
    // window shows.
    ch.SaveAllFiles = [this] {
        std::vector<std::pair<std::string, std::string>> unsaved;
        if (window_.SaveAllFiles(unsaved))
            return true;
        messages_.AddMessageGroup(MsgKindError, MsgLinkProject, Text(MsgProject), Text(MsgCheckingProject));
        for (const auto &[file, error] : unsaved)
            messages_.AddMessageItem(MsgKindError, MsgLinkFile, file, -1, -1,
                                     FillMessageText(Text(MsgNotSavedBuildStopped), file) +
                                         (error.empty() ? "" : " (" + error + ")"));
        return false;
    };
    ch.ClearEditorMarks = [this] { window_.ClearEditorMarks(); };
    ch.RefreshMessageTree = [this] { window_.RefreshMessageTree(); };
    ch.ResetDasmWindow = [this] { window_.ResetDasmWindow(); };
    ch.ClearDebugInfo = [this] { debugInfo_.ClearDebugInfo(); };
    ch.ClearMessages = [this] { messages_.ClearMessages(); };
    // Make only (the commands call them for Make and not for Build all).
    ch.ClearCoverage = [this] { debug_.Session().ClearCoverage(); };
    ch.ClearSwapFloatBytes = [this] { debugInfo_.SwapFloatBytes = 0; };
    ch.CloseMessageGroup = [this](bool show) { messages_.CloseMessageGroup(show); };
    ch.InformationBox = [](const std::string &text) { Prompt().Message(PromptKind::Information, "", text, BtnOk); };
    ch.SetMakeEnabled = [this](bool on) { window_.SetMakeEnabled(on); };
    TBuildCommands commands(project_, driver, files, ch);
    const std::string source = window_.ActiveSourceFile();
    if (kind == TKind::LoadOmf)
        commands.LoadOmf(source);
    else if (kind == TKind::BuildAll)
        commands.BuildAll(source);
    else
        commands.Make(source, toolSettingsChanged_);
    if (!omf && !driver.BuildFailed)
        toolSettingsChanged_ = false;
    allowedOutsideOutputs_ = driver.AllowedOutsideOutputs;
    messages_.BuildFailed = driver.BuildFailed;
    // A build that failed after its reset (an output that could not be
    // written) shows no execution point: the views refresh without one.
    if (driver.BuildFailed && resetDone) {
        window_.ClearExecutionPoint();
        debug_.Session().RequestRefresh(RefreshViews);
    }
    ReportResult(kind, driver.BuildFailed, driver.DebugInfoLoaded, downloadFailed, commands.OutputFailed);
    debug_.Session().BuildEnded(driver.DebugInfoLoaded, driver.BuiltinAsmBuild);
    if (!omfBefore.empty() && !driver.DebugInfoLoaded) {
        // The failed build took the loaded program's debug information with
        // it: the user is told, and Load OMF brings it back.
        messages_.AddMessageGroup(MsgKindWarning, MsgLinkNone, "",
                                  FillMessageText(Text(MsgOmfDropped), omfBefore.string()));
        messages_.CloseMessageGroup(true);
    }
    if (driver.DebugInfoLoaded)
        ReportWatchSpaces();
    building_ = false;
    window_.RefreshBreakAddresses();
    window_.RefreshProjectTree();
    // A download that found the pod gone (pulled since the last exchange,
    // so the check above saw it up) offers the connect where its failure
    // is told: a pod plugged in again is taken at its OK, and the connect
    // downloads the program again.
    // A build a run command asked for leaves the offer to that command.
    if (downloadFailed && !offered && !downAtStart && debug_.Session().LinkFailed() &&
        !(debug_.Control() && debug_.Control()->RebuildForCommand()))
        OfferReconnect();
}

bool TIdeBuild::OfferReconnect()
{
    if (debug_.Simulator() || !debug_.Session().LinkDown() || !debug_.Control() || !debug_.Control()->IsIdle() ||
        window_.OptionsCommandRunning())
        return false;
    debug_.Session().AskReconnect();
    window_.ConnectCommand();
    return true;
}

void TIdeBuild::ReportResult(TKind kind, bool failed, bool debugInfoLoaded, bool downloadFailed, bool outputFailed)
{
    // A failed build shows the message window (its errors close the group);
    // a good one says so in the status bar, where the eye already is. A
    // program that was not downloaded is no good build: its error is in the
    // message window, which comes to the front.
    if (kind != TKind::LoadOmf && debugInfoLoaded && !failed && !downloadFailed)
        window_.ShowStatus(Text(MsgMakeFinished));
    else
        window_.ShowStatus("");
    if (downloadFailed)
        window_.ShowMessageWindow();
    // A HEX or BIN file refused or not written: its error group holds no
    // item that would show the window; the window comes to the front and
    // the status bar says why.
    if (outputFailed) {
        window_.ShowMessageWindow();
        for (auto g = messages_.Groups().rbegin(); g != messages_.Groups().rend(); ++g)
            if ((g->Node.Kind & 0x7F) == MsgKindError) {
                window_.ShowStatus(g->Node.Text);
                break;
            }
    }
}

void TIdeBuild::Make()
{
    Build(TKind::Make);
    if (!debug_.State().DebugInfoLoaded)
        return;
    debug_.Session().SourcesMatchProgram();
    window_.RefreshBreakAddresses();
}

bool TIdeBuild::OmfSession() const
{
    return !omfLoaded_.empty() && omfProject_ == project_.ProjectPath() && debug_.State().DebugInfoLoaded;
}

bool TIdeBuild::SourceMismatch(const std::string &file, bool modified)
{
    if (!OmfSession())
        return false;
    if (!modified) {
        std::error_code e1, e2;
        const auto source = std::filesystem::last_write_time(file, e1);
        const auto object = std::filesystem::last_write_time(omfLoaded_, e2);
        if (e1 || e2 || source <= object)
            return false;
    }
    if (std::find(mismatchTold_.begin(), mismatchTold_.end(), file) == mismatchTold_.end()) {
        mismatchTold_.push_back(file);
        messages_.AddMessageGroup(MsgKindWarning, MsgLinkFile, file,
                                  FillMessageTextInTurn(Text(MsgSourceNewerThanOmf),
                                                        {std::filesystem::path(file).filename().string(),
                                                         omfLoaded_.filename().string()}));
        messages_.CloseMessageGroup(true);
    }
    return true;
}

void TIdeBuild::Rebuild()
{
    if (!omfLoaded_.empty() && omfProject_ == project_.ProjectPath()) {
        reloadingOmf_ = true;
        Build(TKind::LoadOmf);
        reloadingOmf_ = false;
        if (debug_.State().DebugInfoLoaded) {
            debug_.Session().SourcesMatchProgram();
            window_.RefreshBreakAddresses();
        }
        return;
    }
    Make();
}

void TIdeBuild::ReportWatchSpaces()
{
    const std::vector<TWatchSpaceMismatch> moved = window_.WatchSpaceMismatches();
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
    messages_.AddMessageGroup(MsgKindWarning, MsgLinkNone, "", Text(MsgWatchSpaceMoved));
    for (const TWatchSpaceMismatch &m : moved) {
        messages_.CloseMessageGroup(false);
        messages_.AddMessageGroup(MsgKindWarning, MsgLinkWatch, "",
                                  FillMessageText(Text(MsgWatchVariableLies), m.Expression) +
                                      spaceName(m.VariableSpace) + Text(MsgWatchReads) +
                                      (m.Segment < 6 ? segments[m.Segment] : ""));
    }
    messages_.CloseMessageGroup(true);
}

std::string TIdeBuild::DownloadFailureText()
{
    // What the pod refused; else the link that went down on the way, or a
    // pod that did not confirm what it was sent.
    std::string text = debug_.Session().RefusalText();
    if (text.empty())
        text = debug_.Session().ResetJumpErasedText();
    if (text.empty()) {
        const TSessionOperations &session = debug_.Session();
        text = Text(session.LinkFailed() ? MsgNoPodConnect
                    : session.TargetLost() ? MsgTargetNotReset
                                           : MsgCommunicatingError);
        if (const std::string busy = session.PortBusyText(window_.Chinese()); session.LinkFailed() && !busy.empty())
            text += ": " + busy;
    }
    return text;
}

std::string TIdeBuild::ReconnectDownloadText(uint16_t start, uint32_t length) const
{
    const uint16_t end = uint16_t(start + (length ? length - 1 : 0));
    return FillMessageText(Text(MsgReconnectDownloaded), HexWord(start) + "H-" + HexWord(end) + "H");
}

bool TIdeBuild::DownloadProgram(uint16_t start, uint32_t length, bool again)
{
    debug_.Session().SetChinese(window_.Chinese());
    const bool failed = !debug_.Session().Download(start, length);
    // What the download has to say comes under a line of its own: under
    // the last tool's line it would read as that tool's failure.
    auto report = [this](uint8_t kind, std::initializer_list<std::string> texts) {
        messages_.CloseMessageGroup(false); // the tool's line gets its own mark
        messages_.AddMessageGroup(MsgKindInformation, MsgLinkNone, "", Text(MsgDownloadingProgram),
                                  MsgDownloadingProgram);
        for (const std::string &text : texts)
            if (!text.empty())
                messages_.AddMessageItem(kind, MsgLinkNote, "", -1, -1, text);
        messages_.CloseMessageGroup(false);
    };
    if (failed) {
        // A download cut off between the erase of the sector at 0000H and
        // the rewrite of the monitor's reset jump in it left the chip unable
        // to reset, whatever became of the link: the user learns it here,
        // with the repair, not only at the next connect.
        const std::string text = DownloadFailureText();
        const std::string jump = debug_.Session().CutDownloadText();
        report(MsgKindError, {text, jump == text ? std::string() : jump});
    } else if (const std::string warning = debug_.Session().DownloadWarningText(); !warning.empty()) {
        report(MsgKindWarning, {warning, again ? ReconnectDownloadText(start, length) : std::string()});
    } else if (again) {
        report(MsgKindInformation, {ReconnectDownloadText(start, length)});
    }
    return !failed;
}

} // namespace orlo
