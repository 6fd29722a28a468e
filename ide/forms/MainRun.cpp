// The main window's Run menu commands, handed to the code views and the run
// control, and what follows a run: the wake-up the worker posts after it has
// published a stop, the refresh it asks for, and the views, buttons and
// status bar brought up to date, all on the user-interface thread.
#include "common/MessageNumbers.h"
#include "mcs51/Sfr.h"
#include "ide/forms/MainForm.h"
#include "ide/forms/MainFormParts.h"
#include "common/Helpers.h"
#include "common/forms/Gauge.h"
#include "common/forms/GuiThread.h"
#include "ide/forms/IdeViews.h"
#include "ide/forms/MainSource.h"
#include "sim51/Sim8051.h"
#include "toolchain/forms/ProjectWindow.h"
#include "views/forms/TracerForm.h"
#include "common/forms/QtText.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QStatusBar>
#include <QThread>
#include <QTreeWidget>

#include <algorithm>
#include <iostream>

namespace orlo {

namespace {

// The queued wake-up the worker posts after it has published a stop.
const QEvent::Type WakeEvent = QEvent::Type(QEvent::User + 17);

} // namespace

// Every widget method of the refresh path runs on the user-interface thread;
// the count covers the prompts and the pod's progress window as well.
void AssertGuiThread(const char *where) { CheckGuiThread(where); }

int TMANForm::OffThreadWidgetCalls() { return OffGuiThreadCalls(); }

// ---------------------------------------------------------------------------
// Run commands

void TMANForm::RunBtnClick() { Code->Views().RunBtnClick(); }
void TMANForm::TraceBtnClick() { Code->Views().TraceBtnClick(); }
void TMANForm::StepBtnClick() { Code->Views().StepBtnClick(); }
void TMANForm::RuntoCursor1Click() { Code->Views().RuntoCursor1Click(); }
void TMANForm::PauseBtnClick()
{
    Debug.Control()->PauseBtnClick();
    // Between automatic steps nothing runs: no stop refreshes the buttons.
    UpdateButtons();
}
void TMANForm::ResetBtnClick()
{
    // The user's reset is a stop of its own: the registers show (a build's
    // reset leaves its result standing).
    if (!build_->Building())
        statusBar()->clearMessage();
    Debug.Control()->ResetBtnClick();
    ClearTracer();
    PostWake();
}

void TMANForm::ToggleBreakpoint()
{
    if (!Debug.Control() || !Debug.Control()->IsIdle())
        return;
    Code->Views().AddBreakpoint1Click();
}

void TMANForm::RefreshBreakAddresses() { Code->CalcBreakPointer(); }

void TMANForm::SetTimer1Enabled(bool Enabled)
{
    if (Enabled)
        timer1_->start();
    else
        timer1_->stop();
}

// ---------------------------------------------------------------------------
// Refresh and the message hook

bool TMANForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == this) {
        wakeUps_.load(std::memory_order_acquire);
        if (event->type() == WakeEvent) {
            hookWakePosted_ = false;
            applyPendingRefresh();
            runDueReports();
            return true;
        }
    }
    if (event->type() == QEvent::ApplicationActivate && watched == qApp)
        CheckFileChanges();
    // The event loop level from which a modal box or dialog was opened: its
    // own loop runs above it until its exec returns, also for the events
    // that follow its close.
    // A window counts until it is hidden (or gone) and an event comes at
    // the level it was opened from: its show sends events at that level
    // before it is the active modal window, and its exec delivers some after
    // it is hidden.
    const int level = QThread::currentThread()->loopLevel();
    if (event->type() == QEvent::Show && watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow() &&
        static_cast<QWidget *>(watched)->isModal()) {
        modalsOpen_.push_back({static_cast<QWidget *>(watched), level});
    } else if (!modalsOpen_.empty()) {
        std::erase_if(modalsOpen_, [level](const TModalOpen &m) {
            return !m.window || (!m.window->isVisible() && level <= m.level);
        });
    }
    // Esc in the main window or its views ends an automatic trace or step
    // (a box or dialog keeps its own Esc).
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape &&
        Debug.State().AutoRunOn && !QApplication::activeModalWidget() && watched->isWidgetType() &&
        !qobject_cast<QDialog *>(static_cast<QWidget *>(watched)->window())) {
        for (QWidget *w = static_cast<QWidget *>(watched); w; w = w->parentWidget())
            if (w == this) {
                StopAutoRun();
                return true;
            }
    }
    // User input sees the stop shown first: the refresh (which opens no box)
    // runs before the input is handled.
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        if (refreshDue())
            applyPendingRefresh();
        break;
    default:
        break;
    }
    // Otherwise the hook only notes that work is due: the refresh, and the
    // boxes and the connect dialog that may follow it, come from a wake-up of
    // their own on the event loop, never from inside the delivery of this
    // event (a paint event, a box's close, an object's child or delete
    // notice, where a nested event loop or a layout re-enters what Qt is
    // doing).
    if (!hookWakePosted_ && (refreshDue() || (dialogsDue() && dialogsAllowed()))) {
        hookWakePosted_ = true;
        PostWake();
    }
    return QMainWindow::eventFilter(watched, event);
}

