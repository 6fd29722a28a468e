#pragma once
// The IDE's main window TMANForm: the MDI host with the source windows, the
// dockable views by window tag, menus, tool bars and the status bar, the
// message hook that applies RefreshState, and the main window's side of the
// run control and of the emulator connect.
//
// Seams for the other windows:
// - A dockable view (tags 1-13) is a QDockWidget made at start-up with a
//   stand-in content; its owner replaces the content with SetViewWidget(tag,
//   widget) and registers how it is refreshed after a stop with
//   SetViewRefresh(tag, fn). The refresh after a stop and RefreshAllViews
//   (ide/IdeRun.h, through the window's RefreshViewGroup) call the
//   refreshers of the visible views in the fixed order.
// - MDI children carry their tag in the "Tag" property; OpenSubForm(16)
//   opens the disassembly window and OpenSubForm(17) the source window of
//   OpenFileName, both through the code views (Code, ide/forms/MainSource.h),
//   which also own the breakpoint and bookmark records and the watch window.
#include "ide/CommonState.h"
#include "common/Messages.h"
#include "common/Platform.h"
#include "debuginfo/DebugInfo.h"
#include "ide/IdeCore.h"
#include "ide/IdeDebug.h"
#include "ide/IdeBuild.h"
#include "ide/IdeFiles.h"
#include "ide/IdeRun.h"
#include "ide/MessageList.h"
#include "link/target/EmulatorConnect.h"
#include "toolchain/asm/Assembler.h"
#include "toolchain/hex/ObjectFiles.h"
#include "toolchain/project/Project.h"

#include <QByteArray>
#include <QMainWindow>
#include <QPointer>

#include <array>
#include <atomic>
#include <bitset>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QDockWidget;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QAction;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeWidget;

namespace orlo {

class TGauge;
struct TRecoveryCopy;
class TDockFramework;
class TKeyDispatch;
class TMainDock;
class TMdiTabs;
class TIdeViews;
class TProjectDesktop;
class TMessageF;
class TSRCForm;
class TMainCodeViews;
class TBreakLists;
class TProjectF;
class TFindF;
class TFindReplaceF;
class TLASetF;
class TIdeAnalyser;
class TMainAnalyserWindow;
class TInitForm;
class TCopyright;
class IProgressWindow;
class TDisAsm;
struct TDisAsmSettings;
struct TProjectWindowHooks;

// The clipboard holds text (the Paste items and button).
bool ClipboardHasText();

struct TMDIChildInfo {
    QMdiSubWindow *Handle = nullptr;
    // The file as it was loaded, last saved or reloaded: a save over
    // another version asks first.
    TFileStamp FileAge;
    std::string FileName;
    // The version last offered for reload (and refused): not offered again.
    TFileStamp OfferedAge;
};

struct TIdeOptions {
    bool LinkLog = false;
    // From the command line: a project to open in place of the last one,
    // and the mode to start in (-1: as the layout file says).
    std::string ProjectPath;
    int Simulator = -1;
    // The language to start in (ORLO_LANG; -1: as the layout file says),
    // set before the connect's information box is shown.
    int Chinese = -1;
    // Tests: no layout file is read or written.
    bool NoLayoutFile = false;
    // Where the recovery copies of changed windows are kept and looked for
    // at start (empty: none are kept).
    std::filesystem::path RecoveryFolder;
    // The program's own start: a recovery folder that is missing (no
    // per-user folder) or cannot be used is said at start, on screen.
    bool RecoveryRequired = false;
    // --demo: the demo opened for the first time (without its desktop file
    // yet) shows its project window and its source.
    bool Demo = false;
    // Why --demo DIR could not open the demo (the program then ends).
    std::string DemoRefused;
    // The pod link's timing (the program's, from the environment).
    TLinkTiming LinkTiming;
};

// The Edit menu's commands on the active source window's editor.
enum class TEditCommand { Undo, Redo, Cut, Copy, Paste, SelectAll };
// The Window menu's arrangements of the source windows.
enum class TArrange { Cascade, TileVertical, TileHorizontal, ArrangeIcons, MinimizeAll };

class TMANForm : public QMainWindow, public IRunHost, public IEmulatorHooks {
    Q_OBJECT
public:
    TMANForm(TCommonState &common, TIdePaths paths, TIdeOptions options = {});
    ~TMANForm() override;

    // ---- program block, after the forms exist ----
    void StartUp();

