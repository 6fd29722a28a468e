// The main window's side of the project's desktop file (ide/ProjectDesktop.h):
// its breakpoints, bookmarks and source windows handed to the write, the
// windows a read allows opened where they were; the settings record's
// defaults, and the close of a project with its desktop file.
#include "common/MessageNumbers.h"
#include "ide/forms/MainForm.h"
#include "ide/ProjectDesktop.h"
#include "ide/forms/MainAnalyser.h"
#include "ide/forms/MainSource.h"
#include "toolchain/forms/ProjectWindow.h"
#include "toolchain/project/ProjectFile.h"

#include "common/Helpers.h"
#include "common/Messages.h"
#include "common/Platform.h"

#include <QMdiArea>
#include <QMdiSubWindow>

#include <filesystem>

namespace orlo {

bool TMANForm::ProjectDesktopWrite(std::string *failure)
{
    TDesktopData d;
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
    return desktop_->Write(Project, std::move(d), frontMaximised, failure);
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
    // The project's own files outside its folder are asked about once, in
    // the desktop's language, before any window opens; the desktop does not
    // ask about them again.
    FindOutsideProjectFiles(projectPath);
    std::vector<std::string> asked;
    for (const auto &o : OutsideProjectFiles)
        asked.push_back(o.first);
    const TDesktopRead read = desktop_->Read(projectPath, asked);
    AskAboutOutsideProjectFiles();
    if (read.Result == TDesktopRead::TResult::OtherHeader) {
        common_.DesktopSettings.LAKind = read.Data.Settings.LAKind;
        DesktopDefaultsAll(projectPath);
        return;
    }
    if (read.Result != TDesktopRead::TResult::Read)
        return;
    for (const auto &b : read.Data.Breaks)
        (b.FileName.empty() ? Lists().DasmBreakList : Lists().BreakList).push_back(b);
    Lists().BookList = read.Data.Books;
    ChildMaximized = false;
    for (const auto &e : read.Data.Windows) {
        if (!desktop_->OpenWindow(read, e))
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
    ChildMaximized = read.Maximised;
    RefreshBreakAddresses();
}

void TMANForm::FindOutsideProjectFiles(const std::string &projectPath)
{
    OutsideProjectFiles.clear();
    OutsideProjectFilesReadOnly = false;
    // The project's lists as its file holds them (the project itself is
    // loaded after its desktop's windows are back).
    std::vector<uint8_t> bytes;
    TProjectFileData data;
    if (!ReadFileBytes(projectPath, bytes, nullptr, ProjectFileMaxSize) || !ParseProjectFile(bytes, data))
        return;
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::absolute(projectPath, ec).parent_path();
    if (ec)
        return;
    auto consider = [&](const std::string &name) {
        const std::filesystem::path path = FindFileIgnoringCase(folder, name);
        if (!IsRegularFile(path) || LiesInFolder(path, folder))
            return;
        for (const auto &o : OutsideProjectFiles)
            if (o.first == path.string())
                return;
        const std::filesystem::path where = std::filesystem::canonical(path, ec);
        OutsideProjectFiles.emplace_back(path.string(), ec ? path.string() : where.string());
    };
    for (const TProjectModule &m : data.Modules)
        consider(m.FileName);
    for (const TProjectInclude &i : data.Includes)
        consider(i.FileName);
}

void TMANForm::AskAboutOutsideProjectFiles()
{
    std::vector<std::string> lines;
    for (const auto &[path, where] : OutsideProjectFiles)
        lines.push_back(std::filesystem::path(path).filename().string() + " -> " + where);
    if (!lines.empty())
        OutsideProjectFilesReadOnly = !AskAboutOutsideFiles(Text(MsgProjectFilesOutside), lines, Text(MsgEditOutsideFiles),
                                                            Text(MsgOpenOutsideReadOnly));
}

std::string TMANForm::OutsideReadOnlyNote(const std::string &file) const
{
    if (!OutsideProjectFilesReadOnly)
        return {};
    for (const auto &[path, where] : OutsideProjectFiles)
        if (std::filesystem::path(file).lexically_normal() == std::filesystem::path(path).lexically_normal())
            return FillMessageTextInTurn(Text(MsgOutsideOpenedReadOnly), {file, where}, std::string::npos);
    return {};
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
    Debug.Session().DropDebugInfo();
    ProjectDesktopWrite();
    ProjectF->CloseProject();
    OutsideProjectFiles.clear();
    UpdateCaptions();
}

} // namespace orlo