bool TMANForm::reportsDue() const
{
    const TRunState &s = Debug.State();
    return s.PauseFailed || s.StopListFull || s.LinkLostDuringRun || reportsAfterStop_;
}

bool TMANForm::refreshDue()
{
    const uint8_t state = Debug.State().RefreshState.load(std::memory_order_relaxed);
    const bool idle = Debug.Control() && Debug.Control()->IsIdle();
    // A stop waits for the worker to be idle, as in AppMessage: the wake that
    // its end posts brings it.
    return (state != RefreshReconnect && IRunCommands::RefreshReady(state, idle)) ||
           (Debug.State().TraceSnapshotDue && idle);
}

bool TMANForm::dialogsDue()
{
    return Debug.State().RefreshState.load(std::memory_order_relaxed) == RefreshReconnect || reportsDue();
}

bool TMANForm::dialogsAllowed()
{
    // Straight on the event loop: no refresh or connect under way, no box,
    // dialog or menu open, and not in the loop of one that was just closed
    // (its exec has not returned yet: Exit's question, a save question).
    return refreshDepth_ == 0 && podBusy_ == 0 && !closing_ && Debug.Control() &&
           !QApplication::activeModalWidget() && !QApplication::activePopupWidget() &&
           std::all_of(modalsOpen_.begin(), modalsOpen_.end(), [](const TModalOpen &m) {
               return QThread::currentThread()->loopLevel() <= m.level;
           });
}

void TMANForm::applyPendingRefresh()
{
    if (refreshDepth_ > 0 || podBusy_ > 0 || !Debug.Control() || closing_)
        return;
    AssertGuiThread("applyPendingRefresh");
    ++refreshDepth_;
    // The trace list's copy of the simulator's ring, when it asks for one
    // and the worker does not own the ring.
    if (Debug.State().TraceSnapshotDue && Debug.Control()->IsIdle() && !Debug.Session().LinkDown()) {
        Debug.Session().TraceSnapshotTaken();
        std::lock_guard<std::recursive_mutex> run(RunLock);
        std::lock_guard<std::recursive_mutex> link(Debug.LinkLock());
        const TSim8051 &core = Debug.Core();
        UpdateTraceSnapshot(Trace, common_.DesktopSettings.LAKind, Debug.Simulator(), core.TraceRing,
                            core.TraceDepth(), core.TraceIndex, core.TraceWrapped != 0,
                            [this](uint16_t pc) { return Debug.Images().CodeImage[pc]; });
        if (viewRefresh_[TagTrace])
            viewRefresh_[TagTrace]();
    }
    const uint8_t state = Debug.State().RefreshState;
    if (state != RefreshIdle && state != RefreshReconnect) {
        std::lock_guard<std::recursive_mutex> run(RunLock);
        std::lock_guard<std::recursive_mutex> link(Debug.LinkLock());
        // Applies the request once (Refresh) and sets it idle unless a new
        // stop was published meanwhile.
        Debug.Control()->AppMessage();
        reportsAfterStop_ = true;
    }
    --refreshDepth_;
}

