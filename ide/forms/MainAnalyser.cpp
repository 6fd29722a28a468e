// The main window's program-kind and analyser commands: the kind dialog
// and the drop-down of LASetBtn, the trigger or generator settings, and the
// analyser window of the analyser subsystem over the IDE's pod link.
#include "ide/forms/MainAnalyser.h"
#include "common/MessageNumbers.h"
#include "common/Prompt.h"
#include "common/forms/Guarded.h"
#include "ide/forms/MainForm.h"

#include "analyser/core/AnalyserProgram.h"
#include "analyser/core/AnalyserState.h"
#include "analyser/forms/LAForm.h"
#include "analyserlink/LinkAnalyserPod.h"
#include "common/forms/ModalRunner.h"
#include "common/forms/SharedDialogs.h"
#include "builder/BuildOutputs.h"
#include "common/forms/QtText.h"

#include <QAction>
#include <QScreen>
#include <QStyle>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace orlo {

namespace {
const char *const ToolSetItems[4] = {"Timer2", "Tracer1", "LogicAnalyzer1", "WaveGenerator1"};
const uint16_t KindCaptions[4] = {MsgTimerKind, MsgTracerKind, MsgLogicAnalyzerKind, MsgGeneratorKind};
// The tool-bar pictures of the four kinds.
const QStyle::StandardPixmap KindIcons[4] = {QStyle::SP_BrowserReload, QStyle::SP_FileDialogDetailedView,
                                             QStyle::SP_ComputerIcon, QStyle::SP_MediaVolume};

// The kind's caption, padded with blanks to 15 characters for the first two.
std::string KindCaption(int kind, bool chinese)
{
    std::string t = GetMessageText(KindCaptions[kind], chinese);
    if (kind < 2 && !chinese && t.size() < 15)
        t.append(15 - t.size(), ' ');
    return t;
}
} // namespace

// ---------------------------------------------------------------------------
// The analyser's pod: the IDE's link (which the IDE connects), or none.

class TIdeAnalyserSession : public IPodSession, public IAnalyserPod {
public:
    explicit TIdeAnalyserSession(TMANForm &form) : form_(form) {}

    TSessionOperations &Session() const { return form_.Debug.Session(); }
    // The session's link in pod mode (made for each call: a new mode builds
    // a new session), else none.
    std::optional<TLinkAnalyserPod> Pod() const { return form_.Debug.AnalyserPod(); }

    // The IDE owns the port: the analyser never searches, opens or closes
    // it, and never sets the link's latches.
    bool PortSearchBusy() const override { return form_.OptionsDialogOpen() || Session().PortSearchBusy(); }
    bool Connect(TLAKind, bool) override { return Session().PodConnected() && !Session().LinkFailed(); }
    void Disconnect() override {}
    bool LinkFailed() const override { return !Session().OnPod() || Session().LinkFailed(); }
    void SetLinkFailed(bool) override {}
    bool TargetLost() const override { return Session().TargetLost(); }
    uint32_t PodID() const override { return Session().PodID(); }
    uint8_t PodKind() const override { return Session().PodKind(); }
    bool ReadPenValues(std::array<uint16_t, 8> &values) override { return Session().ReadPenValues(values); }
    IAnalyserPod &AnalyserPod() override { return *this; }

