// The main window's side of the run commands and of what follows a run
// (ide/IdeRun.h): the wake-up the worker posts after it has published a stop,
// the message hook that hands it and the user's input to the refresh, and
// the views, buttons and status bar brought up to date as the refresh says,
// all on the user-interface thread.
#include "common/MessageNumbers.h"
#include "mcs51/Sfr.h"
#include "ide/forms/MainForm.h"
#include "ide/forms/MainFormParts.h"
#include "common/Helpers.h"
#include "common/forms/Gauge.h"
#include "common/forms/GuiThread.h"
#include "ide/forms/IdeViews.h"
#include "ide/forms/MainSource.h"
#include "toolchain/forms/ProjectWindow.h"
#include "common/forms/QtText.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QPointer>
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
// What the run commands and the refresh need of the main window

class TMainRunWindow : public IRunWindow {
public:
    explicit TMainRunWindow(TMANForm &form) : f_(form)
    {
        retry_.setSingleShot(true);
        retry_.setInterval(50);
        QObject::connect(&retry_, &QTimer::timeout, &form, [this] { f_.Run->RetryArrived(); });
    }
    void CodeViewCommand(TCodeViewCommand command) override
    {
        TCodeViews &v = f_.Code->Views();
        switch (command) {
        case TCodeViewCommand::Run: v.RunBtnClick(); break;
        case TCodeViewCommand::Trace: v.TraceBtnClick(); break;
        case TCodeViewCommand::StepOver: v.StepBtnClick(); break;
        case TCodeViewCommand::RunToCursor: v.RuntoCursor1Click(); break;
        case TCodeViewCommand::ToggleBreakpoint: v.AddBreakpoint1Click(); break;
        }
    }
    void ConnectCommand() override { f_.ComBtnClick(); }
    void Wake() override { f_.PostWake(); }
    void RetryReportsLater() override
    {
        if (!f_.closing_ && !retry_.isActive())
            retry_.start();
    }
    bool RefreshHeldOff() const override { return f_.podBusy_ > 0 || f_.closing_; }
    bool BoxOpen() const override
    {
        // Not in the loop of a box or dialog that was just closed either
        // (its exec has not returned yet: Exit's question, a save question).
        return QApplication::activeModalWidget() || QApplication::activePopupWidget() ||
               !std::all_of(modalsOpen_.begin(), modalsOpen_.end(), [](const TModalOpen &m) {
                   return QThread::currentThread()->loopLevel() <= m.level;
               });
    }
    // The event loop level from which a modal box or dialog was opened: its
    // own loop runs above it until its exec returns, also for the events
    // that follow its close.
    // A window counts until it is hidden (or gone) and an event comes at
    // the level it was opened from: its show sends events at that level
    // before it is the active modal window, and its exec delivers some after
    // it is hidden.
    void NoteModals(QObject *watched, QEvent *event)
    {
        const int level = QThread::currentThread()->loopLevel();
        if (event->type() == QEvent::Show && watched->isWidgetType() &&
            static_cast<QWidget *>(watched)->isWindow() && static_cast<QWidget *>(watched)->isModal()) {
            modalsOpen_.push_back({static_cast<QWidget *>(watched), level});
        } else if (!modalsOpen_.empty()) {
            std::erase_if(modalsOpen_, [level](const TModalOpen &m) {
                return !m.window || (!m.window->isVisible() && level <= m.level);
            });
        }
    }
    void ShowExecutionPoint(uint16_t pc, bool inDisassembly) override
    {
        f_.Code->ShowExecutionPoint(pc);
        if (inDisassembly)
            f_.Code->Views().ShowDasmWithoutSourceLine(pc);
    }
    void ClearExecutionPoint() override { f_.Code->ClearExecLines(); }
    void RefreshViewGroup(TViewsRefresh which) override
    {
        AssertGuiThread("RefreshViews");
        if (which == TViewsRefresh::Trace) {
            if (f_.viewRefresh_[TagTrace])
                f_.viewRefresh_[TagTrace]();
            return;
        }
        static constexpr int afterStop[] = {TagWatch, TagSfr,  TagRegisters, TagTrace, TagData,
                                            TagCode,  TagXData, TagPData,    TagBit};
        static constexpr int all[] = {TagSfr, TagRegisters, TagWatch, TagData, TagCode, TagXData, TagPData, TagBit};
        const auto refresh = [this](int tag) {
            if (f_.ViewIfVisible(tag) && f_.viewRefresh_[size_t(tag)])
                f_.viewRefresh_[size_t(tag)]();
        };
        if (which == TViewsRefresh::AfterStop)
            std::for_each(std::begin(afterStop), std::end(afterStop), refresh);
        else
            std::for_each(std::begin(all), std::end(all), refresh);
        if (f_.ViewSet)
            f_.ViewSet->RefreshPeripherals();
    }
    void ClearTracer() override { f_.ClearTracer(); }
    bool Building() const override { return f_.build_->Building(); }
    void ClearStatusMessage() override { f_.statusBar()->clearMessage(); }
    void ShowButtons(const TRunButtons &b) override;
    void ShowStatus(const TRunStatus &s) override;

private:
    TMANForm &f_;
    QTimer retry_;
    // The modal windows still open (or whose exec has not returned) and the
    // event loop level each was opened from.
    struct TModalOpen {
        QPointer<QWidget> window;
        int level = 0;
    };
    std::vector<TModalOpen> modalsOpen_;
};

void TMANForm::CreateRun()
{
    runWindow_ = std::make_unique<TMainRunWindow>(*this);
    Run = std::make_unique<TIdeRun>(*runWindow_, Debug, Messages, Project, common_.DesktopSettings, Trace,
                                    RunLock);
}

// ---------------------------------------------------------------------------
// Run commands

