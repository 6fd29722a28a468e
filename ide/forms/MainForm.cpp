// The main window's construction and its frame: the tool windows, menus,
// tool bars and status bar made, the start-up and the emulator connect, the
// windows opened by tag, a project opened with its recent lists, the
// captions in the chosen language, and the closing. Its command groups live
// beside it (MainBuild, MainRun, MainNavigation, MainFileCommands,
// MainDebug, ...), the layout file in MainLayout, the project's desktop file
// in MainDesktop.
#include "ide/forms/MainForm.h"
#include "ide/forms/MainToolBars.h"
#include "common/MessageNumbers.h"
#include "ide/forms/MainFormParts.h"
#include "ide/DemoProject.h"
#include "ide/ProjectDesktop.h"
#include "common/forms/Guarded.h"
#include "common/forms/ScreenFit.h"
#include "ide/forms/IdeViews.h"
#include "views/forms/TracerForm.h"
#include "ide/forms/MainAnalyser.h"
#include "analyser/core/AnalyserState.h"
#include "ide/forms/FindReplace.h"
#include "builder/forms/FindTF.h"

#include "link/monitor/MonitorImage.h"
#include "link/pod/ProgressWindow.h"
#include "link/run/LineQueries.h"
#include "builder/BuildCommands.h"
#include "toolchain/disasm/DisasmExport.h"
#include "builder/forms/ProjectOptionsDialog.h"
#include "toolchain/forms/ProjectWindow.h"

#include "common/Helpers.h"
#include "common/PodHelpers.h"
#include "common/Platform.h"
#include "common/Prompt.h"
#include "common/forms/Gauge.h"
#include "ide/forms/DockHost.h"
#include "ide/forms/KeyDispatch.h"
#include "ide/forms/MainDock.h"
#include "ide/forms/MdiTabs.h"
#include "ide/forms/MessageForm.h"
#include "ide/forms/MainSource.h"
#include "podproto/ChipModels.h"
#include "sim51/Sim8051.h"
#include "common/forms/QtTranslations.h"
#include "common/forms/QtText.h"

#include <QAction>
#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDesktopServices>
#include <QDockWidget>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QThread>
#include <QPointer>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>

#include <filesystem>
#include <initializer_list>
#include <iostream>
#include <string_view>