    // ---- IAnalyserPod: the link's analyser commands, nothing without a link ----
    void WriteLAReg(uint8_t reg, uint8_t value) override
    {
        if (auto pod = Pod())
            pod->WriteLAReg(reg, value);
    }
    bool ReadLAReg(uint8_t reg, uint8_t &value) override
    {
        auto pod = Pod();
        return pod && pod->ReadLAReg(reg, value);
    }
    void SendTriggerSettings(uint8_t laControl, const std::array<uint8_t, 8> &trigger) override
    {
        if (auto pod = Pod())
            pod->SendTriggerSettings(laControl, trigger);
    }
    bool ReadAnalyserStatus(TAnalyserStatus &status) override
    {
        auto pod = Pod();
        return pod && pod->ReadAnalyserStatus(status);
    }
    bool ReadCaptureBlock(std::array<uint8_t, 60> &block) override
    {
        auto pod = Pod();
        return pod && pod->ReadCaptureBlock(block);
    }
    void SendWGConfig(uint8_t wgControl, uint8_t outputMask, uint8_t lengthLo, uint8_t lengthHi) override
    {
        if (auto pod = Pod())
            pod->SendWGConfig(wgControl, outputMask, lengthLo, lengthHi);
    }
    bool ReadWGPosition(TWGPositionReply &reply) override
    {
        auto pod = Pod();
        return pod && pod->ReadWGPosition(reply);
    }
    void WriteGeneratorBlock(const uint8_t *data1024) override
    {
        if (auto pod = Pod())
            pod->WriteGeneratorBlock(data1024);
    }
    void Sleep(int milliseconds) override
    {
        if (auto pod = Pod())
            pod->Sleep(milliseconds);
    }

private:
    TMANForm &form_;
};

TIdeAnalyser::TIdeAnalyser(TMANForm &form)
    : form_(form), analyser_(std::make_unique<TAnalyser>(THostProfile::For(AnalyserHost::Ide))),
      session_(std::make_unique<TIdeAnalyserSession>(form))
{
    analyser_->StartUp(LAKindOf(form.Common().DesktopSettings.LAKind));
    analyser_->UseChinese = form.Chinese();
    program_ = std::make_unique<TAnalyserProgram>(*analyser_, *session_);
}

TIdeAnalyser::~TIdeAnalyser() { delete window_; }

TAnalyser &TIdeAnalyser::A() { return *analyser_; }
TAnalyserProgram &TIdeAnalyser::Program() { return *program_; }

TLAForm &TIdeAnalyser::Window()
{
    if (!window_) {
        window_ = new TLAForm(*program_);
        window_->setObjectName("LAForm");
        // A window of its own beside the main window, which alone decides
        // when the program ends: Exit closes it with the rest.
        window_->setAttribute(Qt::WA_QuitOnClose, false);
        window_->Runner = [](QDialog &d) { return RunModal(d); };
        window_->SetLACaptions(false);
        // The main window's analyser timer polls: the window has no timer
        // of its own here.
    }
    return *window_;
}

void TIdeAnalyser::SetupLAKind(bool clearPenCounters)
{
    analyser_->LAKind = LAKindOf(form_.Common().DesktopSettings.LAKind);
    analyser_->UseChinese = form_.Chinese();
    if (session_->Connect(analyser_->LAKind, false)) {
        analyser_->PodKind = session_->PodKind();
        if (clearPenCounters)
            program_->ClearLogicPenCounters();
        program_->SetupLAKind();
    } else {
        program_->PodConnected = false;
    }
}

void TIdeAnalyser::StartForRun()
{
    if (!session_->Connect(analyser_->LAKind, false))
        return;
    std::lock_guard<std::recursive_mutex> lock(program_->RunLock);
    TAnalyser &a = *analyser_;
    if (a.IsLAKind() && a.IsLAAuto()) {
        a.StartLA();
    } else if (a.IsWGKind() && a.IsWGAuto()) {
        a.WGRunning = true;
        a.StartWG(false);
    }
}

void TIdeAnalyser::ResetForTarget(bool pod)
{
    std::lock_guard<std::recursive_mutex> lock(program_->RunLock);
    TAnalyser &a = *analyser_;
    if (!a.IsWGKind())
        a.Capture.RecordCount = 0;
    if (!pod || !a.IsWGKind() || !session_->Connect(analyser_->LAKind, false))
        return;
    // The generator's reset pulse; its control byte itself is unchanged.
    session_->WriteLAReg(4, uint8_t(a.WGControl | 0x02));
    a.WGPosition = 0;
    if (window_)
        window_->ShowWGCur();
}

int TIdeAnalyser::Poll() { return program_->Tick(); }

void TIdeAnalyser::ClearRunning()
{
    analyser_->LARunning = false;
    analyser_->WGRunning = false;
    analyser_->Capture.Count = 0;
}

