#include "ide/forms/IdeViews.h"

#include "mcs51/MemoryImages.h"
#include "common/MessageNumbers.h"
#include "common/forms/Gauge.h"
#include "common/forms/Guarded.h"
#include "common/forms/ScreenFit.h"
#include "debuginfo/DebugInfo.h"
#include "debuginfo/expr/Evaluator.h"
#include "debuginfo/regdefs/RegisterDefs.h"
#include "ide/forms/MainForm.h"
#include "ide/forms/MainSource.h"
#include "link/run/RunCommands.h"
#include "toolchain/disasm/Disassembler.h"
#include "podproto/ChipModels.h"
#include "views/Peripherals.h"
#include "views/ViewHost.h"
#include "views/forms/MemoryViewForm.h"
#include "views/forms/PeripheralForms.h"
#include "views/forms/RegisterForms.h"
#include "views/forms/TracerForm.h"

#include <QApplication>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace orlo {

// What the views ask of the main window.
class TIdeViews::THost : public IViewHost, public ITraceHost {
public:
    THost(TMANForm &form, TIdeViews &views) : form_(form), views_(views) {}

    void RefreshAllViews() override { form_.RefreshAllViews(); }
    bool EvaluateText(const std::string &text, uint32_t &value) override
    {
        bool real = false;
        return ParseTypedValue(text, value, real);
    }
    bool ParseValueText(const std::string &text, uint32_t &value) override { return EvaluateText(text, value); }
    bool ParseTypedValue(const std::string &text, uint32_t &value, bool &real) override
    {
        real = false;
        if (!views_.evaluator_)
            return false;
        views_.evaluator_->TargetPC = form_.Debug.State().TargetPC;
        views_.evaluator_->Chinese = form_.Chinese();
        // A name of the program may read the target through the link.
        std::lock_guard<std::recursive_mutex> lock(form_.Debug.LinkLock());
        TExprValue v;
        if (!views_.evaluator_->EvaluateText(text, v))
            return false;
        value = static_cast<uint32_t>(v.Value);
        real = v.Kind == 8; // an IEEE single (REAL, FLOAT)
        return true;
    }
    uint16_t TargetPC() const override { return form_.Debug.State().TargetPC; }
    bool Chinese() const override { return form_.Chinese(); }
    TProject *Project() override { return &form_.Project; }
    TObjectFiles *ObjectFiles() override { return &form_.ObjectFiles(); }
    void LoadObjectAs() override { form_.LoadOBJas1Click(); }
    void SaveObjectAs() override { form_.SaveOBJas1Click(); }
    void ClearMessages() override { form_.Messages.ClearMessages(); }
    void ShowMessageGroup() override { form_.Messages.CloseMessageGroup(true); }
    bool TargetBusy() const override { return !form_.Debug.Control()->IsIdle(); }
    std::string CaretExpr() const override { return form_.Code ? form_.Code->CaretExprUpper() : std::string(); }
    // Code bytes changed: the disassembly lines are walked again where the
    // window shows them.
    void RepaintDisassembly() override { form_.ResetDasmWindow(); }
    void AddWatch(const TWatchItem &item) override
    {
        if (form_.Code)
            form_.Code->AddWatchItem(item);
    }
    uint8_t DisplayFormat() const override { return form_.Project.ProjectSettings.DisplayFormat; }

    // ---- the trace list ----
    uint32_t CrystalHz() const override
    {
        const int32_t hz = form_.Project.ProjectSettings.CrystalHz;
        return hz > 0 ? static_cast<uint32_t>(hz) : 0;
    }
    std::string Disassemble(uint16_t address) override
    {
        const TMemoryImages &images = form_.Debug.Images();
        TDisassembler d([&images](uint16_t a) -> uint8_t { return images.CodeImage[a]; });
        d.DisassembleAt(address);
        return d.DisasmLine;
    }
    bool FoundSourceD(uint16_t address, std::string &lineText, std::string &fileName) override
    {
        return form_.Code && form_.Code->Views().FoundSourceD(address, fileName, lineText);
    }
    void TraceListAdd() override { form_.TraceListAdd(); }
    void GotoPC(uint16_t address) override { form_.GotoPC(address, -1); }
    bool TargetRunning() const override { return !form_.Debug.Control()->IsIdle(); }
    void RequestSnapshot() override { form_.Debug.Session().RequestTraceSnapshot(); }
    void StartProgress(const std::string &caption, int maximum) override
    {
        if (form_.Gauge)
            orlo::StartProgress(*form_.Gauge, uint16_t(std::clamp(maximum, 0, 0xFFFF)), caption);
    }
    void StepProgress() override
    {
        if (form_.Gauge)
            orlo::StepProgress(*form_.Gauge);
    }
    void ClearProgress() override
    {
        if (form_.Gauge)
            orlo::ClearProgress(*form_.Gauge);
    }

private:
    TMANForm &form_;
    TIdeViews &views_;
};