namespace orlo {

namespace {

std::string FolderWithSlash(std::string dir)
{
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

// Captions of the views (message numbers; memory views by space name).
uint16_t ViewCaption(int tag)
{
    switch (tag) {
    case TagBreakpoints: return MsgBreakpointsWindow;
    case TagBookmarks: return MsgBookmarksWindow;
    case TagMessages: return MsgMessage;
    case TagProject: return MsgProject;
    case TagWatch: return MsgWatchButton;
    case TagSfr: return MsgSfrWindow;
    case TagTrace: return MsgTracerButton;
    case TagRegisters: return MsgRegWindow;
    default: return MsgDumpButton;
    }
}

// The memory spaces the dump views show, by their tags, in the order the
// dump menus offer them.
const std::pair<int, const char *> DumpSpaces[] = {
    {TagData, "DATA"}, {TagCode, "CODE"}, {TagXData, "XDATA"}, {TagPData, "PDATA"}, {TagBit, "BIT"}};

const char *MemorySpace(int tag)
{
    for (const auto &[t, space] : DumpSpaces)
        if (t == tag)
            return space;
    return nullptr;
}

} // namespace

TProjectHooks TMANForm::MakeProjectHooks()
{
    // Called before the members exist; the hooks run only later.
    TProjectHooks h;
    h.Chinese = [this] { return Chinese(); };
    h.DebugInfoStale = [this] { Debug.Session().DropDebugInfo(); };
    h.PodInUse = [this] { return !Debug.Simulator(); };
    h.RefreshProjectTree = [this] { RefreshProjectTree(); };
    h.ClearDebugInfo = [this] { DebugInfo.ClearDebugInfo(); };
    h.ClearTracer = [this] { ClearTracer(); };
    h.ClearWatchTree = [this] {
        if (Code)
            Code->ClearWatchTree();
    };
    return h;
}

TMANForm::TMANForm(TCommonState &common, TIdePaths paths, TIdeOptions options)
    : Paths(std::move(paths)), Project(Messages, MakeProjectHooks()), Debug(*this, this), common_(common),
      options_(std::move(options))
{
    setObjectName("MANForm");
    MDIHost = new QMdiArea(this);
    MDIHost->setObjectName("MDIHost");
    MDIHost->setViewMode(QMdiArea::TabbedView);
    MDIHost->setTabsClosable(true);
    MDIHost->setDocumentMode(true);
    setCentralWidget(MDIHost);
    move(0, 0);
    resize(1100, 760);
    setDockOptions(QMainWindow::AllowTabbedDocks | QMainWindow::AnimatedDocks);

    // File dialogs start in the user's folder until a project gives one.
    Project.StartDir = FolderWithSlash(QDir::homePath().toStdString());
    Debug.LinkTiming = options_.LinkTiming;
    Debug.SetPublished([this] { PostWake(); });
    Docks_ = std::make_unique<TDockFramework>(this);
    CreateViews();
    CreateMenus();
    CreateStatusBar();
    CreateWindowMechanics();
    ViewSet = std::make_unique<TIdeViews>(*this);
    Code = std::make_unique<TMainCodeViews>(*this);
    Code->SetRegisterDefs(ViewSet->RegisterDefs());
    Messages.ShowWindow = [this] { OpenSubForm(TagMessages); };
    CreateBuild();
    CreateRun();
    desktop_ = std::make_unique<TProjectDesktop>(Messages, common_);
    // The buttons follow the active window. A switch to another source
    // window checks the files on disk, as a return from another program
    // does; once the switch has settled, so that no question opens in the
    // middle of it. The same window active again (a box closed over it, a
    // save's warning) is no switch: its save has not yet noted the file's
    // new time.
    auto lastActive = std::make_shared<QPointer<QMdiSubWindow>>();
    connect(MDIHost, &QMdiArea::subWindowActivated, this, Guard([this, lastActive](QMdiSubWindow *w) {
        if (closing_)
            return;
        UpdateButtons();
        if (!w || w == *lastActive)
            return;
        *lastActive = w;
        if (w->property("Tag").toInt() == TagSource)
            QTimer::singleShot(0, this, Guard([this] { CheckFileChanges(); }));
    }));

    checkComTimer_ = new QTimer(this);
    checkComTimer_->setInterval(188);
    connect(checkComTimer_, &QTimer::timeout, this, Guard([this] {
        // The pod's keep-alive; the answer is not used.
        if (Debug.Simulator() || !Debug.Control()->IsIdle() || optionsOpen_ || podBusy_)
            return;
        Debug.Session().PodAnswers();
    }));
    timer1_ = new QTimer(this);
    timer1_->setInterval(200);
    connect(timer1_, &QTimer::timeout, this, Guard([this] {
        if (Debug.Control() && !podBusy_)
            Debug.Control()->Timer1Timer();
        if (Code)
            Code->Views().HintTick();
    }));

    MessageForm->RefreshMessageTree();
    qApp->installEventFilter(this);
}

TMANForm::~TMANForm()
{
    EndRecovery();
    DestroyWindowMechanics();
    qApp->removeEventFilter(this);
    ViewSet.reset();
    // The children go while the members their handlers use still exist.
    closing_ = true;
    for (QMdiSubWindow *w : MDIHost->subWindowList())
        delete w;
    DebugInfo.ClearBuildFlags = nullptr;
    Code.reset();
    Messages.Changed = nullptr;
    Messages.ShowWindow = nullptr;
    // Views and hosts refer to the dock framework: they go before it.
    for (QDockWidget *&v : Views) {
        delete v;
        v = nullptr;
    }
    for (TDockHost *h : Docks_->Hosts())
        delete h;
}

// ---------------------------------------------------------------------------
// Creation

QDockWidget *TMANForm::MakeView(int tag, const char *name, Qt::DockWidgetArea area)
{
    auto *dock = new TDockBase(QString(), tag, *Docks_, this);
    dock->setObjectName(name);
    dock->setProperty("Tag", tag);
    addDockWidget(area, dock);
    dock->hide();
    Views[size_t(tag)] = dock;
    return dock;
}

void TMANForm::CreateViews()
{
    for (const auto &d : ViewDefs) {
        QDockWidget *dock = MakeView(d.tag, d.name, d.area);
        if (d.tag == TagMessages) {
            TMessageF::THooks h;
            h.Chinese = [this] { return Chinese(); };
            h.TraceListAdd = [this] { TraceListAdd(); };
            h.OpenSubForm = [this](int t) { OpenSubForm(t); };
            h.OpenSource = [this](const std::string &f, int32_t l, int32_t c, int m) { OpenSource(f, l, c, m); };
            h.Make = [this] { MakeBtnClick(); };
            MessageForm = new TMessageF(Messages, h, dock);
            dock->setWidget(MessageForm);
        } else if (d.tag == TagRegisters) {
            registerTree_ = new QTreeWidget(dock);
            registerTree_->setObjectName("REGTree");
            registerTree_->setColumnCount(2);
            registerTree_->setHeaderHidden(true);
            registerTree_->setRootIsDecorated(false);
            dock->setWidget(registerTree_);
            viewRefresh_[TagRegisters] = [this] { RefreshRegisterView(); };
        } else if (d.tag == TagProject) {
            CreateProjectWindow(dock);
        } else {
            // The view's own window replaces this stand-in (SetViewWidget).
            auto *label = new QLabel(dock);
            label->setAlignment(Qt::AlignCenter);
            dock->setWidget(label);
        }
    }
    tabifyDockWidget(Views[TagMessages], Views[TagWatch]);
    Views[TagMessages]->raise();
}

void TMANForm::SetViewWidget(int Tag, QWidget *widget)
{
    if (QDockWidget *d = View(Tag))
        d->setWidget(widget);
}

void TMANForm::SetViewRefresh(int Tag, std::function<void()> refresh)
{
    if (IsViewTag(Tag))
        viewRefresh_[size_t(Tag)] = std::move(refresh);
}

QAction *TMANForm::ActionOf(const char *name) const { return findChild<QAction *>(name); }

namespace {

// A command of a menu: its object name, caption, what it does and how it
// shows; its key comes from the key table (KeyDispatch). A row without a
// name is a separator; a row without a handler is a submenu that its owner
// fills. A caption of 0 leaves the text to its owner.
using namespace CommandFlag;
struct TMenuItemDef {
    const char *name;
    uint16_t caption;
    void (*run)(TMANForm &);
    uint8_t flags = 0;
};
struct TMenuDef {
    const char *name;
    uint16_t caption;
    std::initializer_list<TMenuItemDef> items;
};
constexpr TMenuItemDef Separator = {nullptr, 0, nullptr};

// The menu bar, every menu and command in its order. What an item's state
// depends on is set by its owner when the menu opens.
const TMenuDef MenuDefs[] = {
    {"File1", MsgFileMenu, {
        {"New1", MsgNew, [](TMANForm &f) { f.New1Click(); }},
        {"OpenFile1", MsgOpen, [](TMANForm &f) { f.OpenFile1Click(); }},
        {"SaveFile1", MsgSave, [](TMANForm &f) { f.SaveFile1Click(); }},
        {"SaveFileas1", MsgSaveAs, [](TMANForm &f) { f.SaveFileas1Click(); }},
        {"SaveAllFile1", MsgSaveAllFiles, [](TMANForm &f) { f.SaveAllFileClick(); }},
        Separator,
        {"Newproject1", MsgNewProject, [](TMANForm &f) { f.Newproject1Click(); }},
        {"OpenProject1", MsgOpenProject, [](TMANForm &f) { f.OpenPRJBtnClick(); }},
        {"SaveProjectAS1", MsgSaveProject, [](TMANForm &f) { f.SaveProjectAS1Click(); }},
        {"Saveprojectas2", MsgSaveProjectAs, [](TMANForm &f) { f.Saveprojectas2Click(); }},
        {"Closeproject1", MsgCloseProject, [](TMANForm &f) { f.Closeproject2(); }},
        {"Copyproject1", MsgCopyProjectCommand, [](TMANForm &f) { f.Copyproject1Click(); }},
        Separator,
        {"SaveOBJas1", MsgSaveObjectAs, [](TMANForm &f) { f.SaveOBJas1Click(); }},
        {"LoadOBJas1", MsgLoadObjectAs, [](TMANForm &f) { f.LoadOBJas1Click(); }},
        Separator,
        {"Disassemble1", MsgDisassemble, [](TMANForm &f) { f.DisassembleClick(); }},
        {"ReOpen1", MsgReopen, nullptr},
        Separator,
        // Its text is set as the menu opens (WindowMechanics).
        {"Print1", 0, [](TMANForm &f) { f.Print1Click(); }},
        Separator,
        {"Exit1", MsgExit, [](TMANForm &f) { f.close(); }},
    }},
    {"Edit1", MsgEditMenu, {
        {"Undo1", MsgUndo, [](TMANForm &f) { f.EditCommand(TEditCommand::Undo); }},
        {"Redo1", MsgRedo, [](TMANForm &f) { f.EditCommand(TEditCommand::Redo); }},
        Separator,
        {"Cut1", MsgCut, [](TMANForm &f) { f.EditCommand(TEditCommand::Cut); }},
        {"Copy1", MsgCopyCommand, [](TMANForm &f) { f.EditCommand(TEditCommand::Copy); }},
        {"Paste1", MsgPaste, [](TMANForm &f) { f.EditCommand(TEditCommand::Paste); }},
        Separator,
        {"Selectall1", MsgSelectAll, [](TMANForm &f) { f.EditCommand(TEditCommand::SelectAll); }},
    }},
    {"Search1", MsgSearchMenu, {
        {"Find1", MsgFind, [](TMANForm &f) { f.Find1Click(); }},
        {"FindTF1", MsgFindInFileCommand, [](TMANForm &f) { f.FindTF1Click(); }},
        {"Replace1", MsgReplace, [](TMANForm &f) { f.Replace1Click(); }},
        {"FindNext1", MsgFindNext, [](TMANForm &f) { f.FindNext1Click(); }},
        Separator,
        {"GotoLine1", MsgGotoLine, [](TMANForm &f) { f.GotoLine1Click(); }},
        {"GotoAddress1", MsgGotoAddressCommand, [](TMANForm &f) { f.GotoAddress1Click(); }},
        {"GotoPC1", MsgGotoPcLine, [](TMANForm &f) { f.GotoPC1Click(); }},
    }},
    {"Assemble1", MsgProjectMenu, {
        {"Make1", MsgMake, [](TMANForm &f) { f.MakeBtnClick(); }},
        {"Buildall1", MsgBuildAll, [](TMANForm &f) { f.Buildall1Click(); }},
        {"OMF", MsgLoadOmfFile, [](TMANForm &f) { f.OMFClick(); }},
        {"AddtoProject1", MsgAddModuleToProject, [](TMANForm &f) { f.ProjectF->PAddModule(); }},
        {"Addincludetoproject1", MsgAddIncludeToProject, [](TMANForm &f) { f.ProjectF->PAddInclude(); }},
        Separator,
        {"ProjectOption1", MsgEmulatorOptionCommand, [](TMANForm &f) { f.ProjectF->PProjectOption(); }},
    }},
    {"Run1", MsgRunMenu, {
        {"Run2", MsgRun, [](TMANForm &f) { f.RunBtnClick(); }, OffWhileRunning},
        {"TraceInto1", MsgTraceInto, [](TMANForm &f) { f.TraceBtnClick(); }, OffWhileRunning},
        {"StepOver1", MsgStepOver, [](TMANForm &f) { f.StepBtnClick(); }, OffWhileRunning},
        {"RuntoCursor1", MsgRunToCursor, [](TMANForm &f) { f.RuntoCursor1Click(); }, OffWhileRunning},
        {"ShowExec1", MsgShowExecutionPoint, [](TMANForm &f) { f.GotoPC1Click(); }, OffWhileRunning},
        {"Pause1", MsgPause, [](TMANForm &f) { f.PauseBtnClick(); }},
        // Checked while the timer repeats the steps: choosing it again ends them.
        {"AutoRun1", MsgAutoTraceStep, [](TMANForm &f) { f.Run->AutoRunCommand(); }, Checkable},
        {"Reset1", MsgReset, [](TMANForm &f) { f.ResetBtnClick(); }, OffWhileRunning},
        {"SetPC1", MsgSetPc, [](TMANForm &f) { f.SetPC1Click(); }, OffWhileRunning},
        Separator,
        {"ToggleBreak1", MsgToggleBreakpoint, [](TMANForm &f) { f.ToggleBreakpoint(); }, OffWhileRunning},
        {"ClearBreaks1", MsgClearAllBreakpoints, [](TMANForm &f) { f.ClearAllBreakpoints(); }, OffWhileRunning},
        // Add to watch is hidden: its key, a shortcut of the window, works (and
        // checks for a run itself).
        {"AddWatch1", MsgAddToWatch, [](TMANForm &f) { f.Code->AddWatch1Click(); }, Hidden},
        {"EditWatch1", MsgEditWatch, [](TMANForm &f) { f.Code->EditWatch1Click(); }, OffWhileRunning},
    }},
    {"Hardware", MsgEmulatorMenu, {
        {"ProjectOption", MsgEmulatorOptionCommand, [](TMANForm &f) { f.ProjectOptionClick(); }},
        {"TracerLogicanalyzer", MsgAnalyserGeneratorSetting, [](TMANForm &f) { f.Analyser->KindCommand(); }},
        {"ColorSet", MsgEditorOption, [](TMANForm &f) { f.Code->ColorSetClick(); }},
        {"EditReg", MsgAssemblerPredefineSymbols, [](TMANForm &f) { f.EditRegClick(); }},
    }},
    {"View1", MsgWindowMenu, {
        {"Refresh1", MsgRefresh, [](TMANForm &f) { f.Run->RefreshCommand(); }},
        {"ProjectManager1", MsgProjectManager, [](TMANForm &f) { f.OpenSubForm(TagProject); }},
        {"Message1", MsgMessageCommand, [](TMANForm &f) { f.OpenSubForm(TagMessages); }},
        {"Watch1", MsgWatchCommand, [](TMANForm &f) { f.OpenSubForm(TagWatch); }},
        {"CPU1", MsgCpuCommand, [](TMANForm &f) { f.CPU1Click(); }},
        {"Trace1", MsgTraceCommand, [](TMANForm &f) { f.OpenSubForm(TagTrace); }},
        {"BreakPoints1", MsgBreakpointsWindow, [](TMANForm &f) { f.OpenSubForm(TagBreakpoints); }},
        {"Bookmarks1", MsgBookmarksWindow, [](TMANForm &f) { f.OpenSubForm(TagBookmarks); }},
        {"DataDump1", MsgDataDump, nullptr},
        Separator,
        {"Cascade1", MsgCascade, [](TMANForm &f) { f.ArrangeChildren(TArrange::Cascade); }},
        {"TileVertical1", MsgTileVertical, [](TMANForm &f) { f.ArrangeChildren(TArrange::TileVertical); }},
        {"TileHorizontal1", MsgTileHorizontal, [](TMANForm &f) { f.ArrangeChildren(TArrange::TileHorizontal); }},
        {"ArrangeIcons1", MsgArrangeIcons, [](TMANForm &f) { f.ArrangeChildren(TArrange::ArrangeIcons); }},
        {"MinimizeAll1", MsgMinimizeAll, [](TMANForm &f) { f.ArrangeChildren(TArrange::MinimizeAll); }},
        {"Logicanalyzer2", MsgLogicAnalyzer, [](TMANForm &f) { f.Analyser->ViewCommand(); }},
        // The tool bars, shown or hidden (MainDock).
        {"ToolBarMenu", 0, nullptr},
    }},
    // The chip's peripheral windows, captioned by the views (IdeViews).
    {"Peripherals", 0, {
        {"Ports", 0, [](TMANForm &f) { f.ViewSet->ShowPeripheral(TPeripheral::Ports); }},
        {"T0", 0, [](TMANForm &f) { f.ViewSet->ShowPeripheral(TPeripheral::Timer0); }},
        {"T1", 0, [](TMANForm &f) { f.ViewSet->ShowPeripheral(TPeripheral::Timer1); }},
        {"T2", 0, [](TMANForm &f) { f.ViewSet->ShowPeripheral(TPeripheral::Timer2); }},
        {"Serial", 0, [](TMANForm &f) { f.ViewSet->ShowPeripheral(TPeripheral::Serial); }},
        {"Interrupt", 0, [](TMANForm &f) { f.ViewSet->ShowPeripheral(TPeripheral::Interrupts); }},
    }},
    {"Help1", MsgHelpMenu, {
        // The manual, in Chinese only: its text is set as the menu opens.
        {"OrloIDEHelp", 0, [](TMANForm &f) { f.OrloIDEHelpClick(); }},
        // The language item reads the same in both languages.
        {"Chinese1", 0, [](TMANForm &f) { f.SetLanguage(f.ActionOf("Chinese1")->isChecked()); }, Checkable},
        {"mUpdate", MsgUpdate, [](TMANForm &f) { f.mUpdateClick(); }},
        {"InstallKeilDriver", MsgInstallKeilDriver, [](TMANForm &f) { f.InstallKeilDriverClick(); }},
    }},
};

} // namespace

void TMANForm::CreateMenus()
{
    for (const TMenuDef &def : MenuDefs) {
        QMenu *menu = menuBar()->addMenu(QString());
        menu->setObjectName(def.name);
        if (def.caption)
            menus_.push_back({menu, def.caption});
        for (const TMenuItemDef &item : def.items) {
            if (!item.name) {
                menu->addSeparator();
            } else if (!item.run) {
                QMenu *sub = menu->addMenu(QString());
                sub->setObjectName(item.name);
                if (item.caption)
                    menus_.push_back({sub, item.caption});
            } else {
                QAction *a = menu->addAction(QString());
                a->setObjectName(item.name);
                a->setCheckable(item.flags & Checkable);
                // A hidden item's key is a shortcut of its owner's.
                a->setVisible(!(item.flags & Hidden));
                if (const QKeySequence key = KeyOfItem(item.name); !key.isEmpty() && !(item.flags & Hidden))
                    a->setShortcut(key);
                // The editor keeps its own keys while it has the focus.
                if (EditorKeepsKey(item.name))
                    a->setShortcutContext(Qt::WidgetShortcut);
                const auto run = item.run;
                connect(a, &QAction::triggered, this, Guard([this, run] { run(*this); }));
                if (item.caption)
                    actions_.push_back({a, item.caption});
                if (item.flags & OffWhileRunning)
                    offWhileRunning_.push_back(a);
            }
        }
    }
    CreateToolBars();
    auto menu = [this](const char *name) { return findChild<QMenu *>(name); };
    ReOpenMenu = menu("ReOpen1");
    connect(ReOpenMenu, &QMenu::aboutToShow, this, Guard([this] { FillReopenMenu(ReOpenMenu); }));
    ProjectMenuStates(menu("File1"));
    FileMenuStates(menu("File1"));
    CreateEditCommands();

    connect(menu("Run1"), &QMenu::aboutToShow, this, Guard([this] { UpdateButtons(); }));
    CreateDebugCommands();

    QMenu *view = menu("View1");
    QMenu *dump = menu("DataDump1");
    AddDumpItems(dump, "Dump");
    CreateAnalyserCommands();

    QAction *manual = ActionOf("OrloIDEHelp");
    QAction *chinese = ActionOf("Chinese1");
    chinese->setText("&Chinese");
    connect(menu("Help1"), &QMenu::aboutToShow, this, Guard([this, manual, chinese] {
        chinese->setChecked(Chinese());
        manual->setText(QString::fromUtf8("OrloStc使用手册"));
        manual->setVisible(Chinese());
    }));

    // The Open and Open-project buttons offer the recent lists.
    QToolBar *fileBar = findChild<QToolBar *>("ToolBar1");
    for (auto entry : {std::pair{"OpenFileBtn", false}, std::pair{"OpenPRJBtn", true}}) {
        const char *name = entry.first;
        const bool projects = entry.second;
        auto *b = qobject_cast<QToolButton *>(fileBar->widgetForAction(ActionOf(name)));
        if (!b)
            continue;
        auto *menu = new QMenu(b);
        menu->setObjectName(projects ? "PRJDropDown" : "SRCDropDown");
        b->setMenu(menu);
        b->setPopupMode(QToolButton::MenuButtonPopup);
        connect(menu, &QMenu::aboutToShow, this, Guard([this, menu, projects = projects] {
            menu->clear();
            FillRecentMenu(menu, projects);
        }));
    }
    QToolBar *nav = findChild<QToolBar *>("ToolBarNav");
    btnBack = new QToolButton(nav);
    btnBack->setObjectName("btnBack");
    btnBack->setArrowType(Qt::LeftArrow);
    btnBack->setPopupMode(QToolButton::MenuButtonPopup);
    btnBack->setMenu(new QMenu(btnBack));
    btnforward = new QToolButton(nav);
    btnforward->setObjectName("btnforward");
    btnforward->setArrowType(Qt::RightArrow);
    btnforward->setPopupMode(QToolButton::MenuButtonPopup);
    btnforward->setMenu(new QMenu(btnforward));
    nav->addWidget(btnBack);
    nav->addWidget(btnforward);
    connect(btnBack, &QToolButton::clicked, this, Guard([this] { btnBackClick(); }));
    connect(btnforward, &QToolButton::clicked, this, Guard([this] { btnForwardClick(); }));
    connect(btnBack->menu(), &QMenu::aboutToShow, this, Guard([this] { FillTraceMenu(btnBack->menu(), true); }));
    connect(btnforward->menu(), &QMenu::aboutToShow, this, Guard([this] { FillTraceMenu(btnforward->menu(), false); }));
    btnBack->setEnabled(false);
    btnforward->setEnabled(false);
    CreateWindowCommands(view);
}

void TMANForm::AddDumpItems(QMenu *menu, const char *prefix)
{
    for (const auto &[tag, space] : DumpSpaces) {
        QAction *a = menu->addAction(space);
        a->setObjectName(QString(prefix) + space);
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, Guard([this, tag = tag] { OpenSubForm(tag); }));
    }
    // Checked: the spaces whose dumps are open.
    connect(menu, &QMenu::aboutToShow, this, Guard([this, menu, prefix] {
        for (const auto &[tag, space] : DumpSpaces)
            menu->findChild<QAction *>(QString(prefix) + space)->setChecked(ViewIfVisible(tag) != nullptr);
    }));
}

void TMANForm::OrloIDEHelpClick()
{
    const std::string file = Paths.ManualFolder + (Chinese() ? "PyxisII_EC.PDF" : "PyxisII_EE.PDF");
    if (!IsRegularFile(file)) {
        Prompt().Message(PromptKind::Information, "", Text(MsgFileReadError) + file, BtnOk);
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(Q(file)));
}

void TMANForm::CreateStatusBar()
{
    QStatusBar *bar = statusBar();
    bar->setObjectName("StatusBar");
    for (size_t i = 0; i < Panels.size(); ++i) {
        Panels[i] = new QLabel(bar);
        Panels[i]->setObjectName(QString("Panel%1").arg(i));
        Panels[i]->setMinimumWidth(10);
        Panels[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        bar->addWidget(Panels[i], i == 0 ? 2 : 0);
    }
    // The registers' panels as wide as their values can be (the elapsed
    // time's follows the language, the editor's its text).
    const char *registers[] = {"PC: ####H", "DPTR: ####H", "A: ##H", "PSW: ##H", "SP: ##H"};
    for (int i = 1; i <= 5; ++i)
        KeepStatusRoom(i, QString(registers[i - 1]) + " ", "0123456789ABCDEF");
    Gauge = new TGauge(bar);
    Gauge->setObjectName("ProgressBar1");
    SetupStatusGauge(*Gauge);
    bar->addPermanentWidget(Gauge);
}

// ---------------------------------------------------------------------------
// Program block

void TMANForm::StartUp()
{
    LoadIDE();
    if (options_.Chinese >= 0)
        common_.DesktopSettings.Chinese = uint8_t(options_.Chinese);
    if (options_.Simulator >= 0)
        common_.DesktopSettings.Simulator = uint8_t(options_.Simulator);
    const std::string lastProject = common_.DesktopSettings.ProjectPath;
    const std::string project = options_.ProjectPath.empty() ? lastProject : options_.ProjectPath;
    // File dialogs start in the last project's folder.
    std::error_code ec;
    if (const auto folder = std::filesystem::path(common_.DesktopSettings.ProjectPath).parent_path();
        !common_.DesktopSettings.ProjectPath.empty() && std::filesystem::is_directory(folder, ec))
        Project.StartDir = FolderWithSlash(folder.string());
    if (ProjectF)
        ProjectF->StartDir = Project.StartDir;
    // The demo's first start: no desktop file says which windows it had.
    const std::filesystem::path demo(options_.Demo ? options_.ProjectPath : std::string());
    const bool firstDemo =
        !demo.empty() && !PathMayExist(DesktopFileName(demo.parent_path().string() + "/", demo.filename().string()));
    // A project that cannot be examined (its folder unreadable, a looping
    // link) is opened all the same: its reader names it and says why.
    const bool unexaminable = PathMayExist(project) && !std::filesystem::exists(project, ec);
    // What goes wrong on the way (no memory for what a file says it
    // holds) is told as any failure to read is, and the IDE starts without
    // the project: an exception here would end it at every start.
    if (!project.empty() && (IsRegularFile(project) || unexaminable) &&
        Guarded([&] { return OpenProject(project, false); })) {
        // A project named on the command line replaces the last one, which
        // stays within reach in File > Reopen.
        if (!lastProject.empty() && IsRegularFile(lastProject) && !IsSameFile(lastProject, project))
            MRUProjects.Add(lastProject);
        if (firstDemo) {
            OpenSubForm(TagProject);
            OpenSource(Project.ProjectDir + DemoSourceName, 1, 1, -1);
        }
    }
    // A language asked for at start wins over the one the reopened
    // project's desktop file brought back (before the connect's box).
    if (options_.Chinese >= 0)
        common_.DesktopSettings.Chinese = uint8_t(options_.Chinese);
    // The standard buttons of the connect's boxes (OK, Yes, No) in the
    // language chosen, as every box after it.
    UseQtTranslations(Chinese());
    Debug.Start(common_.DesktopSettings.Simulator != 0);
    Debug.Session().OpenLinkLog(options_.LinkLog);
    checkComTimer_->start();
    timer1_->start();
    AnalyserWindow->StartPolling();
    Debug.Session().RequestRefresh(RefreshIdle);
    Debug.Session().SetLinkDown();
    ConnectEmulator(true);
    InitTraceDepth(common_);
    Debug.Session().RequestRefresh(RefreshViews);
    // Every caption in the language the desktop settings (or the command
    // line) chose, as a switch sets them: some were made before it was known.
    ApplyLanguage();
    UpdateButtons();
    PostWake();
    Guarded([&] { StartRecovery(); });
}

TMANForm::TPodBusy::~TPodBusy()
{
    // The refresh that waited for the pod comes now.
    if (--form.podBusy_ == 0)
        form.PostWake();
}

void TMANForm::ConnectEmulator(bool atStart, bool keepProgram)
{
    TPodBusy busy(*this);
    Debug.UseProject(Project.ProjectSettings, Chinese(), common_.DesktopSettings.LAKind);
    // The connect forgets what was loaded (a new pod or chip holds none of
    // it); a connect with the same options keeps it.
    Debug.Session().Connect(atStart, keepProgram ? TConnectProgram::Keep : TConnectProgram::Forget);
    if (keepProgram) {
        const TObjectFiles &files = ObjectFiles();
        if (!Debug.Simulator() && !Debug.Session().LinkDown() &&
            (Debug.State().DebugInfoLoaded || Debug.Control()->ObjectImageLoaded()) &&
            files.CodeHigh >= files.CodeLow && !build_->DownloadProgram(files.CodeLow, uint32_t(files.CodeHigh - files.CodeLow + 1), true)) {
            // The last Make's good word would stand beside the failure.
            statusBar()->clearMessage();
            if (MessageForm)
                MessageForm->RefreshMessageTree();
            OpenSubForm(TagMessages);
        }
    }
    if (Debug.Simulator()) // the pod's connect shows its own box
        ShowAbout("", Text(MsgSimulatorMode), Text(MsgModel) +
                                     TEmulatorConnect::MakeModelText(Project.ProjectSettings.PodIndex,
                                                                     Project.ProjectSettings.ChipIndex));
    UpdateCaptions();
}

void TMANForm::ComBtnClick()
{
    // The connect command that a failed connect or reset offers: the options
    // dialog, whose caption says what went wrong ("Can not connect USB",
    // "Can not reset user MCU") and whose OK connects again. Not offered
    // inside the options command itself, which reports its own connect, nor
    // by the reset inside a build, whose failed download says so in the
    // message window (the dialog could change the session under the build).
    if (!Debug.Control() || !Debug.Control()->IsIdle() || optionsCommand_ || build_->Building())
        return;
    // This is the offer that a pending report of a lost link would make (a
    // command given with the link down comes here before the report): the
    // user is asked once.
    Debug.Session().DropReconnectReport();
    ProjectOptionClick();
    UpdateButtons();
}

void TMANForm::ClearSessionState()
{
    if (Analyser)
        Analyser->StopRunning();
}

void TMANForm::RebuildSfrList()
{
    if (ViewSet)
        ViewSet->ReloadRegisterDefs();
}

void TMANForm::ResetSimulator() { ResetExtraFunction(); }
void TMANForm::ClearDebugInfoLoaded() { Debug.Session().DropDebugInfo(); }

// ---------------------------------------------------------------------------
// Window tags

QMdiSubWindow *TMANForm::FindChild(int tag, const std::string &caption) const
{
    for (QMdiSubWindow *w : MDIHost->subWindowList()) {
        if (w->property("Tag").toInt() != tag)
            continue;
        if (tag != TagSource)
            return w;
        TSRCForm *s = TMainCodeViews::SourceOf(w);
        const std::string name = s ? s->FileName() : w->windowTitle().toStdString();
        if (name == caption || SameTextIgnoringCase(name, caption))
            return w;
    }
    return nullptr;
}

void TMANForm::OpenSubForm(int Tag)
{
    AssertGuiThread("OpenSubForm");
    if (IsViewTag(Tag)) {
        QDockWidget *f = Views[size_t(Tag)];
        const bool wasHidden = !f->isVisible();
        if (auto *v = dynamic_cast<TDockBase *>(f); v && MainDock)
            MainDock->BringForward(v);
        else
            f->show();
        f->raise();
        if (wasHidden) {
            // A view hidden at the last refresh shows the target as it is now.
            if (viewRefresh_[size_t(Tag)] && Debug.Control() && Debug.Control()->IsIdle()) {
                std::lock_guard<std::recursive_mutex> run(RunLock);
                std::lock_guard<std::recursive_mutex> link(Debug.LinkLock());
                viewRefresh_[size_t(Tag)]();
            }
            QTimer::singleShot(0, this, [this, f] { FitViewWidth(f); });
        }
        return;
    }
    if (Tag == TagDisassembly || Tag == TagSource) {
        if (QMdiSubWindow *w = FindChild(Tag, OpenFileName)) {
            if (w->isMinimized())
                w->showNormal();
            else
                w->show();
            MDIHost->setActiveSubWindow(w);
            return;
        }
        if (MDIHost->subWindowList().size() >= 99) {
            Prompt().Message(PromptKind::Information, "", Text(MsgTooManyWindows), BtnOk);
            return;
        }
        if (Tag == TagDisassembly)
            Code->Views().OpenDasmWindow();
        else
            Code->Views().OpenSourceWindow(OpenFileName);
        return;
    }
    if (Tag == TagAnalyser) {
        Analyser->ShowWindow(true);
        return;
    }
    Prompt().Message(PromptKind::Information, "", " Undefined Windows ", BtnOk);
}

void TMANForm::FitViewWidth(QDockWidget *f)
{
    // A view opens wide enough to show its content (a dump its address
    // column and at least eight byte columns), scrolled to its left edge.
    if (closing_ || !f->isVisible() || !f->widget())
        return;
    // (The dock's own frame comes on top of its view's width.)
    int wanted = std::max(f->widget()->sizeHint().width(), 200) + f->width() - f->widget()->width();
    if (MemorySpace(f->property("Tag").toInt()))
        wanted = std::max(wanted, f->widget()->fontMetrics().horizontalAdvance(QString(46, QChar('0'))) + 40);
    wanted = std::min(wanted, width() / 2);
    if (!f->isFloating() && dockWidgetArea(f) != Qt::NoDockWidgetArea && f->width() < wanted) {
        // Views beside it in its row give up the width it takes.
        QList<QDockWidget *> row{f};
        QList<int> widths{wanted};
        int others = 0;
        for (QDockWidget *d : findChildren<QDockWidget *>())
            if (d != f && d->isVisible() && !d->isFloating() && dockWidgetArea(d) == dockWidgetArea(f) &&
                d->y() < f->y() + f->height() && f->y() < d->y() + d->height()) {
                row << d;
                others += d->width();
            }
        for (int i = 1; i < row.size(); ++i)
            widths << row[i]->width() - (wanted - f->width()) * row[i]->width() / std::max(others, 1);
        resizeDocks(row, widths, Qt::Horizontal);
    }
    else if (f->isFloating() && f->width() < wanted)
        f->resize(wanted, f->height());
    for (QAbstractScrollArea *a : f->findChildren<QAbstractScrollArea *>())
        a->horizontalScrollBar()->setValue(0);
}

QDockWidget *TMANForm::ViewIfVisible(int Tag) const
{
    // Visible as far as the main window goes: at start-up the views that the
    // layout file shows are refreshed before the window itself is shown.
    QDockWidget *d = View(Tag);
    return d && d->isVisibleTo(this) ? d : nullptr;
}

TSRCForm *TMANForm::ActiveSource() const { return Code ? Code->ActiveSource() : nullptr; }

TSRCForm *TMANForm::FindSource(const std::string &fileName) const
{
    return TMainCodeViews::SourceOf(FindChild(TagSource, fileName));
}

void TMANForm::OpenSource(const std::string &FileName, int32_t Line, int32_t Column, int Mark)
{
    Code->Views().OpenSource(FileName, Line, Column > 0 ? Column : 1, Mark);
}

void TMANForm::GotoPC(uint16_t pc, int mark)
{
    if (mark == MarkExecPoint)
        Code->ShowExecutionPoint(pc);
    else
        Code->Views().GotoPC(pc, mark);
}

// ---------------------------------------------------------------------------
// Opening a project

bool TMANForm::OpenProject(const std::string &path, bool clearMessages)
{
    // The project's changes and the open windows' edits are settled first;
    // a cancel or a save that failed keeps the project and its windows as
    // they are.
    if (ProjectF ? !ProjectF->CloseQuery() : !CloseSourcesQuery())
        return false;
    const std::string old = Project.ProjectPath();
    // The old project's debug information and build go first, as with the
    // Open project command.
    DebugInfo.ClearDebugInfo();
    if (clearMessages)
        Messages.ClearMessages();
    ProjectDesktopRead(path);
    if (!Project.LoadProjectFile(path)) {
        MRUProjects.Remove(path);
        Prompt().Message(PromptKind::Warning, "", "Can not load project: " + path + " !", BtnOk);
        RefreshProjectTree();
        return false;
    }
    Debug.Session().DropDebugInfo();
    // The old project's tracer frames and watches go, as Open project's
    // report of the files does.
    ClearTracer();
    if (Code) {
        Code->ClearWatchTree();
        // The project's editor options (backup on save, TAB size) reach
        // the windows its desktop opened, not only those opened later.
        Code->ApplyEditorOptions();
    }
    common_.DesktopSettings.ProjectPath = Project.ProjectPath();
    if (old != Project.ProjectPath() && IsRegularFile(old))
        MRUProjects.Add(old);
    MRUProjects.Remove(Project.ProjectPath());
    RefreshProjectTree();
    UpdateCaptions();
    if (ViewSet)
        ViewSet->ReloadRegisterDefs();
    return true;
}

// ---------------------------------------------------------------------------
// Recent lists: the path lives in the item's data, never in its caption.

void TMANForm::FillRecentMenu(QMenu *menu, bool projects)
{
    const TRecentList &list = projects ? MRUProjects : MRUFiles;
    const auto captions = list.Captions(projects);
    for (size_t i = 0; i < captions.size(); ++i) {
        QAction *a = menu->addAction(Q(captions[i]));
        if (list.Items().empty())
            continue;
        a->setData(Q(list.Items()[i]));
        a->setProperty("Project", projects);
        connect(a, &QAction::triggered, this, Guard([this, a, projects] {
            if (projects)
                OpenMRUProject(a);
            else
                OpenMRUFile(a);
        }));
    }
}

void TMANForm::FillReopenMenu(QMenu *menu)
{
    menu->clear();
    FillRecentMenu(menu, true);
    menu->addSeparator();
    FillRecentMenu(menu, false);
}

namespace {
// The path of a recent-list item (from its data); a path that cannot be
// read is taken out of the list with a warning and gives "".
std::string RecentPath(QAction *item, TRecentList &list, const char *what)
{
    if (!item)
        return {};
    const std::string path = item->data().toString().toStdString();
    if (path.empty() || !IsRegularFile(path)) {
        list.Remove(path);
        Prompt().Message(PromptKind::Warning, "", std::string(what) + path + " does not exists!", BtnOk);
        return {};
    }
    return path;
}
} // namespace

void TMANForm::OpenMRUFile(QAction *item)
{
    const std::string path = RecentPath(item, MRUFiles, "The File ");
    if (path.empty())
        return;
    OpenFileName = path;
    OpenSubForm(TagSource);
}

void TMANForm::OpenMRUProject(QAction *item)
{
    if (!TargetIdle())
        return;
    const std::string path = RecentPath(item, MRUProjects, "The Project ");
    if (path.empty())
        return;
    OpenSubForm(TagProject);
    OpenProject(path);
}

// ---------------------------------------------------------------------------
// Captions and language

void TMANForm::UpdateCaptions()
{
    const TChipModel *chip = ChipModelOf(Project.ProjectSettings.ChipIndex);
    const std::string chipName = chip ? ChipName(Project.ProjectSettings.ChipIndex) : std::string();
    // "Untitled" is the project's name inside the program (its desktop file
    // is Untitled.DSK); the title says it in the window's language.
    // A closed project is named no more.
    const std::string p = Project.ProjectClosed                  ? std::string()
                          : Project.ProjectFileName == "Untitled" ? " [" + Text(MsgUntitledProject) + "]"
                                                                  : " [" + Project.ProjectDir + Project.ProjectFileName + "]";
    const std::string title = Debug.Simulator() ? Text(MsgPodModelPrefix) + ": " + Text(MsgSoftwareSimulator) + " (" + chipName + ")" + p
                                                : Text(MsgPodModelPrefix) + "Pyxis (" + chipName + ") " + p;
    setWindowTitle(Q(title));
    for (auto &[menu, n] : menus_)
        menu->setTitle(Q(Text(n)));
    for (auto &[action, n] : actions_) {
        const std::string t = Text(n);
        if (action->parent() && qobject_cast<QToolBar *>(action->parent()))
            action->setToolTip(Q(t));
        else
            action->setText(Q(t));
        action->setToolTip(Q(t));
    }
    for (QToolBar *b : toolBars_)
        if (const int n = b->property("Caption").toInt())
            b->setWindowTitle(Q(Text(uint16_t(n))));
    for (const auto &d : ViewDefs) {
        const char *space = MemorySpace(d.tag);
        Views[size_t(d.tag)]->setWindowTitle(space ? QString(space) : Q(Text(ViewCaption(d.tag))));
        if (auto *label = qobject_cast<QLabel *>(Views[size_t(d.tag)]->widget()))
            label->setText(Views[size_t(d.tag)]->windowTitle());
    }
    if (registerTree_)
        registerTree_->setObjectName("REGTree");
    if (Analyser)
        Analyser->Captions();
}

void TMANForm::ApplyLanguage()
{
    // The pod connect's own texts (its progress, the information box), the
    // target's warnings and the transfers' progress follow a language
    // switch too.
    Debug.Session().SetChinese(Chinese());
    UpdateCaptions();
    if (ViewSet)
        ViewSet->SetCaptions();
    if (Code)
        Code->SetCaptions();
    RefreshProjectTree();
    if (MessageForm)
        MessageForm->RefreshMessageTree();
}

void TMANForm::SetLanguage(bool chinese)
{
    common_.DesktopSettings.Chinese = chinese ? 1 : 0;
    UseQtTranslations(chinese);
    ApplyLanguage();
}

// ---------------------------------------------------------------------------
// Closing

bool TMANForm::FormCloseQuery(std::vector<TSRCForm *> *givenUp)
{
    if (Debug.Control() && !Debug.Control()->IsIdle()) {
        // A request whose pod has gone ends by itself: with the link down
        // its commands return at once. Exit waits for that end instead of
        // refusing for a run that is over.
        if (!Debug.Simulator() && Debug.Session().LinkDown())
            Debug.Control()->WaitForIdle(std::chrono::seconds(5));
        if (!Debug.Control()->IsIdle()) {
            Prompt().Message(PromptKind::Information, "", Text(MsgCannotExitWhileRunning), BtnOk);
            // The run may have ended while the box was up (the pod went):
            // then the Exit goes on.
            if (!Debug.Control()->IsIdle())
                return false;
        }
    }
    // A changed project is saved here, where a save that fails can still
    // keep the program open (a project never saved is asked about, as an
    // untitled window is); then the windows' edits.
    if (ProjectF && !ProjectF->SaveQuery(Project.ProjectFileName == "Untitled"))
        return false;
    return CloseSourcesQuery(givenUp);
}

bool TMANForm::CloseSourcesQuery(std::vector<TSRCForm *> *givenUp)
{
    std::vector<TSRCForm *> answeredNo;
    const auto children = MDIHost->subWindowList();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        TSRCForm *s = TMainCodeViews::SourceOf(*it);
        if (!s || !s->Modified())
            continue;
        const PromptButton b = Prompt().Message(PromptKind::Confirmation, "",
                                                FillMessageText(Text(MsgHasChanged), s->FileName()), BtnYes | BtnNo | BtnCancel);
        if (b == BtnYes) {
            // The File menu's save (an untitled window gets a name, a file
            // changed outside is asked about); a window left unsaved keeps
            // every window open.
            SaveSource(int(children.indexOf(*it)));
            if (s->Modified()) {
                for (TSRCForm *w : answeredNo)
                    w->SetModified(true);
                return false;
            }
        } else if (b == BtnNo) {
            if (!givenUp)
                s->SetModified(false);
            answeredNo.push_back(s);
        } else {
            for (TSRCForm *w : answeredNo)
                w->SetModified(true);
            return false;
        }
    }
    if (givenUp) {
        *givenUp = std::move(answeredNo);
        return true;
    }
    // The edits given up: their records go back to the saved texts' lines
    // (the desktop file keeps those).
    for (TSRCForm *w : answeredNo)
        w->DiscardMarks();
    if (!answeredNo.empty())
        RefreshBreakAddresses();
    return true;
}

void TMANForm::FormClose(bool desktopWritten)
{
    if (Debug.Control())
        Debug.Session().ClearRunRequest();
    checkComTimer_->stop();
    timer1_->stop();
    // The close query saved a changed project (its options, the editor
    // options); its desktop file goes with it.
    RememberProjectPath();
    if (!desktopWritten)
        ProjectDesktopWrite();
    SaveIDE();
    EndRecovery();
    closing_ = true;
    // The analyser or generator window goes with the main window.
    HideAnalyser();
}

struct TMANForm::TGivenUpEdits {
    std::vector<std::pair<QPointer<TSRCForm>, std::optional<TFileMarks>>> Windows;
    std::vector<TBreakRec> BreakList;
    std::vector<TBookRec> BookList;
};

std::shared_ptr<TMANForm::TGivenUpEdits> TMANForm::GiveUpEdits(const std::vector<TSRCForm *> &windows)
{
    auto edits = std::make_shared<TGivenUpEdits>();
    edits->BreakList = Lists().BreakList;
    edits->BookList = Lists().BookList;
    for (TSRCForm *w : windows) {
        edits->Windows.emplace_back(w, w->SavedMarks());
        w->SetModified(false);
        w->DiscardMarks();
    }
    if (!windows.empty())
        RefreshBreakAddresses();
    return edits;
}

void TMANForm::PutBackEdits(const TGivenUpEdits &edits)
{
    if (edits.Windows.empty())
        return;
    Lists().BreakList = edits.BreakList;
    Lists().BookList = edits.BookList;
    for (const auto &[w, marks] : edits.Windows)
        if (w) {
            w->PutBackSavedMarks(marks);
            w->SetModified(true);
        }
    RefreshBreakAddresses();
    // Their copies, which the close may have let go, at once.
    SyncRecoveryCopies();
}

void TMANForm::closeEvent(QCloseEvent *event)
{
    // While its questions are open, a signal that cannot keep everything
    // leaves them to the user; a close the user stops answers that signal.
    closeAsking_ = true;
    const bool closed = CloseWithQuestions(event);
    closeAsking_ = false;
    if (!closed)
        signalAsking_ = false;
}

bool TMANForm::CloseWithQuestions(QCloseEvent *event)
{
    std::vector<TSRCForm *> givenUp;
    if (!FormCloseQuery(&givenUp)) {
        event->ignore();
        return false;
    }
    const std::shared_ptr<TGivenUpEdits> edits = GiveUpEdits(givenUp);
    // The breakpoints, bookmarks and window list go to the desktop file
    // here, where a file that cannot be written (a full disk) can still
    // keep the program open: then every edit answered No is back, Modified
    // and kept by its recovery copy, as before the Exit.
    RememberProjectPath();
    std::string failure;
    if (!ProjectDesktopWrite(&failure) &&
        Prompt().Message(PromptKind::Warning, "", FillMessageText(Text(MsgDesktopNotWritten), failure), BtnYes | BtnNo) != BtnYes) {
        PutBackEdits(*edits);
        event->ignore();
        return false;
    }
    FormClose(true);
    event->accept();
    return true;
}

} // namespace orlo
