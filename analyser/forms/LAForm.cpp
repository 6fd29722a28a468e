/*
 * Builds the analyser window from its trace view, button bar, 32-bit scroll bar, status bar and
 * pen bar, and routes their signals through Guard to the window's command methods. Commands change
 * the shared TAnalyser A or the view, then call FormResize when the scroll bar must follow, or
 * DrawBmpPaint when only the trace changes. Work no file holds is tracked by A's CaptureUnsaved
 * and GeneratorUnsaved flags: closing and loading ask about it through AskAboutUnsavedWork, and a
 * successful save or load clears it through MarkWorkSaved. A single-shot timer drives
 * Program.Tick, and each tick sets the delay before the next one.
 */
#include "analyser/forms/LAForm.h"

#include "analyser/core/AnalyserMessages.h"
#include "analyser/core/Generator.h"
#include "analyser/core/LAFile.h"
#include "common/AtomicFile.h"
#include "common/Prompt.h"
#include "common/forms/Guarded.h"
#include "common/forms/Scrollbar32.h"
#include "common/forms/SharedDialogs.h"
#include "common/forms/QtText.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>

namespace orlo {

TLAForm::TLAForm(TAnalyserProgram &program, QWidget *parent)
    : QWidget(parent), Program(program), A(program.A), View(program.A), Runner(RunDialogModally)
{
    setObjectName("LAForm");
    // The program reaches its window through this pointer; the destructor clears it only while it
    // still points here.
    Program.Window = this;

    DrawBmp = new TTraceView(Program, View, this);
    ToolBar1 = new TLAButtonBar(Program, this);
    HBar = new TScrollbar32(Qt::Horizontal, this);
    HBar->setObjectName("HBar");
    // Only the maximum and first values are set here; FormResize then sets page size, position and
    // large change from the view each time.
    HBar->SetMax(TLAView::HBarMax);
    HBar->SetLargeChange(30000);
    HBar->SetPageSize(1);
    ToolBar2 = new TLAStatusBar(Program, View, this);
    ToolBar3 = new TLAPenBar(Program, this);

    connect(ToolBar1->bSetLA, &QToolButton::clicked, this, Guard([this] { bSetLAClick(); }));
    connect(ToolBar1->bRunLA, &QToolButton::clicked, this, Guard([this] { bRunLAClick(); }));
    connect(ToolBar1->bStopLA, &QToolButton::clicked, this, Guard([this] { bStopLAClick(); }));
    connect(ToolBar1->bZoomIn, &QToolButton::clicked, this, Guard([this] { bZoomInClick(); }));
    connect(ToolBar1->bZoomOut, &QToolButton::clicked, this, Guard([this] { bZoomOutClick(); }));
    connect(ToolBar1->bZoomAll, &QToolButton::clicked, this, Guard([this] { bZoomAllClick(); }));
    connect(HBar, &TScrollbar32::Change, this, Guard([this] { HBarChange(); }));
    connect(DrawBmp, &TTraceView::Drawn, this, Guard([this] { ToolBar2->ShowMarks(); }));
    connect(DrawBmp, &TTraceView::MeasuresChanged, this, Guard([this] { ToolBar2->DrawLAStr(); }));
    connect(DrawBmp, &TTraceView::LayoutChanged, this, Guard([this] { FormResize(); }));
    // The menu is built fresh for each request and is deleted by the unique_ptr once exec returns.
    connect(DrawBmp, &TTraceView::MenuRequested, this, Guard([this](int x, int y, QPoint global) {
                std::unique_ptr<QMenu> menu(PopupMenu(x, y));
                menu->exec(global);
            }));

    TimerLP = new QTimer(this);
    // The timer is single-shot so that each tick can choose its own next interval; StartPolling
    // starts the first one.
    TimerLP->setSingleShot(true);
    connect(TimerLP, &QTimer::timeout, this, Guard([this] { TimerLPTimer(); }));

    // FormCreate.
    View.LabelWidth = 88;
    // The measures are cleared before the first layout, so the status bar starts with nothing
    // measured.
    View.ClearMeasures();
    // SizePanels must run before the resize, because it sets the minimumWidth used just below.
    SizePanels();
    // The height is 250 pixels of trace plus each bar, with the status bar counted as a single
    // row.
    resize(std::max(880, minimumWidth()),
           250 + TLAButtonBar::Height + TLAStatusBar::RowHeight + TLAPenBar::Height + 1);
    FormResize();
    ShowLogicPen();
    ShowBlankPens(); // no pod yet
    UpdateRunStopButtons();
    SetLACaptions(false);
}

TLAForm::~TLAForm()
{
    // A newer window may already have registered itself, and it must not be unset here.
    if (Program.Window == this)
        Program.Window = nullptr;
}

void TLAForm::StartPolling() { TimerLP->start(200); }

void TLAForm::TimerLPTimer()
{
    // 600 ms is used when Tick throws: the error goes to stderr and polling goes on.
    int next = 600;
    try {
        next = Program.Tick();
    } catch (const std::exception &e) {
        std::cerr << "Tessio: poll failed: " << e.what() << "\n";
    }
    TimerLP->start(next);
}

void TLAForm::resizeEvent(QResizeEvent *) { FormResize(); }

void TLAForm::closeEvent(QCloseEvent *e)
{
    // Where closing this window ends the program, the work no file holds
    // is asked about, as an editor asks about its text. A window that only
    // hides keeps its work and asks nothing.
    const bool keep = ClosingEndsProgram && Guarded([this] { return !LetUnsavedCaptureGo(true); });
    // The close is refused only where it ends the program and the user cancelled the question.
    if (keep)
        e->ignore();
    else
        e->accept();
}

bool TLAForm::WorkUnsaved() const
{
    // Each flag counts only for its own kind, so a kind that is neither analyser nor generator
    // never has unsaved work.
    return (A.IsLAKind() && A.CaptureUnsaved) || (A.IsWGKind() && A.GeneratorUnsaved);
}

TLAForm::TUnsavedAnswer TLAForm::AskAboutUnsavedWork()
{
    if (!WorkUnsaved())
        return TUnsavedAnswer::Saved;
    const std::string question = Msg(A.IsWGKind() ? AnalyserMsgGeneratorNotSaved : AnalyserMsgCaptureNotSaved);
    // There are three choices, with 0 meaning Save and 1 meaning Discard; any other answer, 2 or
    // the box closed, keeps the work.
    switch (Prompt().Ask(PromptKind::Confirmation, BoxCaption(), question,
                         {Msg(AnalyserMsgSaveCapture), Msg(AnalyserMsgDiscardCapture), Msg(AnalyserMsgCancel)}, 2)) {
    case 0:
        // SaveFile1Click returns nothing; the flags it clears only on a successful write tell
        // whether the save went through.
        SaveFile1Click();
        // The save's dialog cancelled, or the write failed.
        return WorkUnsaved() ? TUnsavedAnswer::Cancelled : TUnsavedAnswer::Saved;
    case 1:
        // The flags are left set: the caller clears them once the work is really gone.
        return TUnsavedAnswer::Discarded;
    default:
        return TUnsavedAnswer::Cancelled;
    }
}

std::string TLAForm::BoxCaption() const
{
    return Msg(A.IsWGKind() ? AnalyserMsgOrloGenerator : AnalyserMsgLogicAnalyzer);
}

void TLAForm::MarkWorkSaved()
{
    A.CaptureUnsaved = false;
    A.GeneratorUnsaved = false;
}

bool TLAForm::LetUnsavedCaptureGo(bool canCancel)
{
    // The end can be called off, so one question decides.
    if (canCancel) {
        switch (AskAboutUnsavedWork()) {
        case TUnsavedAnswer::Saved:
            return true;
        case TUnsavedAnswer::Discarded:
            MarkWorkSaved();
            return true;
        case TUnsavedAnswer::Cancelled:
            break;
        }
        return false;
    }
    // An end that cannot be called off: asked again until the work is
    // saved or discarded (a save cancelled loses nothing); closing the box
    // discards, as nothing else is left.
    while (WorkUnsaved()) {
        const std::string question = Msg(A.IsWGKind() ? AnalyserMsgGeneratorNotSaved : AnalyserMsgCaptureNotSaved);
        // There are only two choices here; any answer other than 0 counts as Discard.
        if (Prompt().Ask(PromptKind::Confirmation, BoxCaption(), question,
                         {Msg(AnalyserMsgSaveCapture), Msg(AnalyserMsgDiscardCapture)}, 1) == 0) {
            SaveFile1Click();
            continue;
        }
        // Discarded: gone from the window too.
        if (A.IsLAKind()) {
            // The capture is cleared and CaptureChanged relays out the window, so the trace no
            // longer shows the discarded data. Generator settings stay as they are; only their
            // flag is cleared.
            A.InitCapture();
            CaptureChanged();
        }
        MarkWorkSaved();
        return true;
    }
    // Reached when nothing was unsaved to begin with, or after a save cleared the flags.
    return true;
}

void TLAForm::SizePanels()
{
    ToolBar2->SizePanels();
    ToolBar3->SizeTexts();
    // The smallest window in which the panels fit in two rows, the pen row
    // and the tool buttons with a usable scroll bar fit, and the trace area
    // shows a whole group.
    // Every part's width here follows the kind and the language only, never
    // the texts shown now, so that the minimum stays where it is while the
    // pod comes and goes. It never asks for more than the screen holds.
    int width =
        std::max({ToolBar2->MinimumWidth(), ToolBar3->sizeHint().width(), ToolBar1->sizeHint().width() + 80}) + 1;
    // The frame width minus the client width is the size of the window border, so the minimum plus
    // its frame fits on the screen.
    if (const QScreen *s = screen())
        width = std::min(width, s->availableGeometry().width() - (frameGeometry().width() - this->width()));
    // The minimum height counts two status rows, matching the two-row width above.
    setMinimumSize(width, TLAButtonBar::Height + 2 * TLAStatusBar::RowHeight + TLAPenBar::Height +
                              TTraceView::MinHeight + 1);
}

// Lays the parts out from the bottom up: the pen bar at the bottom, then the status bar with as
// many rows as the width needs, then the button bar with the scroll bar, and the trace over the
// rest. The trace is at least 16 by 40, even in a smaller window.
void TLAForm::FormResize()
{
    const int w = width(), h = height();
    // A narrow window puts the status panels on more rows, and this takes height from the trace.
    const int rows = ToolBar2->StatusRows(w - 1);
    const int toolBar2Height = rows * TLAStatusBar::RowHeight;
    const int bars = TLAButtonBar::Height + toolBar2Height + TLAPenBar::Height;
    const int bw = std::max(w - 1, 16), bh = std::max(h - bars - 1, 40);
    ToolBar3->setGeometry(0, h - TLAPenBar::Height, w - 1, TLAPenBar::Height);
    ToolBar2->setGeometry(0, h - TLAPenBar::Height - toolBar2Height, w - 1, toolBar2Height);
    ToolBar2->PlacePanels(rows);
    // The buttons never take more than half the width, so the scroll bar keeps some room.
    const int toolBar1Width = std::min(ToolBar1->sizeHint().width(), w / 2);
    const int t1y = h - bars;
    ToolBar1->setGeometry(0, t1y, toolBar1Width, TLAButtonBar::Height);
    const int barHeight = HBar->sizeHint().height();
    // The scroll bar starts one pixel after the buttons, is centred in the button row's height and
    // is at least 10 pixels wide.
    HBar->setGeometry(toolBar1Width + 1, t1y + (TLAButtonBar::Height - barHeight) / 2,
                      std::max(w - toolBar1Width - 2, 10), barHeight);
    // The widget and the view get the same size, so the view's column and page figures match what
    // is drawn.
    DrawBmp->Resize(bw, bh);
    View.Resize(bw, bh);
    {
        // Setting the bar from code must not move the window start.
        const QSignalBlocker block(HBar);
        HBar->SetPageSize(View.HBarPageSize());
        HBar->SetPosition(View.HBarPosition());
        HBar->SetLargeChange(View.HBarLargeChange());
    }
    DrawBmpPaint();
}

void TLAForm::DrawBmpPaint() { DrawBmp->Redraw(); }

QMenu *TLAForm::PopupMenu(int x, int y)
{
    // The point is kept for SetM01Click, which runs later from the menu.
    DrawBmp->LastX = x;
    DrawBmp->LastY = y;
    auto *menu = new QMenu(this);
    menu->setObjectName("PopupMenu1");
    // With a null handler the action is added but not connected, so choosing it does nothing.
    auto item = [this](QMenu *m, const char *name, const std::string &text, void (TLAForm::*handler)()) {
        QAction *action = m->addAction(Q(text));
        action->setObjectName(name);
        if (handler)
            connect(action, &QAction::triggered, this, Guard([this, handler] { (this->*handler)(); }));
        return action;
    };
    // The channel starts at 7 and is passed to PopupGroupAt with the point; a negative group means
    // no group lies under the point.
    int channel = 7;
    PopupGroup = View.PopupGroupAt(x, y, channel);
    if (PopupGroup >= 0) {
        const TChannelGroup &g = A.Channels[PopupGroup];
        item(menu, "E_C_Bus", Msg(g.Collapsed ? AnalyserMsgExpand : AnalyserMsgCollapse) + ": " + View.GroupName(), &TLAForm::E_C_BusClick);
        if (!g.Collapsed) {
            // PopupChannel changes only for an expanded group; for a collapsed one it keeps its
            // last value, and no rename item is offered.
            PopupChannel = channel;
            // Renaming is offered for renamable groups, and for every group on a generator.
            if (g.Renamable || A.IsWGKind())
                item(menu, "Modify1", Msg(AnalyserMsgModifyName) + ": " + View.ChannelName(PopupChannel), &TLAForm::Modify1Click);
        }
        menu->addSeparator();
    }
    item(menu, "SetM01", Msg(AnalyserMsgSetM0Here), &TLAForm::SetM01Click);
    QMenu *go = menu->addMenu(Q(Msg(AnalyserMsgGoto)));
    go->setObjectName("GotoM01");
    item(go, "trig1", Msg(A.IsWGKind() ? AnalyserMsgCursorPosition : AnalyserMsgTriggerPositionMenu), &TLAForm::trig1Click);
    item(go, "m01", Msg(AnalyserMsgM0Position), &TLAForm::m01Click);
    menu->addSeparator();
    item(menu, "TimeBase1", Msg(A.IsWGKind() ? AnalyserMsgOrloSetting : AnalyserMsgTriggerSetting) + "...", &TLAForm::bSetLAClick);
    item(menu, "LoadFile1", Msg(AnalyserMsgLoadOrloFile), &TLAForm::LoadFile1Click);
    item(menu, "SaveFile1", Msg(AnalyserMsgSaveOrloFile), &TLAForm::SaveFile1Click);
    if (!A.IsWGKind()) {
        QMenu *backup = menu->addMenu(Q(Msg(AnalyserMsgBackup)));
        backup->setObjectName("Backup1");
        item(backup, "a1", Msg(AnalyserMsgGroup) + ": " + A.Channels[0].Name, nullptr); // has no effect
    }
    menu->addSeparator();
    QAction *onTop = item(menu, "StayOnTop", Msg(AnalyserMsgStayOnTop), &TLAForm::StayOnTopClick);
    onTop->setCheckable(true);
    // The check mark shows the current state; StayOnTopClick then flips it.
    onTop->setChecked(stayOnTop_);
    return menu;
}

// ---- commands ----

void TLAForm::bZoomInClick()
{
    // A zoom changes the page size and position of the scroll bar, so a full relayout is needed,
    // not only a redraw.
    View.ZoomIn();
    FormResize();
}

void TLAForm::bZoomOutClick()
{
    View.ZoomOut();
    FormResize();
}

void TLAForm::bZoomAllClick()
{
    View.ZoomAll();
    FormResize();
}

void TLAForm::HBarChange()
{
    // The bar has already moved here, so only the view's start and the trace need to change.
    View.HBarChange(HBar->Position());
    DrawBmpPaint();
}

void TLAForm::SetM01Click()
{
    // Clicks in the label column are ignored. For example, LastX 100 with LabelWidth 88 sets M0 at
    // the time of trace column 12.
    if (DrawBmp->LastX >= View.LabelWidth) {
        A.Capture.M0 = View.ColumnToTime(DrawBmp->LastX - View.LabelWidth);
        DrawBmpPaint();
    }
}

void TLAForm::trig1Click()
{
    // FormResize, not a plain redraw, so that the scroll bar position follows the new window
    // start.
    A.Capture.WinStart = A.Capture.TriggerTime;
    FormResize();
}

void TLAForm::m01Click()
{
    A.Capture.WinStart = A.Capture.M0;
    FormResize();
}

void TLAForm::E_C_BusClick()
{
    View.ToggleGroup(PopupGroup);
    DrawBmpPaint();
}

void TLAForm::Modify1Click()
{
    if (PopupGroup < 0)
        return;
    TChgNForm dialog(this);
    dialog.setWindowTitle(Q(Msg(AnalyserMsgModifyName) + ": " + View.ChannelName(PopupChannel)));
    dialog.OkBtn->setText(Q(Msg(AnalyserMsgOk)));
    dialog.Cancel->setText(Q(Msg(AnalyserMsgCancel)));
    dialog.Label1->setText(Q(Msg(AnalyserMsgChangeTo)));
    dialog.Edit1->clear();
    dialog.Edit1->setFocus();
    if (Runner(dialog) != QDialog::Accepted)
        return;
    const std::string name = dialog.Edit1->text().toStdString();
    // The settings image before the rename tells afterwards whether anything that counts as
    // settings changed.
    const std::string before = GeneratorSettingsImage(A);
    // On a refused name nothing changes and no unsaved flag is set.
    if (!View.Rename(PopupGroup, PopupChannel, name)) {
        Prompt().Message(PromptKind::Error, Msg(AnalyserMsgModifyName), Msg(AnalyserMsgNameNotInCodePage) + name, BtnOk);
        return;
    }
    // A generator's pin names are its settings.
    if (A.IsWGKind() && GeneratorSettingsImage(A) != before)
        A.GeneratorUnsaved = true;
    DrawBmpPaint();
}

void TLAForm::SaveFile1Click()
{
    FileDialogRequest request;
    request.save = true;
    request.title = Msg(AnalyserMsgSaveLaFile);
    request.filter = Msg(AnalyserMsgLaFileFilter);
    request.defaultExt = "*.LA";
    const std::optional<std::string> name = Prompt().File(request);
    if (!name)
        return;
    // With the error_code overload, a failed existence check counts as a missing file and throws
    // nothing.
    std::error_code ec;
    if (std::filesystem::exists(*name, ec) &&
        Prompt().Message(PromptKind::Confirmation, Msg(AnalyserMsgSaveOrloFile), Msg(AnalyserMsgFileExistsOverwrite) + *name, BtnYes | BtnNo) != BtnYes)
        return;
    std::string error;
    // The flags are cleared only on success; AskAboutUnsavedWork and LetUnsavedCaptureGo depend on
    // that to find out whether the save worked.
    if (!WriteLAFile(A, *name, &error))
        Prompt().Message(PromptKind::Error, Msg(AnalyserMsgError), Msg(AnalyserMsgFileWriteError) + WithFileName(*name, error), BtnOk);
    else
        MarkWorkSaved();
}

void TLAForm::LoadFile1Click()
{
    // The file takes the place of the window's work: what no file holds is
    // asked about first. Its mark (and its recovery copy) stays until the
    // file has replaced it.
    if (AskAboutUnsavedWork() == TUnsavedAnswer::Cancelled)
        return;
    FileDialogRequest request;
    request.title = Msg(AnalyserMsgLoadLaFile);
    request.filter = Msg(AnalyserMsgLaFileFilter);
    request.defaultExt = "*.LA";
    const std::optional<std::string> name = Prompt().File(request);
    if (!name)
        return;
    std::string error;
    // On a failed read the flags stay as they were, and the window is still laid out again and
    // redrawn.
    if (ReadLAFile(A, *name, &error) != LAReadResult::Ok) {
        Prompt().Message(PromptKind::Error, Msg(AnalyserMsgError), Msg(AnalyserMsgFileReadError) + " " + WithFileName(*name, error), BtnOk);
        FormResize();
        return;
    }
    MarkWorkSaved(); // what the window shows is the file's
    ShowLoadedImage();
}

void TLAForm::ShowLoadedImage()
{
    if (A.IsWGKind()) {
        // The image's pattern, already in this program's time base, becomes
        // the generator's.
        DownloadWG(A);
        ShowWGCur();
    }
    // (An analyser's LAControl may bring automatic capture, which disables
    // run and stop.)
    UpdateRunStopButtons();
    FormResize();
}

void TLAForm::StayOnTopClick()
{
    stayOnTop_ = !stayOnTop_;
    // Changing the window flags hides a visible window in Qt, so show() brings it back.
    setWindowFlag(Qt::WindowStaysOnTopHint, stayOnTop_);
    show();
}

void TLAForm::bSetLAClick()
{
    // Tracer and analyser kinds get the trigger dialog and generator kinds the generator dialog;
    // any other kind only redraws.
    if (A.LAKind == TLAKind::Tracer || A.IsLAKind())
        ExecuteTriggerSetting();
    else if (A.IsWGKind())
        ExecuteWGSetting();
    DrawBmpPaint();
}

void TLAForm::ExecuteTriggerSetting()
{
    TFLASet dialog(A, this);
    dialog.Fill();
    // The runner's return value is not used: the Outcome the dialog sets decides what follows.
    Runner(dialog);
    if (dialog.Outcome == TDialogOutcome::Cancelled)
        return;
    // LAControl is written to register 4 for both Ok and Start; only Start also begins a capture.
    Pod().WriteLAReg(4, A.LAControl);
    if (dialog.Outcome == TDialogOutcome::Start)
        A.StartLA();
    UpdateRunStopButtons();
    DrawBmpPaint();
}

void TLAForm::ExecuteWGSetting()
{
    // The settings image is taken before the dialog runs, because the serial frame dialog can
    // change settings even when this one is cancelled.
    const std::string before = GeneratorSettingsImage(A);
    TWGSet dialog(A, Runner, this);
    dialog.Fill();
    Runner(dialog);
    // (The serial frame's dialog changes the settings even where this one
    // is cancelled.)
    if (GeneratorSettingsImage(A) != before)
        A.GeneratorUnsaved = true;
    if (dialog.Outcome == TDialogOutcome::Cancelled)
        return;
    // The generator counts as stopped while the new pattern downloads; only Start sets it running
    // again.
    A.WGRunning = false;
    DownloadWG(A);
    ShowWGCur();
    if (dialog.Outcome == TDialogOutcome::Start) {
        Pod().ReadLAReg(4, A.WGStatus);
        // When bit 0 of the status read back is set, control is written with bit 1 added, and the
        // reply counters, the position and the shown cursor are zeroed before the start.
        if (A.WGStatus & 0x01) {
            Pod().WriteLAReg(4, A.WGControl | 0x02);
            A.WGReply.CurRemaining = 0;
            A.WGReply.CurIndex = 0;
            A.WGPosition = 0;
            A.Capture.TriggerTime = 0;
            ShowWGCur();
        }
        A.StartWG(true);
        A.WGRunning = true;
    }
    UpdateRunStopButtons();
    FormResize();
}

bool TLAForm::RefuseWithoutPod()
{
    // While the link works, nothing here changes.
    if (!Program.Session.LinkFailed())
        return false;
    // Nothing runs without a pod: the window stays as it is, capture and
    // buttons alike, and says why.
    A.LARunning = false;
    A.WGRunning = false;
    UpdateRunStopButtons();
    Prompt().Message(PromptKind::Error, Msg(AnalyserMsgError), Msg(AnalyserMsgNoPyxisConnected), BtnOk);
    return true;
}

void TLAForm::bRunLAClick()
{
    // The pod is checked before any command is sent, and checked again afterwards, since it can
    // drop during the start.
    if ((A.IsWGKind() || A.IsLAKind()) && RefuseWithoutPod())
        return;
    if (A.IsWGKind()) {
        Pod().ReadLAReg(4, A.WGStatus);
        if (A.WGStatus & 0x01) {
            Pod().WriteLAReg(4, A.WGControl | 0x02);
            A.WGPosition = 0;
            ShowWGCur();
        }
        A.StartWG(true);
        A.WGRunning = true;
    } else if (A.IsLAKind()) {
        A.StartLA();
    } else {
        // Other kinds have nothing to run, so the buttons and trace are left as they are.
        return;
    }
    // The pod went away on the way.
    if (RefuseWithoutPod())
        return;
    UpdateRunStopButtons();
    DrawBmpPaint();
}

void TLAForm::bStopLAClick()
{
    if (A.IsWGKind()) {
        A.StopWG();
        A.WGRunning = false;
        // After the stop, status and position are read back, and the position is applied only when
        // the read succeeds.
        Pod().ReadAnalyserStatus(A.Status);
        TWGPositionReply reply;
        if (Pod().ReadWGPosition(reply))
            ReadWGPosition(A, reply);
        ShowWGCur();
    } else if (A.IsLAKind()) {
        // The stop reads whatever capture the pod holds into A.
        A.ReadCapture();
        UpdateRunStopButtons();
    } else {
        return;
    }
    UpdateRunStopButtons();
    FormResize();
}

// ---- IAnalyserWindow ----

void TLAForm::SetLACaptions(bool resetCurMark)
{
    // Mark 2 goes back to column 0 only when asked.
    if (resetCurMark)
        View.Marks[2].Column = 0;
    const std::string title = Program.Title();
    // An empty title leaves the current window title in place.
    if (!title.empty())
        setWindowTitle(Q(title));
    ToolBar2->SetCaptions();
    ToolBar3->SetCaptions();
    ToolBar1->SetCaptions();
    ToolBar2->DrawLAStr();
    // The texts and the kind decide what the panels and the pen row need.
    SizePanels();
    FormResize();
}

void TLAForm::ShowBlankPens() { ToolBar3->ShowBlankPens(); }

void TLAForm::ShowLogicPen() { ToolBar3->ShowLogicPen(); }

void TLAForm::ShowStatusPanels() { ToolBar2->ShowStatusPanels(); }

void TLAForm::UpdateRunStopButtons() { ToolBar1->UpdateRunStopButtons(); }

void TLAForm::CaptureFailed(const std::string &text)
{
    // Posted: the pod's tick that found the loss returns first, and its
    // timer goes on (reconnecting) while the box is open.
    QTimer::singleShot(0, this, Guard([this, text] {
        Prompt().Message(PromptKind::Error, Msg(AnalyserMsgLogicAnalyzer), text, BtnOk);
    }));
}

void TLAForm::ShowWGCur()
{
    // The generator's position is shown through the trigger time, so the trace's trigger mark
    // works as its cursor.
    A.Capture.TriggerTime = A.WGPosition;
    DrawBmpPaint();
}

} // namespace orlo