void TMANForm::runDueReports()
{
    if (!dialogsDue())
        return;
    if (!dialogsAllowed()) {
        // Asked again once the box or dialog that is open has been answered.
        if (!closing_ && Debug.Control() && !reportRetry_->isActive())
            reportRetry_->start();
        return;
    }
    AssertGuiThread("runDueReports");
    if (Debug.State().RefreshState == RefreshReconnect) {
        // The connect command may show its dialogs: no lock is held.
        Debug.Session().RequestRefresh(RefreshIdle);
        ComBtnClick();
        return;
    }
    // The reports show boxes: both locks are released. A stop published
    // meanwhile is shown first.
    if (Debug.State().RefreshState == RefreshIdle && reportsDue()) {
        reportsAfterStop_ = false;
        ++refreshDepth_;
        Debug.Control()->AppMessage();
        --refreshDepth_;
    }
}

void TMANForm::ReportCoveredRun(const std::string &text)
{
    // A line of its own in the message window, shown: the stop's registers
    // and variables may come from the covered bytes' run.
    Messages.CloseMessageGroup(false);
    Messages.AddMessageGroup(MsgKindWarning, MsgLinkNone, "", text);
    Messages.CloseMessageGroup(true);
}

void TMANForm::Refresh(uint8_t State)
{
    AssertGuiThread("Refresh");
    ++refreshCount_;
    switch (State) {
    case RefreshStopped:
        if (Debug.Simulator()) {
            Debug.MarkAllMemoryValid();
            // The trace list's snapshot is taken after every stop in
            // simulator mode, whatever the pod's extra function: the
            // simulator always keeps its program-counter ring.
            const TSim8051 &core = Debug.Core();
            UpdateTraceSnapshot(Trace, TLAKind::Tracer, true, core.TraceRing, core.TraceDepth(), core.TraceIndex,
                                core.TraceWrapped != 0, [this](uint16_t pc) { return Debug.Images().CodeImage[pc]; });
        }
        if (PcUnknown()) {
            // The pod went during the request: where the target stands is
            // not known, so no line or address is marked as its place.
            Code->ClearExecLines();
            showPcAfterBuild_ = false;
            RefreshAfterStop();
            break;
        }
        Code->ShowExecutionPoint(Debug.State().TargetPC);
        if (showPcAfterBuild_) {
            showPcAfterBuild_ = false;
            Code->Views().ShowDasmWithoutSourceLine(Debug.State().TargetPC);
        }
        RefreshAfterStop();
        break;
    case RefreshViews:
        Code->ClearExecLines();
        RefreshAfterStop();
        break;
    case RefreshWatch:
    case RefreshStatus:
        UpdateMainStatus();
        UpdateButtons();
        break;
    default:
        break;
    }
}

void TMANForm::RefreshAfterStop()
{
    AssertGuiThread("RefreshAfterStop");
    std::lock_guard<std::recursive_mutex> run(RunLock);
    std::lock_guard<std::recursive_mutex> link(Debug.LinkLock());
    UpdateButtons();
    if (!Debug.Control() || !Debug.Control()->IsIdle())
        return; // the worker owns the target memory during a run
    for (int tag : {TagWatch, TagSfr, TagRegisters, TagTrace, TagData, TagCode, TagXData, TagPData, TagBit})
        if (ViewIfVisible(tag) && viewRefresh_[size_t(tag)])
            viewRefresh_[size_t(tag)]();
    if (ViewSet)
        ViewSet->RefreshPeripherals();
}

