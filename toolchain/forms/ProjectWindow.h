#pragma once
// The project window: the project as a tree (the chip and display format on
// the root line, the modules and the include files below) with the project
// commands. The main window's menus call the same handlers.
#include "toolchain/project/Project.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

namespace orlo {

// What the project window asks of the main window; every hook may be empty.
struct TProjectWindowHooks {
    std::function<bool()> Chinese;
    std::function<void(const std::string &path, int line, int column, int mark)> OpenSource;
    std::function<void()> Make;                 // the main window's Make command
    std::function<bool()> ProjectOptions;       // the options command; true when a change was applied
    std::function<void()> ClearDebugInfo;
    std::function<void()> DebugInfoStale;       // DebugInfoLoaded := 0
    std::function<void()> ClearMessages;
    std::function<void(bool Show)> CloseMessageGroup;
    std::function<void()> RefreshMessageTree;
    // Before the project closes or another opens: the open source windows'
    // edits are settled (saved or given up); false keeps the open project.
    std::function<bool()> CloseSourcesQuery;
    std::function<void(const std::string &path)> ProjectDesktopRead;
    std::function<void(const std::string &path)> MRUProjectAdd;
    std::function<void(const std::string &path)> MRUProjectRemove;
    std::function<void()> ClearAllBreakpoints;
    std::function<void()> CloseMdiChildren;
    std::function<void()> ClearWatchTree;
    std::function<void()> ClearTracer;
    std::function<void()> ShowWindow;           // shows the project window (tag 7)
    std::function<void()> RefreshCaptions;      // the main window's captions and buttons
    // New project, once its first module is chosen: the main window closes
    // the open project (its desktop file, breakpoints, windows).
    std::function<void()> CloseForNewProject;
    // The copy-project dialog: true with the project and the destination
    // folder when confirmed (empty: ExecuteCopyProject on a form of its own).
    std::function<bool(std::string &project, std::string &folder)> ExecuteCopyProject;
};

// The root line: "CPU select: <chip>;  Default format: <format>;  " and,
// with AutoBin or AutoHex, "Object file ( BIN HEX )".
std::string ProjectRootLine(const TProjectSettings &settings, bool chinese);

class TProjectF : public QWidget {
    Q_OBJECT
public:
    TProjectF(TProject &project, IMessageSink &sink, TProjectWindowHooks hooks, QWidget *parent = nullptr);

    void RefreshProjectTree();

    // Handlers (popup menu, main window menus).
    void PViewSource();
    void PMake();
    void POpenProject();
    void PNewProject();
    void PCloseProject();
    void PSaveProject();
    void PSaveProjectAs();
    void PCopyProject();
    void PAddModule();
    void PAddInclude();
    void PRemove();
    void PProjectOption();
    void PStayOnTop();

    // What a save of the project came to: written (or nothing to write),
    // given up by the user (a dialog or a question cancelled), or failed.
    enum class TProjectSave { Saved, Cancelled, Failed };
    // Save project and Save project as, with their outcome.
    TProjectSave SaveProject();
    TProjectSave SaveProjectAs();
    // Before the open project closes: its changes are saved or given up.
    // ask: "has changed, do you wish to save?" first (Yes, No, Cancel);
    // else they are saved without a question. A save that fails names the
    // file and why and offers Save project as. False keeps the project
    // open (cancelled, or nothing could be saved).
    bool SaveQuery(bool ask);
    // SaveQuery with the question, then the open windows' edits: the
    // questions before Close project and Open project.
    bool CloseQuery();
    // Closes the project without a question (Close project's work).
    void CloseProject();
    // Open project; false when the file dialog or a question was cancelled
    // (nothing changed).
    bool OpenProject();

    // Builds the popup menu for the node at pos (viewport coordinates).
    QMenu *BuildPopupMenu(const QPoint &pos);
    void ProjectTreeDblClick(QTreeWidgetItem *item);

    QTreeWidget *ProjectTree = nullptr;
    QTreeWidgetItem *SelectedProjectNode = nullptr;
    std::string StartDir;
    std::string MapFileExt = ".M51";

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The record of the selected node, null when it is not one of that kind.
    int SelectedIndex(int kind, size_t count) const;
    // The Add module dialog: several files that are there, or (newName)
    // one file under any name. Empty when cancelled.
    std::vector<std::string> AskModuleFiles(bool newName) const;
    // Adds the files as modules; a name not there yet is made an empty file.
    void AddModuleFiles(const std::vector<std::string> &files);
    // The project file dialog (open or save) with the project filter.
    std::optional<std::string> AskProjectFile(bool save, uint16_t title) const;
    const TProjectModule *SelectedModule() const;
    const TProjectInclude *SelectedInclude() const;
    std::string Text(uint16_t n) const;
    bool Chinese() const { return hooks_.Chinese && hooks_.Chinese(); }
    void Call(const std::function<void()> &f) const
    {
        if (f)
            f();
    }

    TProject &project_;
    IMessageSink &sink_;
    TProjectWindowHooks hooks_;
    QMenu *popup_ = nullptr;
    // The project file the last SaveProject or SaveProjectAs wrote or tried.
    std::string savePath_;
};

} // namespace orlo
