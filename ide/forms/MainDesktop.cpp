// The project's desktop file (the project's name with the desktop
// extension, beside it): written when the project is saved or closed and
// when the program ends, read when a project opens. It keeps the desktop
// settings, the breakpoints and bookmarks and the source windows with their
// places; the file's format is IdeFiles' (ComposeDesktopFile,
// ParseDesktopFile).
#include "common/MessageNumbers.h"
#include "ide/forms/MainForm.h"
#include "ide/forms/MainAnalyser.h"
#include "ide/forms/MainSource.h"
#include "toolchain/forms/ProjectWindow.h"

#include "common/AtomicFile.h"
#include "common/Helpers.h"
#include "common/LeftBackups.h"
#include "common/Platform.h"
#include "common/Prompt.h"
#include "common/Reasons.h"

#include <QMdiArea>
#include <QMdiSubWindow>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace orlo {


bool TMANForm::ProjectDesktopWrite(std::string *failure)
{
    // A project never saved has no file that a desktop file would go with;
    // a closed one keeps the desktop file its close wrote.
    if (Project.ProjectClosed || Project.ProjectDir.empty() || Project.ProjectFileName.empty() ||
        Project.ProjectFileName == "Untitled" || !IsRegularFile(Project.ProjectPath()))
        return true;
    TDesktopData d;
    d.Settings = common_.DesktopSettings;
    d.Settings.ProjectPath = Project.ProjectPath();
    d.Settings.TraceDepth = common_.TraceDepth;
    d.Project = Project.ProjectSettings;
    // Source breakpoints, then the disassembly window's address breakpoints
    // (no file name, line 0).
    d.Breaks = Lists().BreakList;
    for (TBreakRec b : Lists().DasmBreakList) {
        b.FileName.clear();
        b.Line = 0;
        d.Breaks.push_back(b);
    }
    d.Books = Lists().BookList;
    const auto children = MDIHost->subWindowList(QMdiArea::StackingOrder); // back to front
    bool frontMaximised = false;
    for (QMdiSubWindow *w : children)
        if (TSRCForm *s = TMainCodeViews::SourceOf(w)) {
            frontMaximised = w->isMaximized();
            // An untitled window ("NONAME" + n, no folder until Save as
            // names it) has no file to open again.
            const std::filesystem::path file(s->FileName());
            if (!file.has_parent_path() && SameTextIgnoringCase(file.string().substr(0, 6), "NONAME"))
                continue;
            // A window that could not read its file is not opened again
            // (its error would come back at every start).
            if (!s->UnreadReason().empty())
                continue;
            TEditorWindowEntry e;
            e.Top = w->y();
            e.Left = w->x();
            e.Height = w->height();
            e.Width = w->width();
            e.WindowState = w->isMaximized() ? 2 : w->isMinimized() ? 1 : 0;
            e.FileName = s->FileName();
            d.Windows.push_back(e);
        }
    // Windows whose file could not be read at the start (a folder that
    // cannot be read) stay in the file for a start that can read them.
    for (const TEditorWindowEntry &e : unreadWindows_)
        if (std::none_of(d.Windows.begin(), d.Windows.end(), [&](const auto &w) { return w.FileName == e.FileName; }))
            d.Windows.insert(d.Windows.begin(), e);
    // The last entry says whether the windows come back maximised.
    if (frontMaximised && !d.Windows.empty())
        d.Windows.back().WindowState = 2;
    Bytes out;
    std::string error;
    const std::string name = DesktopFileName(Project.ProjectDir, Project.ProjectFileName);
    if (!ComposeDesktopFile(d, out, error) || !WriteGeneratedFile(name, out, &error, TFileFlush::Durable)) {
        Messages.AddMessageGroup(MsgKindError, MsgLinkNone, name, Text(MsgDesktopFileNotWritten));
        Messages.AddMessageItem(MsgKindError, MsgLinkNone, "", -1, -1, error);
        Messages.CloseMessageGroup(true);
        if (failure)
            *failure = error.find(name) != std::string::npos ? error : name + ": " + error;
        return false;
    }
    return true;
}