void TMANForm::RefreshAllViews()
{
    std::lock_guard<std::recursive_mutex> run(RunLock);
    std::lock_guard<std::recursive_mutex> link(Debug.LinkLock());
    if (!Debug.Control() || !Debug.Control()->IsIdle())
        return;
    if (Debug.Simulator())
        Debug.MarkAllMemoryValid();
    UpdateMainStatus();
    for (int tag : {TagSfr, TagRegisters, TagWatch, TagData, TagCode, TagXData, TagPData, TagBit})
        if (ViewIfVisible(tag) && viewRefresh_[size_t(tag)])
            viewRefresh_[size_t(tag)]();
    if (ViewSet)
        ViewSet->RefreshPeripherals();
}

void TMANForm::RefreshClick()
{
    if (!Debug.Control() || !Debug.Control()->IsIdle())
        return;
    // With the pod gone nothing can be read again: the connect command says
    // why and offers the connect, as the run and build commands do.
    if (!Debug.Simulator() && Debug.Session().LinkDown()) {
        Debug.Session().AskReconnect();
        ComBtnClick();
        return;
    }
    if (Debug.Simulator())
        Debug.MarkAllMemoryValid();
    else
        Debug.BeginMemoryRefresh();
    RefreshAfterStop();
}

void TMANForm::RefreshRegisterView()
{
    registerTree_->clear();
    const uint8_t psw = Debug.ReadData(sfr::PSW);
    for (unsigned r = 0; r < 8; ++r)
        new QTreeWidgetItem(registerTree_,
                            {QString("R%1").arg(r), Q(HexByte(Debug.ReadData(RegisterAddress(psw, r))))});
    for (const TCoreRegister &r : CoreRegisters)
        new QTreeWidgetItem(registerTree_, {r.Name, Q(HexByte(Debug.ReadData(r.Address)))});
    new QTreeWidgetItem(registerTree_, {"PC", Q(HexWord(Debug.State().TargetPC))});
}

void TMANForm::RefreshProjectTree()
{
    if (ProjectF)
        ProjectF->RefreshProjectTree();
}

void TMANForm::PostWake()
{
    auto *wake = new QEvent(WakeEvent);
    wakeUps_.fetch_add(1, std::memory_order_release);
    QCoreApplication::postEvent(this, wake);
}

// ---------------------------------------------------------------------------
// Buttons and status bar

void TMANForm::UpdateButtons()
{
    AssertGuiThread("UpdateButtons");
    UpdateMainStatus();
    const bool running = Debug.State().TargetRunning || (Debug.Control() && !Debug.Control()->IsIdle());
    TSRCForm *s = ActiveSource();
    ActionOf("SaveFileBtn")->setEnabled(s && s->Modified());
    bool anyModified = Project.ProjectModified;
    for (TSRCForm *w : Code ? Code->SourceWindows() : std::vector<TSRCForm *>{})
        anyModified = anyModified || w->Modified();
    ActionOf("SaveAllBtn")->setEnabled(anyModified);
    // The clipboard buttons act on the active source window's editor.
    const bool selection = s && s->ActiveEditor()->Core().HasSelection();
    for (const char *name : {"CutBtn", "CopyBtn"})
        if (QAction *a = ActionOf(name))
            a->setEnabled(selection);
    if (QAction *a = ActionOf("PasteBtn"))
        a->setEnabled(s && ClipboardHasText());
    // A build's own steps (Save all) refresh the buttons: Make stays off.
    ActionOf("MakeBtn")->setEnabled(!running && !build_->Building());
    ActionOf("Make1")->setEnabled(!running && !build_->Building());
    for (QAction *a : offWhileRunning_)
        a->setEnabled(!running);
    // Automatic trace or step: its item stays checked and can be chosen
    // again, and Pause stays on, between the steps as during them.
    const bool autoRun = Debug.State().AutoRunOn != 0;
    ActionOf("AutoRun1")->setEnabled(!running || autoRun);
    ActionOf("AutoRun1")->setChecked(autoRun);
    // The connect button is down while the pod is in use.
    if (!running)
        ActionOf("ComBtn")->setChecked(!Debug.Simulator());
    ActionOf("PauseBtn")->setEnabled(running || autoRun);
    ActionOf("Pause1")->setEnabled(running || autoRun);
}