TIdeViews::TIdeViews(TMANForm &form)
    : form_(form), host_(std::make_unique<THost>(form, *this)),
      defs_(std::make_unique<TRegisterDefState>())
{
    ReloadRegisterDefs();
    session_ = &form.Debug.Session();
    auto [model, images] = form.Debug.TargetMemory();
    sfr_ = std::make_unique<TSfrAccess>(model, images);
    evaluator_ = std::make_unique<TExpressionEvaluator>(form.DebugInfo, *defs_, model);

    const std::pair<int, TDataKind> dumps[] = {{TagData, TDataKind::Data},   {TagCode, TDataKind::Code},
                                               {TagXData, TDataKind::XData}, {TagPData, TDataKind::PData},
                                               {TagBit, TDataKind::Bit}};
    for (auto [tag, kind] : dumps) {
        auto *view = new TDataBase(kind, model, images, *host_);
        Memory[tag] = view;
        form.SetViewWidget(tag, view);
        form.SetViewRefresh(tag, [this, view] {
            Follow();
            view->DataGridRepaint();
        });
    }
    SfrView = new TRegisterForm(TRegisterView::TKind::Sfr, model, images, *host_, defs_.get());
    form.SetViewWidget(TagSfr, SfrView);
    form.SetViewRefresh(TagSfr, [this] {
        Follow();
        SfrView->RefreshRegisterViews();
        RefreshPeripherals();
    });
    RegView = new TRegisterForm(TRegisterView::TKind::Reg, model, images, *host_);
    form.SetViewWidget(TagRegisters, RegView);
    form.SetViewRefresh(TagRegisters, [this] {
        Follow();
        RegView->RefreshRegisterViews();
        RefreshPeripherals();
    });
    Tracer = new TTracerF(form.Trace, *host_);
    form.SetViewWidget(TagTrace, Tracer);
    form.SetViewRefresh(TagTrace, [this] { Tracer->FillList(); });

    PeripheralViews = std::make_unique<TPeripheralViews>(*sfr_, *host_, [this] { return host_->CrystalHz(); }, &form);
    // The Peripherals menu (the main window's menu table), whose captions
    // are set here.
    Peripherals = form.findChild<QMenu *>("Peripherals");
    SetCaptions();
    // A new session may take the old one's address: the views rebind
    // whatever the address.
    form.Debug.SessionChanged = [this] {
        session_ = nullptr;
        Follow();
    };
}

TIdeViews::~TIdeViews() { form_.Debug.SessionChanged = nullptr; }

std::string TIdeViews::ChipName() const
{
    const int32_t chip = form_.Project.ProjectSettings.ChipIndex;
    const size_t row = static_cast<size_t>(chip >= 0 && chip < ChipCount ? chip + 1 : 1);
    return std::string(ChipModelTable[row].Name);
}

void TIdeViews::ReloadRegisterDefs()
{
    RebuildSfrList(*defs_, ChipName());
    if (SfrView)
        SfrView->RebuildRows();
}

bool TIdeViews::EvaluateText(const std::string &text, uint32_t &value) { return host_->EvaluateText(text, value); }

void TIdeViews::Follow()
{
    const TSessionOperations &s = form_.Debug.Session();
    if (&s == session_)
        return;
    session_ = &s;
    auto [model, images] = form_.Debug.TargetMemory();
    for (TDataBase *v : Memory)
        if (v)
            v->View().Rebind(model, images);
    SfrView->View().Rebind(model, images);
    RegView->View().Rebind(model, images);
    sfr_->Rebind(model, images);
    evaluator_ = std::make_unique<TExpressionEvaluator>(form_.DebugInfo, *defs_, model);
}

void TIdeViews::RefreshPeripherals()
{
    Follow();
    PeripheralViews->RefreshOpen();
}

void TIdeViews::SetCaptions()
{
    const bool zh = form_.Chinese();
    Peripherals->setTitle(QString::fromStdString(GetMessageText(MsgPeripherals, zh)));
    const auto items = Peripherals->actions();
    for (int i = 0; i < items.size() && i < int(MsgPeripheralViews.size()); ++i)
        items[i]->setText(QString::fromStdString(GetMessageText(MsgPeripheralViews[size_t(i)], zh)));
    for (TDataBase *v : Memory)
        if (v)
            v->SetCaptions();
    SfrView->SetCaptions();
    RegView->SetCaptions();
    PeripheralViews->SetCaptions();
    Tracer->FillList(); // its headers
}

void TIdeViews::ShowPeripheral(TPeripheral which)
{
    TPeripheralViews &p = *PeripheralViews;
    QWidget *const windows[] = {p.Ports, p.T0, p.T1, p.T2, p.RS232, p.Int};
    QWidget *window = windows[size_t(which)];
    Follow();
    const bool opening = !window->isVisible();
    switch (which) {
    case TPeripheral::Ports: p.Ports->ShowPortsView(); break;
    case TPeripheral::Timer0: p.T0->ShowView(); break;
    case TPeripheral::Timer1: p.T1->ShowView(); break;
    case TPeripheral::Timer2: p.T2->ShowView(); break;
    case TPeripheral::Serial: p.RS232->ShowView(); break;
    case TPeripheral::Interrupts: p.Int->ShowView(); break;
    }
    // Placed once shown: its size is known only then.
    if (opening)
        PlacePeripheralWindow(window);
}

