// The main window's project window (window tag 7) and its project
// commands: the File menu's project items and the Project menu's Add items
// run the project window's handlers, with the main window's steps around
// them (the desktop file, the debug information, the recent list).
#include "common/MessageNumbers.h"
#include "ide/forms/IdeViews.h"
#include "common/forms/Guarded.h"
#include "ide/forms/MainForm.h"
#include "ide/forms/MainSource.h"
#include "ide/forms/MessageForm.h"
#include "toolchain/forms/CopyForm.h"
#include "toolchain/forms/ProjectWindow.h"

#include "common/Platform.h"
#include "common/Prompt.h"

#include <QAction>
#include <QDockWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QStatusBar>
#include <QTreeWidget>

#include <filesystem>

namespace orlo {

TProjectWindowHooks TMANForm::ProjectWindowHooks()
{
    TProjectWindowHooks h;
    h.Chinese = [this] { return Chinese(); };
    h.OpenSource = [this](const std::string &path, int line, int column, int mark) {
        OpenSource(path, line, column, mark);
    };
    h.Make = [this] { MakeBtnClick(); };
    h.ProjectOptions = [this] { return ProjectOptionClick(); };
    h.ClearDebugInfo = [this] { DebugInfo.ClearDebugInfo(); };
    h.DebugInfoStale = [this] { Debug.Session().DropDebugInfo(); };
    h.ClearMessages = [this] { Messages.ClearMessages(); };
    h.CloseMessageGroup = [this](bool show) { Messages.CloseMessageGroup(show); };
    h.RefreshMessageTree = [this] {
        if (MessageForm)
            MessageForm->RefreshMessageTree();
    };
    h.CloseSourcesQuery = [this] { return CloseSourcesQuery(); };
    h.ProjectDesktopRead = [this](const std::string &path) { ProjectDesktopRead(path); };
    // Only a project file that is there (never one not yet saved).
    h.MRUProjectAdd = [this](const std::string &path) {
        if (IsRegularFile(path))
            MRUProjectAdd(path);
    };
    h.MRUProjectRemove = [this](const std::string &path) { MRUProjects.Remove(path); };
    h.ClearAllBreakpoints = [this] { ClearAllBreakpoints(); };
    h.CloseMdiChildren = [this] {
        const auto children = MDIHost->subWindowList();
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            (*it)->close();
    };
    h.ClearTracer = [this] { ClearTracer(); };
    h.ClearWatchTree = [this] {
        if (Code)
            Code->ClearWatchTree();
    };
    h.ShowWindow = [this] { OpenSubForm(TagProject); };
    h.CloseForNewProject = [this] {
        closedForNewProject_ = true;
        CloseProjectWithDesktop();
        Project.ProjectSettings.Header = DefaultProjectSettings().Header;
        Project.ProjectFileName = "Untitled";
        Project.ProjectModified = true;
    };
    h.RefreshCaptions = [this] {
        if (!ProjectF || !ViewSet)
            return; // the main window is still being made
        UpdateCaptions();
        if (Debug.Control())
            UpdateButtons();
    };
    return h;
}

void TMANForm::CreateProjectWindow(QDockWidget *dock)
{
    ProjectF = new TProjectF(Project, Messages, ProjectWindowHooks(), dock);
    ProjectF->setObjectName("ProjectF");
    ProjectF->ProjectTree->setObjectName("ProjectTree");
    ProjectF->StartDir = Project.StartDir;
    dock->setWidget(ProjectF);
}

void TMANForm::ProjectMenuStates(QMenu *file)
{
    // During a run Open project and New project are off.
    connect(file, &QMenu::aboutToShow, this, Guard([this] {
        ActionOf("Newproject1")->setEnabled(TargetIdle());
        ActionOf("OpenProject1")->setEnabled(TargetIdle());
    }));
}

bool TMANForm::TargetIdle() { return !Debug.Control() || Debug.Control()->IsIdle(); }

void TMANForm::OpenPRJBtnClick()
{
    // Another project while the target runs would change the program and
    // the images under the run worker.
    if (!TargetIdle())
        return;
    OpenSubForm(TagProject);
    const std::string old = Project.ProjectPath();
    // Cancel, in the file dialog or at a question, changes nothing: the
    // program stays loaded and no window comes forward.
    if (!ProjectF->OpenProject())
        return;
    if (Project.ProjectPath() != old) {
        common_.DesktopSettings.ProjectPath = Project.ProjectPath();
        if (ViewSet)
            ViewSet->ReloadRegisterDefs();
        UpdateCaptions();
        ResetTargetForProject(RefreshStopped);
        return;
    }
    Debug.Session().RequestRefresh(RefreshStopped);
    PostWake();
}

void TMANForm::ResetTargetForProject(uint8_t refresh)
{
    // What the target ran belongs to the project that was closed: the new
    // one starts from the reset, as after a build's download, so that no
    // register, time or place of the old program passes for its own. The
    // code stays in the target until the next build. With the pod's link
    // down nothing is reset (its panels say nothing is known).
    if (Debug.Control() && Debug.Control()->IsIdle() && !Run->PcUnknown()) {
        statusBar()->clearMessage();
        Debug.Control()->ResetTarget();
        ClearTracer();
    }
    Debug.Session().RequestRefresh(refresh);
    PostWake();
}

void TMANForm::SaveProjectAS1Click()
{
    ProjectF->PSaveProject();
    ProjectDesktopWrite();
}

void TMANForm::Saveprojectas2Click()
{
    ProjectF->PSaveProjectAs();
    common_.DesktopSettings.ProjectPath = Project.ProjectPath();
    ProjectDesktopWrite();
}

void TMANForm::Closeproject2()
{
    // The project's changes and the windows' edits are settled first;
    // Cancel keeps the project open as it is.
    if (ProjectF->CloseQuery())
        CloseProjectWithDesktop();
}

void TMANForm::Newproject1Click()
{
    if (!TargetIdle())
        return;
    // The project window's New project offers a changed project for saving
    // and closes it once the first module is chosen; Cancel at either keeps
    // it.
    closedForNewProject_ = false;
    ProjectF->PNewProject();
    common_.DesktopSettings.ProjectPath = Project.ProjectFileName == "Untitled" ? "" : Project.ProjectPath();
    UpdateCaptions();
    // The new project has no program yet: the views and the status bar
    // show the reset target, and no place in the old program is marked.
    if (closedForNewProject_)
        ResetTargetForProject(RefreshViews);
}

void TMANForm::Copyproject1Click() { ProjectF->PCopyProject(); }

} // namespace orlo