void TMANForm::UpdateMainStatus()
{
    AssertGuiThread("UpdateMainStatus");
    const bool idle = !Debug.Control() || Debug.Control()->IsIdle();
    const std::string time = ElapsedText(
        ElapsedMicroseconds(Debug.Simulator(), idle ? Debug.ElapsedCounter() : 0, Project.ProjectSettings.CrystalHz),
        idle && !Debug.Simulator() ? Debug.State().HostSteps.load() : 0, Chinese());
    ShowProgressText(*Gauge, idle ? Text(MsgReady) : Text(MsgRunning), idle ? 0 : 100);
    // A temporary message (a build's result) hides the panels: it ends when
    // the target starts again, so that the registers show at its next stop.
    if (!idle)
        statusBar()->clearMessage();
    if (idle && PcUnknown()) {
        // With the pod gone nothing here is known: the last values read
        // would pass for the target's.
        Panels[1]->setText("PC: -");
        Panels[2]->setText("DPTR: -");
        Panels[3]->setText("A: -");
        Panels[4]->setText("PSW: -");
        Panels[5]->setText("SP: -");
        Panels[0]->setText(Q(Text(MsgElapsedTime) + "-"));
    } else if (idle) {
        // Registers only while no request runs: the worker owns the images.
        Panels[1]->setText(Q("PC: " + HexWord(Debug.State().TargetPC) + "H"));
        Panels[2]->setText(Q("DPTR: " + HexByte(Debug.ReadData(sfr::DPH)) + HexByte(Debug.ReadData(sfr::DPL)) + "H"));
        Panels[3]->setText(Q("A: " + HexByte(Debug.ReadData(sfr::ACC)) + "H"));
        Panels[4]->setText(Q("PSW: " + HexByte(Debug.ReadData(sfr::PSW)) + "H"));
        Panels[5]->setText(Q("SP: " + HexByte(Debug.ReadData(sfr::SP)) + "H"));
        Panels[0]->setText(Q(Text(MsgElapsedTime) + time));
    }
    Panels[6]->clear();
    // The elapsed time keeps room for the longest time of a run (in the
    // language shown), or for a longer one shown now.
    QString longest = Q(LongestElapsedText());
    if (const QString now = Q(time); now.size() > longest.size())
        longest = now;
    for (QChar &c : longest)
        if (c.isDigit())
            c = '#';
    KeepStatusRoom(0, Q(Text(MsgElapsedTime)) + longest, "0123456789");
    // The gauge narrows in a narrow window, never below its own texts.
    int gauge = 0;
    for (uint16_t n : {MsgReady, MsgRunning})
        gauge = std::max(gauge, Gauge->fontMetrics().horizontalAdvance(Q(Text(n))));
    gauge += 2 * Gauge->fontMetrics().averageCharWidth();
    if (Gauge->minimumWidth() != gauge)
        Gauge->setMinimumWidth(gauge);
}

void TMANForm::KeepStatusRoom(int i, const QString &pattern, const QString &digits)
{
    if (i < 0 || i >= int(Panels.size()) || !Panels[size_t(i)])
        return;
    QLabel &l = *Panels[size_t(i)];
    int width = 0;
    for (const QChar d : digits) {
        QString text = pattern;
        text.replace('#', d);
        width = std::max(width, l.fontMetrics().horizontalAdvance(text));
    }
    const QMargins m = l.contentsMargins();
    const int want = width + m.left() + m.right() + 2 * l.frameWidth() + 2 * l.margin();
    if (l.minimumWidth() != want)
        l.setMinimumWidth(want);
}

bool TMANForm::PcUnknown() const { return !Debug.Simulator() && Debug.Session().LinkDown(); }

QString TMANForm::StatusPanel(int i) const { return i >= 0 && i < 8 ? Panels[size_t(i)]->text() : QString(); }

} // namespace orlo