    // ---- window tags ----
    void OpenSubForm(int Tag);
    QDockWidget *ViewIfVisible(int Tag) const;
    // A view just shown gets the width its content asks for.
    void FitViewWidth(QDockWidget *f);
    QDockWidget *View(int Tag) const { return Tag >= 1 && Tag <= ViewTagCount ? Views[size_t(Tag)] : nullptr; }
    void SetViewWidget(int Tag, QWidget *widget);
    // The docking of the views (caption strips, hosts, drops).
    TDockFramework &Docks() { return *Docks_; }
    void SetViewRefresh(int Tag, std::function<void()> refresh);
    std::string OpenFileName;
    bool ChildMaximized = false;
    std::bitset<256> NonameNumbers;
    std::vector<TMDIChildInfo> ChildInfos;
    // Offers the source windows whose files changed on disk for reload (on
    // application activation); each change is asked about once.
    void CheckFileChanges();
    // What a save over a window's own file may do when the file on disk is
    // no longer the one of ChildInfos: the user's answer to the question
    // whether to reload it, write over it or save under another name.
    enum class TOutsideChange { Unchanged, Overwrite, Reloaded, SaveAs, Cancelled };
    TOutsideChange AskOutsideChange(QMdiSubWindow *window);
    // Loads a source window's file again keeping its caret; replaceable by
    // the source window's owner. Returns false when it could not.
    std::function<bool(QMdiSubWindow *)> ReloadSource;
    // Reloads the window's file name; when it cannot, says why in a box and
    // the window keeps its text.
    bool ReloadOrTell(QMdiSubWindow *window, const std::string &name);

    // ---- window mechanics: dock panels and tool bars (MainDock), the source
    // tabs and maximised children (MdiTabs), the key table (KeyDispatch),
    // printing (SourcePrint) ----
    std::unique_ptr<TMainDock> MainDock;
    std::unique_ptr<TMdiTabs> MdiTabs;
    std::unique_ptr<TKeyDispatch> Keys;
    void CreateWindowMechanics();
    void DestroyWindowMechanics();
    // The key table; true when a command ran (the key stays in place).
    bool FormKeyDown(int Key, Qt::KeyboardModifiers Shift);
    void Print1Click();

    // ---- refresh and message hook (the logic: Run, ide/IdeRun.h) ----
    // The refresh of the hook's wake-up: applies a pending RefreshState once
    // (not the reconnect), under RunLock then LinkLock. Shows no box; never
    // re-entered.
    void applyPendingRefresh();
    void RefreshAllViews();
    // Posts the queued wake-up that makes the hook apply RefreshState (the
    // worker's way; also after the commands that set it here).
    void PostWake();
    int RefreshCount() const { return Run->RefreshCount(); }
    static int OffThreadWidgetCalls();

    // ---- commands ----
    void MakeBtnClick();
    // Build all and Load OMF: the project's modules through the outside
    // tools (or the built-in assembler), the debug information of the linked
    // program, the download and the HEX/BIN outputs.
    void Buildall1Click();
    void OMFClick();
    // The project options dialog and what its OK changes; true when a
    // change was applied (the target was connected again and reset).
    bool ProjectOptionsClick();
    void RunBtnClick();
    void TraceBtnClick();
    void StepBtnClick();
    void RuntoCursor1Click();
    void PauseBtnClick();
    void ResetBtnClick();
    void ToggleBreakpoint();
    void RunBrkBtnClick();
    void SetPC1Click();
    void GotoPC1Click();
    // The options command of the Emulator and Project menus, the project
    // window and the setup bar's connect button: the options dialog, then
    // the captions, register names and views again; true when a change was
    // applied.
    bool ProjectOptionClick();
    // File > Disassemble: the disassemble-to-file dialog and the export.
    void DisassembleClick();
    // Tests answer the disassemble dialog here (true: OK); empty: modal.
    std::function<bool(TDisAsm &)> DisassembleExec;
    void ClearAllBreakpoints();
    void OpenSource(const std::string &FileName, int32_t Line, int32_t Column, int Mark);
    void GotoPC(uint16_t pc, int mark);
    TSRCForm *ActiveSource() const;
    // File > "Load object as..." and "Save object as...": the code image
    // from or to a binary or Intel HEX file through the object-file dialog.
    // A load resets the target and downloads the range (never during a run).
    void LoadOBJas1Click();
    void SaveOBJas1Click();
    // The object files of the current session's images; the range of the
    // last build or load (CodeLow, CodeHigh) lives here.
    TObjectFiles &ObjectFiles();
    // While the options dialog is open the pod link is latched as failed:
    // the keep-alive, the analyser's poll and the auto-step timer send
    // nothing (the dialog's pod check owns the link on its thread).
    bool OptionsDialogOpen() const { return optionsOpen_; }
    // No run is in progress (the run worker owns the target otherwise).
    bool TargetIdle();
    TSRCForm *FindSource(const std::string &fileName) const;
    // The source and disassembly windows, the records, the watch window.
    std::unique_ptr<TMainCodeViews> Code;
    TBreakLists &Lists();
    // Start-up keeps the messages the layout file left.
    bool OpenProject(const std::string &path, bool clearMessages = true);
    // Before the source windows close (another project, the program's
    // end): each modified window asks "save changes?" (Yes saves as the File
    // menu's Save does, with its questions). False, every answer undone,
    // when the user cancels or a window could not be saved: nothing closes.
    // givenUp, when given, gets the windows answered No, left Modified with
    // their records: the caller gives their edits up once the close holds
    // (GiveUpEdits).
    bool CloseSourcesQuery(std::vector<TSRCForm *> *givenUp = nullptr);
    // keepProgram: a connect again with the same options, which keeps the
    // loaded program and its debug information (downloaded again into the
    // chip, which may have lost it with the pod).
    void ConnectEmulator(bool atStart, bool keepProgram = false);
    void SetLanguage(bool chinese);
    // Help > the manual (a PDF of the installation).
    void OrloIDEHelpClick();