void TIdeAnalyser::SetCaptions()
{
    analyser_->UseChinese = form_.Chinese();
    if (window_)
        window_->SetLACaptions(false);
    if (!form_.Debug.Simulator() && analyser_->IsLAKind() && !session_->LinkFailed() && window_)
        window_->UpdateRunStopButtons();
}

// ---------------------------------------------------------------------------
// The kind dialog

TLASetF::TLASetF(QWidget *parent) : QDialog(parent)
{
    setObjectName("LASetF");
    LAKind = new QGroupBox(this);
    LAKind->setObjectName("LAKind");
    auto *items = new QVBoxLayout(LAKind);
    for (size_t i = 0; i < Items.size(); ++i) {
        Items[i] = new QRadioButton(LAKind);
        Items[i]->setObjectName(QString("LAKindItem%1").arg(i));
        items->addWidget(Items[i]);
    }
    QHBoxLayout *buttons = ActionCancelHelpRow(this, "OKBtn", OKBtn, Cancel, Help);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(LAKind);
    layout->addLayout(buttons);
}

int TLASetF::Selected() const
{
    for (size_t i = 0; i < Items.size(); ++i)
        if (Items[i]->isChecked())
            return int(i);
    return 0;
}

void TLASetF::Select(int index) { Items[size_t(index >= 0 && index < 4 ? index : 0)]->setChecked(true); }

// ---------------------------------------------------------------------------
// The main window's commands

void TMANForm::CreateAnalyserCommands()
{
    Analyser = std::make_unique<TIdeAnalyser>(*this);
    CreatePodHooks();
    // The kind button offers the kinds.
    QAction *set = ActionOf("LASetBtn");
    auto *menu = new QMenu(this);
    menu->setObjectName("ToolSetMenu");
    for (int k = 0; k < 4; ++k) {
        QAction *a = menu->addAction(style()->standardIcon(KindIcons[k]), QString());
        a->setObjectName(ToolSetItems[k]);
        a->setCheckable(true);
        a->setData(k);
        connect(a, &QAction::triggered, this, Guard([this, a] { ToolSetClick(a); }));
    }
    connect(menu, &QMenu::aboutToShow, this, Guard([this] { ToolSetMenuPopup(); }));
    if (auto *b = qobject_cast<QToolButton *>(findChild<QToolBar *>("ToolBar4")->widgetForAction(set))) {
        b->setMenu(menu);
        b->setPopupMode(QToolButton::MenuButtonPopup);
    }
    ShowLAKindImage(LAKindImage(common_.DesktopSettings.LAKind));
}

void TMANForm::ShowLAKindImage(int imageIndex)
{
    QAction *set = ActionOf("LASetBtn");
    if (!set)
        return;
    int kind = 0;
    for (int k = 0; k < LAKindCount; ++k)
        if (LAKindImage(TLAKind(k)) == imageIndex)
            kind = k;
    set->setIcon(style()->standardIcon(KindIcons[kind]));
    set->setProperty("Image", imageIndex);
}

void TMANForm::SetupLAKind()
{
    if (Debug.Session().OnPod()) {
        Debug.Session().SetLAKind(LAKindOf(common_.DesktopSettings.LAKind));
        // The analyser follows through ReinitialiseExtraFunction. A kind
        // that needed other pod images connected again and reset the
        // target: the status bar and the execution mark follow it.
        if (Debug.Session().ReselectLAKind()) {
            Debug.Session().RequestRefresh(RefreshStopped);
            PostWake();
        }
        return;
    }
    if (Analyser)
        Analyser->SetupLAKind();
}

