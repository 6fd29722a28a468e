/*
 * Shows the open project as a tree: a root line with the chip and settings, then the modules, then
 * the include files. The tree's double-click and context menu run the project commands on
 * TProject, and hooks reach the rest of the program. Each module or include item stores its kind
 * times 100000 plus its list index. SelectedProjectNode is set by clicks and decoded by
 * SelectedIndex. Opening, creating and closing all pass through CloseQuery or SaveQuery, so
 * unsaved changes are saved or given up first.
 */
#include "toolchain/forms/ProjectWindow.h"

#include "common/Helpers.h"
#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "common/Platform.h"
#include "common/Prompt.h"
#include "common/Reasons.h"
#include "toolchain/forms/CopyForm.h"
#include "common/forms/Guarded.h"
#include "common/forms/QtText.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <filesystem>

namespace fs = std::filesystem;

namespace orlo {

namespace {
// Only module and include items carry this data. The root line and the two heading items have
// none, which is how the popup menu and double-click tell them apart.
constexpr int RecordRole = Qt::UserRole;
enum { NodeNone = 0, NodeModule = 1, NodeInclude = 2 };
} // namespace

// The top bit of DisplayFormat is masked off, so 82h picks the same text as 2. Any value other
// than 0, 2, 3 or 4 takes the default text.
std::string ProjectRootLine(const TProjectSettings &s, bool chinese)
{
    auto T = [&](uint16_t n) { return GetMessageText(n, chinese); };
    uint16_t format;
    switch (s.DisplayFormat & 0x7F) {
    case 0: format = 631; break;
    case 2: format = 633; break;
    case 3: format = 634; break;
    case 4: format = 636; break;
    default: format = 632; break;
    }
    std::string line = T(MsgCpuSelect) + ": " + ChipName(s.ChipIndex) + ";  " + T(MsgDefaultFormatLabel) + ": " + T(format) + ";  ";
    // The object-file part appears only when a BIN or HEX output is set. With both set, it ends in
    // "( BIN HEX )".
    if (s.AutoBin || s.AutoHex)
        line += T(MsgObjectFile) + " ( " + (s.AutoBin ? "BIN " : "") + (s.AutoHex ? "HEX " : "") + ")";
    return line;
}

TProjectF::TProjectF(TProject &project, IMessageSink &sink, TProjectWindowHooks hooks, QWidget *parent)
    : QWidget(parent), project_(project), sink_(sink), hooks_(std::move(hooks))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ProjectTree = new QTreeWidget(this);
    ProjectTree->setHeaderHidden(true);
    ProjectTree->setIndentation(19);
    ProjectTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ProjectTree->setMouseTracking(true);
    ProjectTree->viewport()->installEventFilter(this);
    layout->addWidget(ProjectTree);
    connect(ProjectTree, &QTreeWidget::itemDoubleClicked, this,
            Guard([this](QTreeWidgetItem *item) { ProjectTreeDblClick(item); }));
    std::error_code ec;
    // StartDir is the working directory at construction with a trailing slash. It is used as the
    // starting folder when the project has none.
    StartDir = fs::current_path(ec).string() + "/";
    RefreshProjectTree();
}

std::string TProjectF::Text(uint16_t n) const { return GetMessageText(n, Chinese()); }

// The whole tree is rebuilt. SelectedProjectNode is reset because clear() deletes the item it
// pointed to.
void TProjectF::RefreshProjectTree()
{
    setWindowTitle(QStringLiteral("Project"));
    ProjectTree->clear();
    SelectedProjectNode = nullptr;
    auto *root = new QTreeWidgetItem(ProjectTree, {Q(ProjectRootLine(project_.ProjectSettings, Chinese()))});
    (void)root;
    auto *modules = new QTreeWidgetItem(ProjectTree, {Q(Text(MsgModule))});
    int index = 0;
    for (const auto &m : project_.Modules) {
        auto *item = new QTreeWidgetItem(modules, {Q(m.FileName + " " + m.Note)});
        // The code is kind times 100000 plus the index: the third module stores 100002 and the
        // second include 200001.
        item->setData(0, RecordRole, QVariant::fromValue(NodeModule * 100000 + index++));
    }
    modules->setExpanded(true);
    auto *includes = new QTreeWidgetItem(ProjectTree, {Q(Text(MsgInclude))});
    index = 0;
    for (const auto &i : project_.Includes) {
        auto *item = new QTreeWidgetItem(includes, {Q(i.FileName)});
        item->setData(0, RecordRole, QVariant::fromValue(NodeInclude * 100000 + index++));
    }
    includes->setExpanded(true);
    // The captions hook runs after every rebuild.
    Call(hooks_.RefreshCaptions);
}