    // ---- navigation history and recent lists ----
    void btnBackClick();
    void btnForwardClick();
    void GotoTrace(int slot);
    void MRUFileAdd(const std::string &path) { MRUFiles.Add(path); }
    void MRUProjectAdd(const std::string &path) { MRUProjects.Add(path); }
    void OpenMRUFile(QAction *item);
    void OpenMRUProject(QAction *item);
    void FillReopenMenu(QMenu *menu);
    void FillRecentMenu(QMenu *menu, bool projects);
    void FillTraceMenu(QMenu *menu, bool back);

    // ---- status and captions ----
    void UpdateMainStatus();
    void UpdateCaptions();
    void ApplyLanguage() override;
    QString StatusPanel(int i) const;
    // Status panel i keeps room for its longest text, frame included: the
    // pattern with every "#" made each of digits in turn.
    void KeepStatusRoom(int i, const QString &pattern, const QString &digits = QStringLiteral("#"));

    // ---- files ----
    void LoadIDE();
    void SaveIDE();
    // The trace list's frames (TraceSnapshotDue asks the hook to refill it).
    TTraceSnapshot Trace;

    // ---- the project's desktop file (MainDesktop.cpp) ----
    // The settings record's defaults (DesktopDefaults with All), with the
    // analyser and generator stopped and their capture emptied.
    void DesktopDefaultsAll(const std::string &projectPath);
    // The source windows close, and the project's desktop file (when there
    // is one) brings its breakpoints, bookmarks and windows back.
    void ProjectDesktopRead(const std::string &projectPath);
    // False (and the failure in the message window and in failure) when the
    // file could not be written.
    bool ProjectDesktopWrite(std::string *failure = nullptr);
    // The modules and include files of the project at projectPath that lie
    // outside its folder (a link there leads out, links followed), into
    // OutsideProjectFiles; then asked about once as the project opens,
    // naming where each lies. Declined, their windows open read-only
    // (OutsideReadOnlyNote).
    void FindOutsideProjectFiles(const std::string &projectPath);
    void AskAboutOutsideProjectFiles();
    // The note a window on file takes when it is one of those the user
    // declined: why it is read-only. Empty for every other file.
    std::string OutsideReadOnlyNote(const std::string &file) const;
    // Those files (their paths as the project window opens them), each with
    // where it lies, and whether the user declined to edit them there.
    std::vector<std::pair<std::string, std::string>> OutsideProjectFiles;
    bool OutsideProjectFilesReadOnly = false;
    // Close project's work once its questions are answered: the desktop
    // file, then the project and its windows close.
    void CloseProjectWithDesktop();
    // The desktop settings name the open project's file (a Save project as
    // in a question before a close may have renamed it).
    void RememberProjectPath();