void TMANForm::RunBtnClick() { Run->CodeCommand(TCodeViewCommand::Run); }
void TMANForm::TraceBtnClick() { Run->CodeCommand(TCodeViewCommand::Trace); }
void TMANForm::StepBtnClick() { Run->CodeCommand(TCodeViewCommand::StepOver); }
void TMANForm::RuntoCursor1Click() { Run->CodeCommand(TCodeViewCommand::RunToCursor); }
void TMANForm::PauseBtnClick() { Run->Pause(); }
void TMANForm::ResetBtnClick() { Run->Reset(); }
void TMANForm::ToggleBreakpoint() { Run->CodeCommand(TCodeViewCommand::ToggleBreakpoint); }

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
            Run->WakeArrived();
            return true;
        }
    }
    if (event->type() == QEvent::ApplicationActivate && watched == qApp)
        CheckFileChanges();
    static_cast<TMainRunWindow &>(*runWindow_).NoteModals(watched, event);
    // Esc in the main window or its views ends an automatic trace or step
    // (a box or dialog keeps its own Esc).
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape &&
        Debug.State().AutoRunOn && !QApplication::activeModalWidget() && watched->isWidgetType() &&
        !qobject_cast<QDialog *>(static_cast<QWidget *>(watched)->window())) {
        for (QWidget *w = static_cast<QWidget *>(watched); w; w = w->parentWidget())
            if (w == this) {
                Run->StopAutoRun();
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
        if (Run->RefreshDue())
            applyPendingRefresh();
        break;
    default:
        break;
    }
    // Otherwise the hook only notes that work is due, for a wake-up of its
    // own.
    Run->EventSeen();
    return QMainWindow::eventFilter(watched, event);
}

void TMANForm::applyPendingRefresh()
{
    AssertGuiThread("applyPendingRefresh");
    Run->ApplyPendingRefresh();
}

void TMANForm::ReportCoveredRun(const std::string &text) { Run->ReportCoveredRun(text); }

void TMANForm::Refresh(uint8_t State)
{
    AssertGuiThread("Refresh");
    Run->Refresh(State);
}

void TMANForm::RefreshAllViews() { Run->RefreshAllViews(); }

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

void TMANForm::UpdateButtons() { Run->UpdateButtons(); }
void TMANForm::UpdateMainStatus() { Run->UpdateStatus(); }

void TMainRunWindow::ShowButtons(const TRunButtons &b)
{
    AssertGuiThread("UpdateButtons");
    TSRCForm *s = f_.ActiveSource();
    f_.ActionOf("SaveFileBtn")->setEnabled(s && s->Modified());
    bool anyModified = f_.Project.ProjectModified;
    for (TSRCForm *w : f_.Code ? f_.Code->SourceWindows() : std::vector<TSRCForm *>{})
        anyModified = anyModified || w->Modified();
    f_.ActionOf("SaveAllBtn")->setEnabled(anyModified);
    // The clipboard buttons act on the active source window's editor.
    const bool selection = s && s->ActiveEditor()->Core().HasSelection();
    for (const char *name : {"CutBtn", "CopyBtn"})
        if (QAction *a = f_.ActionOf(name))
            a->setEnabled(selection);
    if (QAction *a = f_.ActionOf("PasteBtn"))
        a->setEnabled(s && ClipboardHasText());
    f_.ActionOf("MakeBtn")->setEnabled(b.Make);
    f_.ActionOf("Make1")->setEnabled(b.Make);
    for (QAction *a : f_.offWhileRunning_)
        a->setEnabled(!b.Running);
    f_.ActionOf("AutoRun1")->setEnabled(b.AutoRunEnabled);
    f_.ActionOf("AutoRun1")->setChecked(b.AutoRunChecked);
    if (b.Connected)
        f_.ActionOf("ComBtn")->setChecked(*b.Connected);
    f_.ActionOf("PauseBtn")->setEnabled(b.Pause);
    f_.ActionOf("Pause1")->setEnabled(b.Pause);
}

void TMainRunWindow::ShowStatus(const TRunStatus &s)
{
    AssertGuiThread("UpdateMainStatus");
    const auto text = [this](uint16_t n) { return Q(GetMessageText(n, f_.Chinese())); };
    ShowProgressText(*f_.Gauge, s.Gauge, s.Running ? 100 : 0);
    // A temporary message (a build's result) hides the panels: it ends when
    // the target starts again, so that the registers show at its next stop.
    if (s.Running)
        f_.statusBar()->clearMessage();
    if (s.Panels)
        for (size_t i = 0; i < s.Panels->size(); ++i)
            f_.Panels[i]->setText(Q((*s.Panels)[i]));
    f_.Panels[6]->clear();
    // The elapsed time keeps room for the longest time of a run (in the
    // language shown), or for a longer one shown now.
    QString longest = Q(LongestElapsedText());
    if (const QString now = Q(s.Elapsed); now.size() > longest.size())
        longest = now;
    for (QChar &c : longest)
        if (c.isDigit())
            c = '#';
    f_.KeepStatusRoom(0, text(MsgElapsedTime) + longest, "0123456789");
    // The gauge narrows in a narrow window, never below its own texts.
    int gauge = 0;
    for (uint16_t n : {MsgReady, MsgRunning})
        gauge = std::max(gauge, f_.Gauge->fontMetrics().horizontalAdvance(text(n)));
    gauge += 2 * f_.Gauge->fontMetrics().averageCharWidth();
    if (f_.Gauge->minimumWidth() != gauge)
        f_.Gauge->setMinimumWidth(gauge);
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

QString TMANForm::StatusPanel(int i) const { return i >= 0 && i < 8 ? Panels[size_t(i)]->text() : QString(); }

} // namespace orlo