void TMANForm::LASetBtnClick()
{
    const bool autoRun = Debug.State().AutoRunOn != 0;
    if (autoRun)
        timer1_->stop();
    TLASetF dialog(this);
    dialog.Select(int(LAKindOf(common_.DesktopSettings.LAKind)));
    dialog.setWindowTitle(Q(Text(MsgAnalyserGeneratorSetting)));
    dialog.LAKind->setTitle(Q(Text(MsgModeSelect)));
    const auto available = Debug.Session().LAKindsAvailable();
    for (int k = 0; k < 4; ++k)
        dialog.Items[size_t(k)]->setText(Q(KindCaption(k, Chinese()) + NotSupportedSuffix(available[size_t(k)], Chinese())));
    dialog.OKBtn->setText(Q(Text(MsgOk)));
    SetCancelHelpTexts(dialog.Cancel, dialog.Help, Chinese());
    if (RunModal(dialog) == QDialog::Accepted) {
        common_.DesktopSettings.LAKind = LAKindOf(unsigned(dialog.Selected()));
        SetupLAKind();
        UpdateCaptions();
    }
    if (autoRun)
        timer1_->start();
    ShowLAKindImage(LAKindImage(common_.DesktopSettings.LAKind));
    if (Analyser)
        Analyser->A().InitChannelTable();
}

void TMANForm::ToolSetMenuPopup()
{
    const int k = int(LAKindOf(common_.DesktopSettings.LAKind));
    const auto available = Debug.Session().LAKindsAvailable();
    for (int i = 0; i < 4; ++i) {
        QAction *a = findChild<QAction *>(ToolSetItems[i]);
        if (!a)
            continue;
        a->setText(Q(KindCaption(i, Chinese())));
        a->setEnabled(available[size_t(i)]);
        a->setChecked(k == i);
    }
}

void TMANForm::ToolSetClick(QAction *item)
{
    if (!item || !item->data().isValid())
        return;
    const TLAKind kind = LAKindOf(item->data().toUInt());
    ShowLAKindImage(LAKindImage(kind));
    common_.DesktopSettings.LAKind = kind;
    SetupLAKind();
    UpdateCaptions();
}

void TMANForm::TrigBtnClick()
{
    const TLAKind kind = LAKindOf(common_.DesktopSettings.LAKind);
    if (!IsAnalyserKind(kind) || !Analyser)
        return;
    const bool autoRun = Debug.State().AutoRunOn != 0;
    if (autoRun)
        timer1_->stop();
    if (IsLAKind(kind))
        Analyser->Window().ExecuteTriggerSetting();
    else
        Analyser->Window().ExecuteWGSetting();
    if (autoRun)
        timer1_->start();
}

void TMANForm::Logicanalyzer2Click()
{
    if (!IsAnalyserKind(LAKindOf(common_.DesktopSettings.LAKind))) {
        Prompt().Message(PromptKind::Information, "", Text(MsgAnalyserWindowKinds), BtnOk);
        return;
    }
    OpenSubForm(TagAnalyser);
}

void TMANForm::LWBtnClick() { ShowAnalyserWindow(true); }

void TMANForm::ShowAnalyserWindow(bool activate)
{
    if (!IsAnalyserKind(LAKindOf(common_.DesktopSettings.LAKind)) || Debug.Simulator() || !Analyser)
        return;
    TLAForm &w = Analyser->Window();
    const bool firstPlace = !w.isVisible() && analyserGeometry_.isEmpty() && !analyserPlaced_;
    if (!w.isVisible() && !analyserGeometry_.isEmpty()) {
        w.restoreGeometry(analyserGeometry_);
        // Placed where it was, not where the window manager would put a
        // new window.
        if (QWindow *h = w.windowHandle())
            h->setFramePosition(w.frameGeometry().topLeft());
    }
    if (firstPlace) {
        // Its first place: in the middle of the main window's screen, frame
        // and all (the frame's size is known once the window is framed).
        analyserPlaced_ = true;
        PlaceAnalyserOnScreen(true);
    }
    // Opened by the connect, the window leaves the keyboard in the window
    // the user works in (the first key after the connect's boxes goes to
    // the source window, not to the analyser).
    w.setAttribute(Qt::WA_ShowWithoutActivating, !activate);
    // A window made before keeps what the attribute was then: its window
    // is told each time.
    if (QWindow *h = w.windowHandle())
        h->setProperty("_q_showWithoutActivating", !activate);
    if (w.isMinimized())
        w.showNormal();
    else
        w.show();
    // In front of the main window, also a maximised one: the window
    // manager stacks a window shown without the focus below the focused one.
    w.raise();
    if (activate)
        w.activateWindow();
    if (firstPlace)
        KeepAnalyserOnScreen(40);
}