    // ---- IRunHost ----
    bool Chinese() const override { return common_.DesktopSettings.Chinese != 0; }
    void UpdateButtons() override;
    void Make() override;
    void ComBtnClick() override;
    void TraceListAdd() override;
    void SetTimer1Enabled(bool Enabled) override;
    bool DasmActive() const override;
    bool SourceWindowActive() const override { return ActiveSource() != nullptr; }
    bool ProjectHasModules() const override { return !Project.Modules.empty(); }
    int32_t CaretLine() const override;
    int32_t GetPC(int32_t Line, bool Exact) override;
    int32_t DasmLineToAddr(int32_t Line) override;
    bool KeepingActiveWindow(const std::function<bool()> &check) override;
    void ResetDasmWindow() override;
    void Refresh(uint8_t State) override;
    void ReportCoveredRun(const std::string &Text) override;
    bool LineOfAddress(uint16_t Address, std::string &File, int32_t &Line) const override;

    // ---- IEmulatorHooks ----
    void RebuildSfrList() override;
    void ClearSessionState() override;
    void ResetSimulator() override;
    void ClearDebugInfoLoaded() override;
    void ConnectCommand() override { ComBtnClick(); }
    void SetupLAKind() override;
    void ShowLAKindImage(int imageIndex) override;
    void HideAnalyser() override;
    // The pod's progress window and the analyser's part in a run (MainPod.cpp).
    void CreatePodHooks();
    void ResetExtraFunction() override;
    void ReinitialiseExtraFunction() override;
    void ShowAbout(const std::string &caption, const std::string &firstLabel, const std::string &secondLabel) override;
    void SetRefreshState(uint8_t state) override { Debug.Session().RequestRefresh(state); }

    // ---- state ----
    TCommonState &Common() { return common_; }
    TIdePaths Paths;
    TMessageList Messages;
    TProject Project;
    TAssembler Assembler;
    TDebugInfo DebugInfo;
    TIdeDebug Debug;
    std::recursive_mutex RunLock;
    TTraceList TraceList;
    TRecentList MRUFiles{10}, MRUProjects{5};
    std::array<QDockWidget *, 21> Views{};
    std::unique_ptr<TDockFramework> Docks_;
    QMdiArea *MDIHost = nullptr;
    TMessageF *MessageForm = nullptr;
    // The register, memory, peripheral and trace views.
    std::unique_ptr<TIdeViews> ViewSet;
    TGauge *Gauge = nullptr;
    std::array<QLabel *, 8> Panels{};
    QAction *ActionOf(const char *name) const;
    QToolButton *btnBack = nullptr, *btnforward = nullptr;
    QMenu *ReOpenMenu = nullptr;

    // ---- project window and project commands (MainProject.cpp) ----
    TProjectF *ProjectF = nullptr;
    void OpenPRJBtnClick();
    void SaveProjectAS1Click();
    void Saveprojectas2Click();
    void Newproject1Click();
    void Closeproject2();
    void Copyproject1Click();
    // Another project took over the target: it starts from its reset and
    // every view shows it so (refresh: the request that shows it).
    void ResetTargetForProject(uint8_t refresh);

    // ---- file, edit and search commands (MainFileCommands.cpp) ----
    std::string NewFileName;
    uint8_t SearchOptions = 0;
    QMdiSubWindow *SearchReturnForm = nullptr;
    TFindF *FindF = nullptr;               // find in files
    TFindReplaceF *FindDialog = nullptr;    // find
    TFindReplaceF *ReplaceDialog = nullptr; // replace
    void OpenFile1Click();
    void New1Click();
    void SaveFile1Click();
    void SaveFileas1Click();
    // False when a modified source window was left unsaved (cancelled,
    // refused or failed); unsaved, when given, gets their files and why
    // (the write's error; empty when the user chose).
    bool SaveAllFileClick(std::vector<std::pair<std::string, std::string>> *unsaved = nullptr);
    void SaveSource(int index);
    // True when file is read-only, or its folder is, and the user chose to
    // save under another name.
    bool OfferSaveAsForReadOnly(const std::string &file);
    // True when w could not read its file (it is never written over it),
    // the user was told why, and chose to save under another name.
    bool OfferSaveAsForUnread(TSRCForm *w);
    // Whether file cannot be written where it is (read-only, or in a folder
    // that is).
    static bool CannotBeWritten(const std::string &file);
    void SaveSourceAs(int index);
    void UpdateChildAge(QMdiSubWindow *window, const std::string &fileName);
    void EditCommand(TEditCommand command);
    void Find1Click();
    void Replace1Click();
    void FindNext1Click();
    void FindText(bool fromReplace);
    void ReplaceText();
    void GotoLine1Click();
    void GotoAddress1Click();
    void FindTF1Click();

