// The main window's side of the program-kind and analyser commands: the
// kind button's drop-down, the kind dialog, and the analyser window of the
// analyser subsystem beside the main window (TMainAnalyserWindow); the
// commands themselves are the IDE's (ide/IdeAnalyser.h).
#include "ide/forms/MainAnalyser.h"
#include "common/forms/Guarded.h"
#include "ide/forms/MainForm.h"

#include "analyser/core/AnalyserProgram.h"
#include "analyser/forms/LAForm.h"
#include "common/forms/ModalRunner.h"
#include "common/forms/SharedDialogs.h"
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
const char *const ToolSetItems[LAKindCount] = {"Timer2", "Tracer1", "LogicAnalyzer1", "WaveGenerator1"};
// The tool-bar pictures of the four kinds.
const QStyle::StandardPixmap KindIcons[LAKindCount] = {QStyle::SP_BrowserReload, QStyle::SP_FileDialogDetailedView,
                                                       QStyle::SP_ComputerIcon, QStyle::SP_MediaVolume};
} // namespace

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
// What the analyser commands need of the main window

TMainAnalyserWindow::TMainAnalyserWindow(TMANForm &form) : f_(form) {}

TMainAnalyserWindow::~TMainAnalyserWindow() { delete window_; }

TLAForm &TMainAnalyserWindow::Form()
{
    if (!window_) {
        window_ = new TLAForm(f_.Analyser->Program());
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

bool TMainAnalyserWindow::Visible() const { return window_ && window_->isVisible(); }

bool TMainAnalyserWindow::Chinese() const { return f_.Chinese(); }

bool TMainAnalyserWindow::OptionsDialogOpen() const { return f_.OptionsDialogOpen(); }

void TMainAnalyserWindow::PauseAutoRun(bool pause)
{
    if (pause)
        f_.timer1_->stop();
    else
        f_.timer1_->start();
}

std::optional<TLAKind> TMainAnalyserWindow::ChooseKind(const TKindDialogTexts &texts, TLAKind selected)
{
    TLASetF dialog(&f_);
    dialog.Select(int(selected));
    dialog.setWindowTitle(Q(texts.Title));
    dialog.LAKind->setTitle(Q(texts.GroupTitle));
    for (size_t k = 0; k < texts.Items.size(); ++k)
        dialog.Items[k]->setText(Q(texts.Items[k]));
    dialog.OKBtn->setText(Q(texts.Ok));
    SetCancelHelpTexts(dialog.Cancel, dialog.Help, Chinese());
    if (RunModal(dialog) != QDialog::Accepted)
        return std::nullopt;
    return LAKindOf(unsigned(dialog.Selected()));
}

void TMainAnalyserWindow::ShowKindImage(int image) { f_.ShowLAKindImage(image); }

void TMainAnalyserWindow::UpdateCaptions() { f_.UpdateCaptions(); }

void TMainAnalyserWindow::Wake() { f_.PostWake(); }

void TMainAnalyserWindow::TriggerSettings(bool generator)
{
    if (generator)
        Form().ExecuteWGSetting();
    else
        Form().ExecuteTriggerSetting();
}

void TMainAnalyserWindow::OpenAnalyserView() { f_.OpenSubForm(TagAnalyser); }

void TMainAnalyserWindow::ShowAnalyserWindow(bool activate)
{
    TLAForm &w = Form();
    const bool firstPlace = !w.isVisible() && geometry_.isEmpty() && !placed_;
    if (!w.isVisible() && !geometry_.isEmpty()) {
        w.restoreGeometry(geometry_);
        // Placed where it was, not where the window manager would put a
        // new window.
        if (QWindow *h = w.windowHandle())
            h->setFramePosition(w.frameGeometry().topLeft());
    }
    if (firstPlace) {
        // Its first place: in the middle of the main window's screen, frame
        // and all (the frame's size is known once the window is framed).
        placed_ = true;
        PlaceOnScreen(true);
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
        KeepOnScreen(40);
}

void TMainAnalyserWindow::PlaceOnScreen(bool centre)
{
    if (!window_)
        return;
    TLAForm &w = *window_;
    const QScreen *s = f_.screen();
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

void TMainAnalyserWindow::KeepOnScreen(int triesLeft)
{
    // Once the window manager has framed the window, the frame is known:
    // a window placed partly off the screen is moved onto it.
    QTimer::singleShot(50, &f_, [this, triesLeft] {
        if (f_.closing_ || !Visible())
            return;
        if (window_->frameGeometry() == window_->geometry() && triesLeft > 0) {
            KeepOnScreen(triesLeft - 1);
            return;
        }
        PlaceOnScreen(false);
    });
}

void TMainAnalyserWindow::ShowTitles(const std::string &buttonHint, const std::string &windowTitle)
{
    if (QAction *lw = f_.ActionOf("LWBtn"))
        lw->setToolTip(Q(buttonHint));
    if (window_)
        window_->setWindowTitle(Q(windowTitle));
}

void TMainAnalyserWindow::Hide()
{
    if (!window_)
        return;
    if (window_->isVisible())
        geometry_ = window_->saveGeometry();
    window_->hide();
}

bool TMainAnalyserWindow::PollHeldOff() const { return f_.closing_ || f_.podBusy_; }

std::recursive_mutex &TMainAnalyserWindow::RunLock() { return f_.RunLock; }

void TMainAnalyserWindow::StartPolling()
{
    // Polled on a timer rather than every eighth event: a poll waits for
    // the pod, and Qt delivers far more events than that would allow.
    if (timer_)
        return;
    timer_ = new QTimer(&f_);
    timer_->setObjectName("AnalyserTimer");
    timer_->setSingleShot(true);
    QObject::connect(timer_, &QTimer::timeout, &f_, Guard([this] {
                         // A poll that threw was reported; the next one comes later.
                         const int next = Guarded([this] { return f_.Analyser->Poll(); });
                         timer_->start(next > 0 ? next : 600);
                     }));
    timer_->start(200);
}

// ---------------------------------------------------------------------------
// The main window's commands

void TMANForm::CreateAnalyserCommands()
{
    AnalyserWindow = std::make_unique<TMainAnalyserWindow>(*this);
    Analyser = std::make_unique<TIdeAnalyser>(*AnalyserWindow, common_.DesktopSettings, Debug);
    CreatePodHooks();
    // The kind button offers the kinds.
    QAction *set = ActionOf("LASetBtn");
    auto *menu = new QMenu(this);
    menu->setObjectName("ToolSetMenu");
    for (int k = 0; k < LAKindCount; ++k) {
        QAction *a = menu->addAction(style()->standardIcon(KindIcons[k]), QString());
        a->setObjectName(ToolSetItems[k]);
        a->setCheckable(true);
        a->setData(k);
        connect(a, &QAction::triggered, this, Guard([this, k] { Analyser->SelectKind(TLAKind(k)); }));
    }
    connect(menu, &QMenu::aboutToShow, this, Guard([this, menu] {
                const auto items = Analyser->KindItems();
                for (int k = 0; k < LAKindCount; ++k) {
                    QAction *a = menu->findChild<QAction *>(ToolSetItems[k]);
                    if (!a)
                        continue;
                    a->setText(Q(items[size_t(k)].Text));
                    a->setEnabled(items[size_t(k)].Enabled);
                    a->setChecked(items[size_t(k)].Checked);
                }
            }));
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

void TMANForm::SetupLAKind() { Analyser->SetupKind(); }

void TMANForm::HideAnalyser()
{
    if (AnalyserWindow)
        AnalyserWindow->Hide();
}

} // namespace orlo