QRect TIdeViews::ScreenArea() const
{
    QScreen *screen = form_.screen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

QRect TIdeViews::MainTitleBar() const
{
    const QRect frame = form_.frameGeometry(), inner = form_.geometry();
    if (!form_.isVisible() || inner.top() <= frame.top())
        return {};
    return QRect(frame.left(), frame.top(), frame.width(), inner.top() - frame.top());
}

void TIdeViews::PlacePeripheralWindow(QWidget *window)
{
    // A window opening again keeps the place the user left it at.
    if (window->property("Placed").toBool())
        return;
    window->setProperty("Placed", true);
    window->removeEventFilter(this);
    window->installEventFilter(this);
    // Its fixed size follows the texts just set: the layout settles first.
    QApplication::sendPostedEvents(window, QEvent::LayoutRequest);
    for (QWidget *child : window->findChildren<QWidget *>())
        QApplication::sendPostedEvents(child, QEvent::LayoutRequest);
    if (window->layout())
        window->layout()->activate();
    // Where a window manager frames the windows (the main window has its
    // frame), the window is placed once it has its frame and its size; a
    // place asked for before would reach the window manager too late.
    const bool framing = form_.frameGeometry().size() != form_.size();
    if (framing && window->frameGeometry().size() == window->size()) {
        window->setProperty("Placing", true);
        return;
    }
    PlaceBesideOthers(window);
}

void TIdeViews::PlaceBesideOthers(QWidget *window)
{
    // The title bar first: the last one is the window opened last, which a
    // crowded screen leaves uncovered above all.
    QList<QRect> taken;
    if (const QRect title = MainTitleBar(); !title.isEmpty())
        taken.push_back(title);
    TPeripheralViews &p = *PeripheralViews;
    for (QWidget *w : std::initializer_list<QWidget *>{p.Ports, p.T0, p.T1, p.T2, p.RS232, p.Int})
        if (w != window && w->isVisible())
            taken.push_back(w->frameGeometry());
    window->move(orlo::PlaceBesideOthers(window->frameGeometry().size(), taken, ScreenArea()));
}

void TIdeViews::FitPeripheralWindow(QWidget *window)
{
    if (!window->isVisible())
        return;
    const QRect area = ScreenArea(), frame = window->frameGeometry();
    // A window that widening pushed to the left goes back to where it was as
    // it narrows again (as far as the screen allows), unless it was moved
    // since. Whether it was is judged as it narrows, where it rests: the
    // window manager's reports of places it had on its way (a report of the
    // place before the push, late under load) pass while it is wide.
    const QVariant home = window->property("HomeLeft");
    const bool narrowed = home.isValid() && frame.width() < window->property("PushedWidth").toInt();
    const bool pushed = home.isValid() && window->property("PushedTo").toPoint() == frame.topLeft();
    const int left = narrowed && pushed ? home.toInt() : frame.left();
    if (narrowed)
        window->setProperty("HomeLeft", QVariant());
    QRect fitted = frame;
    fitted.moveLeft(std::max(area.left(), std::min(left, area.left() + area.width() - frame.width())));
    fitted.moveTop(std::max(area.top(), std::min(frame.top(), area.top() + area.height() - frame.height())));
    const QRect title = MainTitleBar();
    if (!title.isEmpty() && fitted.intersects(title))
        fitted.moveTop(std::min(title.bottom() + 1, std::max(area.top(), area.top() + area.height() - frame.height())));
    if (!window->property("HomeLeft").isValid() && !narrowed && fitted.left() < frame.left()) {
        window->setProperty("HomeLeft", frame.left());
        window->setProperty("PushedWidth", frame.width());
        window->setProperty("PushedTo", fitted.topLeft());
    } else if (pushed && !narrowed) {
        window->setProperty("PushedTo", fitted.topLeft());
    }
    if (fitted.topLeft() == frame.topLeft()) {
        window->setProperty("Refits", 0);
        return;
    }
    // A window manager that keeps putting the window back wins after a few tries.
    const int tries = window->property("Refits").toInt();
    if (tries >= 5)
        return;
    window->setProperty("Refits", tries + 1);
    window->move(fitted.topLeft());
}

bool TIdeViews::eventFilter(QObject *watched, QEvent *event)
{
    // A placed window, moved or resized by the window manager (its frame
    // arriving) or by itself (the source panel widening it), ends inside
    // the screen and off the main window's title bar.
    auto *window = qobject_cast<QWidget *>(watched);
    if (window && window->isWindow() && window->property("Placed").toBool() &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        if (!window->property("Placing").toBool()) {
            QTimer::singleShot(0, window, Guard([this, window] { FitPeripheralWindow(window); }));
        } else if (window->frameGeometry().size() != window->size()) {
            window->setProperty("Placing", false);
            QTimer::singleShot(0, window, Guard([this, window] { PlaceBesideOthers(window); }));
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace orlo