void TMANForm::ProjectDesktopRead(const std::string &projectPath)
{
    // The callers have settled the windows' edits (CloseSourcesQuery):
    // saved, or given up by the user.
    closing_ = true;
    for (QMdiSubWindow *w : MDIHost->subWindowList())
        if (TMainCodeViews::SourceOf(w))
            delete w;
    closing_ = false;
    Lists().ClearAllBreakpoints();
    Lists().BookList.clear();
    // (Every project is read after this: what a cut save of the project
    // file left is offered back first, as for its desktop file below.)
    orlo::OfferLeftBackups(projectPath, Chinese(), ProjectFileMaxSize);
    const std::filesystem::path p(projectPath);
    const std::string name = DesktopFileName(p.parent_path().empty() ? "" : p.parent_path().string() + "/",
                                             p.filename().string());
    std::vector<uint8_t> bytes;
    if (!PathMayExist(name))
        return;
    TDesktopData d;
    bool headerOk = false;
    std::string error, why;
    std::vector<std::string> dropped;
    orlo::OfferLeftBackups(name, Chinese(), IdeFileLimit);
    if (!ReadFileBytes(name, bytes, &why) || !ParseDesktopFile(bytes, d, headerOk, error, dropped)) {
        Messages.AddMessageGroup(MsgKindWarning, MsgLinkNone, name, Text(MsgDesktopFileNotRead));
        Messages.AddMessageItem(MsgKindWarning, MsgLinkNone, "", -1, -1, why.empty() ? error : why);
        Messages.CloseMessageGroup(false);
        return;
    }
    const uint8_t simulator = common_.DesktopSettings.Simulator;
    if (!headerOk) {
        const uint16_t laKind = d.Settings.LAKind;
        common_.DesktopSettings.LAKind = laKind;
        DesktopDefaultsAll(projectPath);
        return;
    }
    common_.DesktopSettings = d.Settings;
    common_.DesktopSettings.Simulator = simulator;
    common_.TraceDepth = uint16_t(d.Settings.TraceDepth);
    if (!dropped.empty()) {
        Messages.AddMessageGroup(MsgKindWarning, MsgLinkNone, name, Text(MsgDesktopFileRecordsDropped));
        for (const auto &s : dropped)
            Messages.AddMessageItem(MsgKindWarning, MsgLinkNone, "", -1, -1, s);
        Messages.CloseMessageGroup(false);
    }
    for (const auto &b : d.Breaks)
        if (b.FileName.empty())
            Lists().DasmBreakList.push_back(b);
        else if (PathMayExist(b.FileName))
            Lists().BreakList.push_back(b);
    for (const auto &b : d.Books)
        if (PathMayExist(b.FileName))
            Lists().BookList.push_back(b);
    ChildMaximized = false;
    // A desktop file comes with the project, from whoever sent it: the
    // windows it opens on files outside the project's folder (links
    // followed), where a typed edit and F2 (or its backup) would write,
    // open only when the user says so, asked once for them all.
    const std::filesystem::path projectFolder = p.parent_path().empty() ? std::filesystem::path(".") : p.parent_path();
    std::vector<std::string> outside;
    for (const auto &e : d.Windows)
        if (IsRegularFile(e.FileName) && !LiesInFolder(e.FileName, projectFolder) &&
            std::find(outside.begin(), outside.end(), e.FileName) == outside.end())
            outside.push_back(e.FileName);
    bool openOutside = outside.empty();
    if (!outside.empty()) {
        std::string text = Text(MsgDesktopOpensOutside);
        for (const std::string &file : outside)
            text += "\n" + file;
        openOutside = Prompt().Ask(PromptKind::Warning, "", text,
                                   {Text(MsgOpenOutsideFiles), Text(MsgOnlyInProjectFolder)}, 1) == 0;
    }
    unreadWindows_.clear();
    for (const auto &e : d.Windows) {
        if (!IsRegularFile(e.FileName)) {
            // A file that may be there (a folder that cannot be read, a
            // looping link): the real reason, and the entry is kept.
            std::error_code ec;
            (void)std::filesystem::status(e.FileName, ec);
            if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
                Prompt().Message(PromptKind::Warning, "",
                                 FillMessageText(Text(MsgDesktopFileUnreadable), e.FileName) + ErrnoText(ec.value()), BtnOk);
                unreadWindows_.push_back(e);
                continue;
            }
            Prompt().Message(PromptKind::Warning, "", "The File " + e.FileName + " Does not Exsit!", BtnOk);
            continue;
        }
        if (!openOutside && std::find(outside.begin(), outside.end(), e.FileName) != outside.end())
            continue;
        OpenFileName = e.FileName;
        OpenSubForm(TagSource);
        // The window comes back where it was in the MDI area, at its size.
        // Bounds a damaged file may hold beyond any screen are left out.
        auto inRange = [](int32_t v, int32_t lo) { return v >= lo && v <= 32767; };
        if (QMdiSubWindow *w = FindChild(TagSource, e.FileName);
            w && inRange(e.Width, 1) && inRange(e.Height, 1) && inRange(e.Left, -32767) && inRange(e.Top, -32767))
            w->setGeometry(e.Left, e.Top, e.Width, e.Height);
    }
    if (!d.Windows.empty() && d.Windows.back().WindowState == 2)
        ChildMaximized = true;
    RefreshBreakAddresses();
}

void TMANForm::DesktopDefaultsAll(const std::string &projectPath)
{
    DesktopDefaults(common_, true, projectPath);
    if (Analyser)
        Analyser->ClearRunning();
}

void TMANForm::RememberProjectPath()
{
    if (!Project.ProjectClosed && Project.ProjectFileName != "Untitled" && IsRegularFile(Project.ProjectPath()))
        common_.DesktopSettings.ProjectPath = Project.ProjectPath();
}

void TMANForm::CloseProjectWithDesktop()
{
    RememberProjectPath();
    Debug.State().DebugInfoLoaded = 0;
    ProjectDesktopWrite();
    ProjectF->CloseProject();
    UpdateCaptions();
}

} // namespace orlo