    // ---- window arrangement, register symbols, Help (MainWindowCommands.cpp) ----
    // Window > CPU: the SFR and REG views and the disassembly window at the PC.
    void CPU1Click();
    void ArrangeChildren(TArrange how);
    void EditRegClick();
    void mUpdateClick();
    void InstallKeilDriverClick();

    // ---- program kind and analyser (MainAnalyser.cpp) ----
    std::unique_ptr<TIdeAnalyser> Analyser;
    // The analyser window and what the commands need of the main window;
    // gone before the analyser, whose program the window shows.
    std::unique_ptr<TMainAnalyserWindow> AnalyserWindow;
    // The pod's image-update progress window, given to the pod link.
    TInitForm *InitForm = nullptr;
    // The start-up information box after a connect: the mode, the model and,
    // with the pod, its serial number in the caption.
    TCopyright *Copyright = nullptr;
    std::unique_ptr<IProgressWindow> InitProgress;

    // ---- recovery copies (MainRecovery.cpp) ----
    // SIGTERM, SIGHUP and SIGINT end the program within seconds whatever
    // is open, asking nothing: a run stops as Pause stops it, the copies of
    // every changed window and of the project and the desktop file are
    // written first. A change no copy could keep is kept beside its file
    // (".orlo-new"); where even that fails (or the desktop file cannot be
    // written) the program does not end but asks as File > Exit does. The
    // desktop session's end is the close request, where the user may still
    // answer.
    void CatchEndOfSession();
    // Writes the copies of the windows and the project changed since the
    // last write; removes those whose window was saved or closed.
    void SyncRecoveryCopies();
    // Offers the copies that programs which ended without saving left.
    void OfferRecoveryCopies();
    // This program's folder of copies (empty: none kept).
    std::filesystem::path RecoveryFolder() const;
    // A change that no saved file holds: a changed window's text or the
    // changed project's image, with the key of its recovery copy.
    struct TChangedWork {
        std::string Key, Kind, Path, Bytes;
    };

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    // The close's questions and work; whether the window closes.
    bool CloseWithQuestions(QCloseEvent *event);
    void showEvent(QShowEvent *event) override;

private:
    // The docked views' sizes that the layout file gave, set once more when
    // the window is first shown: a window manager that shows the window at
    // another size than it had when the docks were restored scales them.
    void ApplySavedDockSizes();
    struct TSavedDockSize {
        QDockWidget *Dock;
        int Width, Height;
    };
    std::vector<TSavedDockSize> savedDockSizes_;
    void CreateProjectWindow(QDockWidget *dock);
    TProjectWindowHooks ProjectWindowHooks();
    // What the menus' items depend on as a menu opens, and the drop-downs
    // of the tool bars' buttons of each owner; the menus come from one
    // table (MainForm.cpp), the tool bars from another (MainToolBars.cpp).
    void ProjectMenuStates(QMenu *file);
    void FileMenuStates(QMenu *file);
    void CreateEditCommands();
    void CreateAnalyserCommands();
    void CreateWindowCommands(QMenu *view);
    void CreateToolBars();
    // A checked item for each memory space's dump, named prefix + space.
    void AddDumpItems(QMenu *menu, const char *prefix);
    // The menu commands and buttons that are off while the target runs.
    std::vector<QAction *> offWhileRunning_;
    // The disassembler's settings (MainDebug.cpp).
    void CreateDebugCommands();
    std::unique_ptr<TDisAsmSettings> disasmSettings_;
    TProjectHooks MakeProjectHooks();
    void RefreshBreakAddresses();
    // The tracer's frames and view emptied (a project closed or opened).
    void ClearTracer();
    void CreateViews();
    void CreateMenus();
    void CreateStatusBar();
    QDockWidget *MakeView(int tag, const char *name, Qt::DockWidgetArea area);
    QMdiSubWindow *FindChild(int tag, const std::string &caption) const;
    void ShowPosition(const TTracePosition &p);
    void RefreshRegisterView();
    void RefreshProjectTree();
    bool FormCloseQuery(std::vector<TSRCForm *> *givenUp = nullptr);
    // The edits answered No to at a close: the windows' Modified marks go
    // and their records return to the saved texts' lines. PutBackEdits
    // undoes it when the close is cancelled after all.
    struct TGivenUpEdits;
    std::shared_ptr<TGivenUpEdits> GiveUpEdits(const std::vector<TSRCForm *> &windows);
    void PutBackEdits(const TGivenUpEdits &edits);
    // desktopWritten: the close query wrote the desktop file already.
    void FormClose(bool desktopWritten = false);
    std::string Text(uint16_t n) const { return GetMessageText(n, Chinese()); }