void TMANForm::PlaceAnalyserOnScreen(bool centre)
{
    if (!Analyser || !Analyser->WindowMade())
        return;
    TLAForm &w = Analyser->Window();
    const QScreen *s = screen();
    if (!s)
        return;
    const QRect area = s->availableGeometry();
    const QRect inner = w.geometry(), outer = w.frameGeometry();
    // Not framed yet: a title bar and borders of a usual size are reckoned.
    const QMargins margins = outer != inner ? QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                                                       outer.right() - inner.right(), outer.bottom() - inner.bottom())
                                            : QMargins(4, 28, 4, 4);
    const QRect frame = inner.marginsAdded(margins);
    QPoint at = centre ? area.center() - QPoint(frame.width() / 2, frame.height() / 2) : frame.topLeft();
    at.setX(std::max(area.left(), std::min(at.x(), area.right() + 1 - frame.width())));
    at.setY(std::max(area.top(), std::min(at.y(), area.bottom() + 1 - frame.height())));
    if (centre || at != frame.topLeft())
        w.move(at); // a window's position is its frame's
}

void TMANForm::KeepAnalyserOnScreen(int triesLeft)
{
    // Once the window manager has framed the window, the frame is known:
    // a window placed partly off the screen is moved onto it.
    QTimer::singleShot(50, this, [this, triesLeft] {
        if (closing_ || !Analyser || !Analyser->WindowMade() || !Analyser->Window().isVisible())
            return;
        TLAForm &w = Analyser->Window();
        if (w.frameGeometry() == w.geometry() && triesLeft > 0) {
            KeepAnalyserOnScreen(triesLeft - 1);
            return;
        }
        PlaceAnalyserOnScreen(false);
    });
}

void TMANForm::AnalyserCaptions()
{
    const std::string title = Text(IsWGKind(LAKindOf(common_.DesktopSettings.LAKind)) ? MsgOrloGeneratorTitle : MsgLogicAnalyzerTitle);
    if (QAction *lw = ActionOf("LWBtn"))
        lw->setToolTip(Q(title));
    Analyser->SetCaptions();
    // The analyser and the generator keep the title their own captions give
    // them (with the pod's serial number, or that none is connected), the
    // same as at the connect, so that a language switch does not rename the
    // window; the other kinds take the button's hint.
    if (Analyser->WindowMade()) {
        const std::string own = Analyser->Program().Title();
        Analyser->Window().setWindowTitle(Q(own.empty() ? title : own));
    }
}

void TMANForm::HideAnalyser()
{
    if (Analyser && Analyser->WindowMade()) {
        TLAForm &w = Analyser->Window();
        if (w.isVisible())
            analyserGeometry_ = w.saveGeometry();
        w.hide();
    }
}

int TMANForm::PollAnalyser()
{
    // No pod or another kind: nothing to poll; look again soon.
    constexpr int IdleInterval = 200;
    if (!Analyser || closing_ || podBusy_ || Debug.Simulator() || !IsAnalyserKind(LAKindOf(common_.DesktopSettings.LAKind)))
        return IdleInterval;
    std::lock_guard<std::recursive_mutex> run(RunLock);
    return Analyser->Poll();
}

void TMANForm::StartAnalyserTimer()
{
    // Polled on a timer rather than every eighth event: a poll waits for
    // the pod, and Qt delivers far more events than that would allow.
    if (analyserTimer_)
        return;
    analyserTimer_ = new QTimer(this);
    analyserTimer_->setObjectName("AnalyserTimer");
    analyserTimer_->setSingleShot(true);
    connect(analyserTimer_, &QTimer::timeout, this, Guard([this] {
                // A poll that threw was reported; the next one comes later.
                const int next = Guarded([this] { return PollAnalyser(); });
                analyserTimer_->start(next > 0 ? next : 600);
            }));
    analyserTimer_->start(200);
}

} // namespace orlo