// A press records the item under the cursor, or null, before any double-click or menu uses it. A
// context-menu event builds and shows the popup and is consumed.
bool TProjectF::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ProjectTree->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto *e = static_cast<QMouseEvent *>(event);
        SelectedProjectNode = ProjectTree->itemAt(e->position().toPoint());
    } else if (watched == ProjectTree->viewport() && event->type() == QEvent::ContextMenu) {
        auto *e = static_cast<QContextMenuEvent *>(event);
        SelectedProjectNode = ProjectTree->itemAt(e->pos());
        BuildPopupMenu(e->pos())->popup(e->globalPos());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

QMenu *TProjectF::BuildPopupMenu(const QPoint &pos)
{
    SelectedProjectNode = ProjectTree->itemAt(pos);
    // The previous menu is deleted first, so only one popup exists at a time.
    delete popup_;
    popup_ = new QMenu(this);
    // View source and Remove are enabled only on a module or include item.
    bool hasRecord = SelectedProjectNode && SelectedProjectNode->data(0, RecordRole).isValid();
    auto add = [&](uint16_t n, void (TProjectF::*handler)(), bool enabled = true) {
        QAction *a = popup_->addAction(Q(Text(n)), this, handler);
        a->setEnabled(enabled);
        return a;
    };
    add(MsgViewSource, &TProjectF::PViewSource, hasRecord);
    add(MsgMake, &TProjectF::PMake);
    popup_->addSeparator();
    add(MsgOpenProject, &TProjectF::POpenProject);
    add(MsgNewProject, &TProjectF::PNewProject);
    add(MsgCloseProject, &TProjectF::PCloseProject);
    add(MsgSaveProject, &TProjectF::PSaveProject);
    add(MsgSaveProjectAs, &TProjectF::PSaveProjectAs);
    popup_->addSeparator();
    add(MsgCopyProjectCommand, &TProjectF::PCopyProject);
    popup_->addSeparator();
    add(MsgAddModuleToProject, &TProjectF::PAddModule);
    add(MsgAddIncludeToProject, &TProjectF::PAddInclude);
    add(MsgRemoveFromProject, &TProjectF::PRemove, hasRecord);
    popup_->addSeparator();
    add(MsgEmulatorOptionCommand, &TProjectF::PProjectOption);
    popup_->addSeparator();
    QAction *top = add(MsgStayOnTop, &TProjectF::PStayOnTop);
    top->setCheckable(true);
    // The check mark mirrors the window's current stay-on-top flag.
    top->setChecked(windowFlags() & Qt::WindowStaysOnTopHint);
    return popup_;
}

// A record item opens its source and the root line opens the options; the heading items do
// nothing.
void TProjectF::ProjectTreeDblClick(QTreeWidgetItem *item)
{
    SelectedProjectNode = item;
    if (!item)
        return;
    if (item->data(0, RecordRole).isValid())
        PViewSource();
    else if (ProjectTree->indexOfTopLevelItem(item) == 0)
        PProjectOption();
}

// With no node, or an item without data, the code is 0, which matches neither kind. An index at or
// past count gives -1: code 100002 with three modules gives 2, with two modules -1.
int TProjectF::SelectedIndex(int kind, size_t count) const
{
    int code = SelectedProjectNode ? SelectedProjectNode->data(0, RecordRole).toInt() : 0;
    int index = code % 100000;
    return code / 100000 == kind && index < int(count) ? index : -1;
}

const TProjectModule *TProjectF::SelectedModule() const
{
    int i = SelectedIndex(NodeModule, project_.Modules.size());
    // The index is reached by stepping from the list's beginning.
    return i < 0 ? nullptr : &*std::next(project_.Modules.begin(), i);
}

const TProjectInclude *TProjectF::SelectedInclude() const
{
    int i = SelectedIndex(NodeInclude, project_.Includes.size());
    return i < 0 ? nullptr : &*std::next(project_.Includes.begin(), i);
}

void TProjectF::PViewSource()
{
    std::string name;
    if (const TProjectModule *m = SelectedModule())
        name = m->FileName;
    else if (const TProjectInclude *i = SelectedInclude())
        name = i->FileName;
    // The stored name is resolved through ProjectFilePath before the hook opens it.
    if (!name.empty() && hooks_.OpenSource)
        hooks_.OpenSource(project_.ProjectFilePath(name).string(), -1, -1, -1);
}

void TProjectF::PMake() { Call(hooks_.Make); }

namespace {
// Whether file lies directly in folder (the same folder under any name).
bool InFolder(const std::string &file, const std::string &folder)
{
    std::error_code ec;
    fs::path parent = fs::absolute(fs::path(file), ec).lexically_normal().parent_path();
    fs::path dir = fs::absolute(fs::path(folder), ec).lexically_normal();
    if (!dir.has_filename())
        dir = dir.parent_path();
    return parent == dir || fs::equivalent(parent, dir, ec);
}
} // namespace

// With newName, a single name is asked for, and it may name a file that does not exist yet.
// Otherwise several existing files may be chosen. A cancelled dialog gives an empty list.
std::vector<std::string> TProjectF::AskModuleFiles(bool newName) const
{
    FileDialogRequest r;
    r.title = Text(MsgAdd) + Text(MsgModule);
    // The filter text is pairs of a shown name and its patterns, separated by "|".
    r.filter = "*.PLM; *.C; *.ASM|*.PLM;*.C;*.ASM|*.H; *.DCL; *.INC|*.H;*.DCL;*.INC|*.LST;*" + MapFileExt +
               "|*.LST;*" + MapFileExt + "|*.*|*.*";
    r.initialDir = project_.ProjectDir.empty() ? StartDir : project_.ProjectDir;
    r.anyName = newName;
    if (!newName)
        return Prompt().Files(r);
    std::vector<std::string> files;
    if (auto f = Prompt().File(r); f && !f->empty())
        files.push_back(*f);
    return files;
}

// Each file is checked on its own: a failure reports that file and skips it, and the rest are
// still added. The tree is rebuilt once at the end.
void TProjectF::AddModuleFiles(const std::vector<std::string> &files)
{
    for (const std::string &file : files) {
        // A name that is not there yet becomes a new, empty module (a
        // name of another kind is refused by the add below).
        std::error_code ec;
        const bool exists = fs::exists(file, ec);
        if (ec) { // cannot be examined: neither made nor added
            Prompt().Message(PromptKind::Error, "", Text(MsgFileReadError) + file + ": " + ErrnoText(ec.value()), BtnOk);
            continue;
        }
        // The project file holds a module's name only, found in the
        // project's folder: a file elsewhere cannot be a module of it.
        if (!project_.ProjectDir.empty() && !InFolder(file, project_.ProjectDir)) {
            Prompt().Message(PromptKind::Error, "", FillMessageText(Text(MsgModuleOutsideProjectFolder), file) + project_.ProjectDir, BtnOk);
            continue;
        }
        // An empty file is created only for a name whose extension has a known kind.
        if (!exists && FileKindOfExt(SplitPath(file).Ext, false) != FileKindOther) {
            std::string error;
            if (!WriteFileAtomic(file, std::string_view(), &error)) {
                Prompt().Message(PromptKind::Error, "", Text(MsgFileWriteError) + file + (error.empty() ? "" : ": " + error),
                                 BtnOk);
                continue;
            }
        }
        project_.AddProjectModule(file);
    }
    RefreshProjectTree();
}

void TProjectF::PAddModule() { AddModuleFiles(AskModuleFiles(false)); }

// Each chosen file is added, and the tree is rebuilt once; a cancelled dialog returns no files, so
// nothing changes.
void TProjectF::PAddInclude()
{
    FileDialogRequest r;
    r.title = Text(MsgAdd) + Text(MsgInclude);
    r.filter = "*.H; *.DCL; *.INC|*.H;*.DCL;*.INC|*.*|*.*";
    r.initialDir = project_.ProjectDir;
    for (const std::string &file : Prompt().Files(r))
        project_.AddProjectInclude(file);
    RefreshProjectTree();
}

// A selection that is no longer in the lists removes nothing.
void TProjectF::PRemove()
{
    if (const TProjectModule *m = SelectedModule())
        project_.RemoveProjectModule(m);
    else if (const TProjectInclude *i = SelectedInclude())
        project_.RemoveProjectInclude(i);
    SelectedProjectNode = nullptr;
    RefreshProjectTree();
}

std::optional<std::string> TProjectF::AskProjectFile(bool save, uint16_t title) const
{
    FileDialogRequest r;
    r.save = save;
    r.title = Text(title);
    r.filter = Text(MsgProjectFilter);
    r.defaultExt = ".PRJ";
    r.initialDir = project_.ProjectDir;
    return Prompt().File(r);
}

void TProjectF::POpenProject() { OpenProject(); }

// The file is chosen first and the close question comes second, so cancelling either leaves the
// open project unchanged.
bool TProjectF::OpenProject()
{
    auto file = AskProjectFile(false, 117);
    if (!file || !CloseQuery())
        return false;
    // The project that closes now (a Save as in the question renamed it).
    const std::string remembered = project_.ProjectPath();
    Call(hooks_.DebugInfoStale);
    Call(hooks_.ClearDebugInfo);
    Call(hooks_.ClearMessages);
    sink_.AddMessageGroup(MsgKindInformation, MsgLinkProject, Text(MsgProject), Text(MsgLoadProject) + " " + *file, MsgLoadProject);
    if (hooks_.ProjectDesktopRead)
        hooks_.ProjectDesktopRead(*file);
    // The recent-projects list changes only after a good load: the previous project goes in unless
    // it is the same file, and the newly opened one is taken out. The tree and messages are
    // refreshed either way.
    if (project_.LoadProjectFile(*file)) {
        project_.ReportProjectFiles();
        std::error_code ec;
        if (IsRegularFile(remembered) && !fs::equivalent(remembered, *file, ec) && hooks_.MRUProjectAdd)
            hooks_.MRUProjectAdd(remembered);
        if (hooks_.MRUProjectRemove)
            hooks_.MRUProjectRemove(*file);
    }
    RefreshProjectTree();
    if (hooks_.CloseMessageGroup)
        hooks_.CloseMessageGroup(false);
    Call(hooks_.RefreshMessageTree);
    return true;
}

// If no module was added, the empty Untitled project is closed instead of saved. Includes are
// asked for only when a module was added.
void TProjectF::PNewProject()
{
    Call(hooks_.ShowWindow);
    // A changed project is saved or given up first; New project goes on
    // only after a good save or a No.
    if (!SaveQuery(true))
        return;
    // The first module is asked for before anything changes: Cancel leaves
    // the open project as it is. A name that is not there yet is a new,
    // empty module.
    const std::vector<std::string> modules = AskModuleFiles(true);
    if (modules.empty())
        return;
    Call(hooks_.CloseForNewProject);
    project_.CreateProjectFile("Untitled");
    project_.ProjectFileName = "Untitled";
    // The project lives beside its first module: the module names are
    // relative to its folder, where Save project then opens.
    std::error_code ec;
    const fs::path first = fs::absolute(modules.front(), ec);
    // If the absolute path cannot be formed, the folder is taken from the name as given.
    project_.ProjectDir = SplitPath(ec ? modules.front() : first.string()).Dir;
    AddModuleFiles(modules);
    if (project_.CountProjectModules() > 0)
        PAddInclude();
    if (project_.CountProjectModules() > 0 || project_.CountIncludeFiles() > 0)
        PSaveProjectAs();
    else
        CloseProject();
    RefreshProjectTree();
}

void TProjectF::PCloseProject()
{
    if (CloseQuery())
        CloseProject();
}

bool TProjectF::CloseQuery()
{
    return SaveQuery(true) && (!hooks_.CloseSourcesQuery || hooks_.CloseSourcesQuery());
}

// Only a project with a real name is added to the recent list, not Untitled.
void TProjectF::CloseProject()
{
    if (!project_.ProjectFileName.empty() && project_.ProjectFileName != "Untitled" && hooks_.MRUProjectAdd)
        hooks_.MRUProjectAdd(project_.ProjectPath());
    project_.ResetProject(false);
    // Nothing of the closed project is saved later: its file keeps what it
    // holds (an exit, a new project or a copy would otherwise write the
    // emptied lists over it).
    project_.ProjectModified = false;
    project_.ProjectClosed = true;
    Call(hooks_.ClearAllBreakpoints);
    Call(hooks_.ClearTracer);
    Call(hooks_.CloseMdiChildren);
    Call(hooks_.ClearWatchTree);
    RefreshProjectTree();
}

// Returns true when nothing is unsaved, when the answer is No, or when a save succeeds. With ask
// false the question is skipped and the save runs at once. Cancel, a cancelled save, or cancelling
// after a failure returns false.
bool TProjectF::SaveQuery(bool ask)
{
    if (!project_.HasUnsavedChanges())
        return true;
    if (ask) {
        const PromptButton b = Prompt().Message(PromptKind::Confirmation, "",
                                                FillMessageText(Text(MsgHasChanged), project_.ProjectPath()),
                                                BtnYes | BtnNo | BtnCancel);
        if (b == BtnNo)
            return true;
        if (b != BtnYes)
            return false;
    }
    TProjectSave result = SaveProject();
    // Not written: the changes are in no file yet. The user learns which
    // file and why, and may save them under another name.
    while (result == TProjectSave::Failed) {
        // The reason names the file when it can (else the file goes first).
        const std::string &why = project_.LastSaveError;
        // For example, savePath_ "/p/a.PRJ" with reason "disk full" gives "/p/a.PRJ: disk full". A
        // reason that already holds the path is used as it is, and an empty reason gives the path
        // alone.
        const std::string failure = why.empty() ? savePath_
                                    : why.find(savePath_) != std::string::npos ? why
                                                                               : savePath_ + ": " + why;
        const std::string text = Text(MsgFileWriteError) + failure + "\n" + Text(MsgProjectNotSaved);
        // Index 1 is Cancel and the default, so only the first button leads to another Save as.
        if (Prompt().Ask(PromptKind::Error, "", text, {Text(MsgSaveProjectAs), Text(MsgCancel)}, 1) != 0)
            return false;
        result = SaveProjectAs();
    }
    return result == TProjectSave::Saved;
}

void TProjectF::PSaveProject() { SaveProject(); }

// An Untitled project goes to Save as, and an unmodified project returns Saved without writing. In
// the changed-on-disk question, the default answer (index 2) is Cancel.
TProjectF::TProjectSave TProjectF::SaveProject()
{
    Call(hooks_.ClearMessages);
    if (project_.ProjectFileName == "Untitled")
        return SaveProjectAs();
    const std::string path = project_.ProjectPath();
    if (!project_.ProjectModified)
        return TProjectSave::Saved; // nothing to write
    // Another program (another OrloSTC on the same project) wrote the file
    // since it was read here: its change is not dropped without a word.
    if (project_.ChangedOnDisk(path)) {
        switch (Prompt().Ask(PromptKind::Warning, "", FillMessageText(Text(MsgProjectChangedOutside), path),
                             {Text(MsgOverwriteButton), Text(MsgSaveProjectAs), Text(MsgCancel)}, 2)) {
        case 0: break;
        case 1: return SaveProjectAs();
        default: return TProjectSave::Cancelled;
        }
    }
    // savePath_ is set before the write so that SaveQuery's error text names the file that failed.
    savePath_ = path;
    return project_.SaveProjectFile(path) ? TProjectSave::Saved : TProjectSave::Failed;
}

void TProjectF::PSaveProjectAs() { SaveProjectAs(); }

TProjectF::TProjectSave TProjectF::SaveProjectAs()
{
    // The project is marked modified before anything is asked, so a cancelled Save as leaves it
    // counting as unsaved.
    project_.ProjectModified = true;
    Call(hooks_.ClearMessages);
    std::string remembered = project_.ProjectPath();
    auto file = AskProjectFile(true, 116);
    if (!file)
        return TProjectSave::Cancelled;
    if (IsRegularFile(*file) &&
        Prompt().Message(PromptKind::Question, Text(MsgSaveProjectTitle), Text(MsgOverwrite) + *file, BtnYes | BtnNo) != BtnYes)
        return TProjectSave::Cancelled;
    // The project file names its modules and include files in its own
    // folder: in another folder that does not hold them it would name files
    // that are not there.
    if (const std::string newDir = SplitPath(*file).Dir; !project_.ProjectDir.empty() && !newDir.empty()) {
        std::string missing;
        auto check = [&](const std::string &name) {
            if (IsRegularFile(project_.ProjectFilePath(name)) && !IsRegularFile(FindFileIgnoringCase(newDir, name)))
                missing += (missing.empty() ? "" : ", ") + name;
        };
        for (const auto &m : project_.Modules)
            check(m.FileName);
        for (const auto &i : project_.Includes)
            check(i.FileName);
        if (!missing.empty()) {
            Prompt().Message(PromptKind::Error, Text(MsgSaveProjectTitle),
                             FillMessageTextInTurn(Text(MsgProjectHoldsNamesOnly), {missing, project_.ProjectDir}) +
                                 "\n" + Text(MsgChosenProjectFile) + *file,
                             BtnOk);
            return TProjectSave::Cancelled;
        }
    }
    savePath_ = *file;
    const bool written = project_.SaveProjectFile(*file);
    // After a good write the project is loaded again from the new file, so its name and folder
    // follow the new path.
    if (written)
        project_.LoadProjectFile(*file);
    RefreshProjectTree();
    std::error_code ec;
    // The old project goes to the recent list when it is a different existing file.
    if (IsRegularFile(remembered) && !fs::equivalent(remembered, *file, ec) && hooks_.MRUProjectAdd)
        hooks_.MRUProjectAdd(remembered);
    return written ? TProjectSave::Saved : TProjectSave::Failed;
}

void TProjectF::PCopyProject()
{
    // When the copy hook is set it replaces the built-in dialog. Otherwise both paths are read
    // back from the edits, since the user may have changed them.
    std::string projectPath = project_.ProjectDir + project_.ProjectFileName, folder;
    bool confirmed = false;
    if (hooks_.ExecuteCopyProject) {
        confirmed = hooks_.ExecuteCopyProject(projectPath, folder);
    } else {
        TCopyForm form(this);
        form.Chinese = Chinese();
        confirmed = ExecuteCopyProject(form, projectPath, StartDir);
        projectPath = form.ProjectEdit->text().toStdString();
        folder = form.DirEdit->text().toStdString();
    }
    if (!confirmed)
        return;
    Call(hooks_.ClearMessages);
    // The copy runs only after confirmation. The message group is then closed and the message tree
    // refreshed, so the copy's messages appear.
    project_.CopyProjectFiles(projectPath, folder);
    if (hooks_.CloseMessageGroup)
        hooks_.CloseMessageGroup(false);
    Call(hooks_.RefreshMessageTree);
}

void TProjectF::PProjectOption()
{
    // Cancel, or OK with nothing changed: the program stays loaded and
    // stopped where it was, its watches with it.
    if (!hooks_.ProjectOptions || !hooks_.ProjectOptions())
        return;
    // An accepted change marks the project modified, empties the watches, rebuilds the root line
    // and marks the debug info stale.
    project_.ProjectModified = true;
    Call(hooks_.ClearWatchTree);
    RefreshProjectTree();
    Call(hooks_.DebugInfoStale);
}

void TProjectF::PStayOnTop()
{
    // The flag is toggled. Changing window flags hides a top-level window, so show() puts it back.
    bool on = !(windowFlags() & Qt::WindowStaysOnTopHint);
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (isWindow())
        show();
}

} // namespace orlo