    TCommonState &common_;
    TIdeOptions options_;
    std::array<std::function<void()>, 21> viewRefresh_{};
    QTimer *checkComTimer_ = nullptr, *timer1_ = nullptr;
    std::vector<std::pair<QMenu *, uint16_t>> menus_;
    std::vector<std::pair<QAction *, uint16_t>> actions_;
    std::vector<QToolBar *> toolBars_;
    QTreeWidget *registerTree_ = nullptr;
    // A connect (or the options dialog's monitor download) has the pod: its
    // update lets paint events through, and meanwhile neither the refresh
    // nor the keep-alive, the auto run or the analyser polls may send the
    // pod anything. What they wanted waits for the connect's end.
    int podBusy_ = 0;
    struct TPodBusy {
        TMANForm &form;
        explicit TPodBusy(TMANForm &f) : form(f) { ++form.podBusy_; }
        ~TPodBusy();
    };
    // Wake-ups posted so far: PostWake counts its event in (release) once it
    // is made, and the hook reads the count (acquire) before it looks at an
    // event of the window, so that a wake-up made on the worker's thread is
    // seen whole on this one; Qt's own queue hands it over as well, but
    // through locks that ThreadSanitizer does not see.
    std::atomic<uint32_t> wakeUps_{0};
    bool closing_ = false;
    struct TRecoveryState;
    std::shared_ptr<TRecoveryState> recovery_;
    void StartRecovery();
    void EndRecovery();
    // The signal's work (CatchEndOfSession): true when every change is
    // kept (a recovery copy, else beside its file) and the desktop file is
    // written; otherwise the window's close is asked for, with its
    // questions, and false.
    bool TerminationSignal(int sig);
    std::vector<TChangedWork> ChangedWork();
    // Whether this program's recovery copy holds the change as it is.
    bool CopyHolds(const TChangedWork &work) const;
    // A signal's close is asked for, or the close's questions are open.
    bool signalAsking_ = false;
    bool closeAsking_ = false;
    // why: the file to blame and the reason. ownWindow: the copy goes into
    // an untitled window of its own.
    bool RestoreRecoveryCopy(const TRecoveryCopy &copy, std::string &why, bool ownWindow = false);
    // New project closed the open project (the first module was chosen).
    bool closedForNewProject_ = false;
    bool optionsOpen_ = false;
    // The options command runs (its dialog and the connect after it).
    bool optionsCommand_ = false;
    std::unique_ptr<TObjectFiles> objectFiles_;
    const TMemoryImages *objectImages_ = nullptr;
    // The steps of ProjectOptionsClick (MainBuild.cpp). The dialog, with the
    // auto run held and the pod link latched meanwhile: true on OK;
    // simulator gets the mode chosen, podChecked whether its pod check wrote
    // the monitor into the pod.
    bool RunOptionsDialog(bool &simulator, bool &podChecked);
    // On the pod: it went (or was changed for another) while the dialog was
    // open, as one exchange tells.
    bool PodGoneDuringOptions();
    // The session of the mode chosen, connected again and reset, and a
    // failed connect told in a box; keepProgram: the same options, the
    // program loaded and its debug information stay.
    void ConnectAfterOptions(bool simulator, bool keepProgram);
    // The build commands without a window (ide/IdeBuild.h) and what they
    // need of this one (MainBuild.cpp).
    friend class TMainBuildWindow;
    friend class TMainAnalyserWindow;
    std::unique_ptr<IBuildWindow> buildWindow_;
    std::unique_ptr<TIdeBuild> build_;
    void CreateBuild();
    bool checkingFiles_ = false;
    // The project's desktop file without a window (ide/ProjectDesktop.h).
    std::unique_ptr<TProjectDesktop> desktop_;
    friend class TMainCodeViews;
    // The run commands and the refresh without a window (ide/IdeRun.h) and
    // what they need of this one (MainRun.cpp).
    friend class TMainRunWindow;
    std::unique_ptr<IRunWindow> runWindow_;
    void CreateRun();

public:
    // After their window: they go before it.
    std::unique_ptr<TIdeRun> Run;
};

} // namespace orlo
