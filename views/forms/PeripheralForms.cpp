/*
 * Builds the register windows over the registers held by TSfrAccess: a grid of port bits, timers 0
 * and 1, timer 2, the serial port and the interrupt table, plus TPeripheralViews, which creates
 * and refreshes the six. The timer, serial and interrupt windows derive from TPeriphFrame. It
 * gives each a left panel of controls, a right panel of generated source that starts hidden, and
 * BitBox check boxes each tied to one register bit. Edits flow into the registers through sfr_ and
 * then host_.RefreshAllViews. Refresh flows back: it reads the registers and sets widgets with
 * signals blocked, so refreshing never writes. TPeripheralViews refreshes only windows whose Open
 * flag is set; ShowView and ShowPortsView set that flag and closeEvent clears it.
 */
#include "views/forms/PeripheralForms.h"

#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "common/forms/QtText.h"
#include "common/Prompt.h"
#include "common/forms/Guarded.h"
#include "views/ViewHost.h"
#include "views/forms/BlockDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace orlo {

using namespace sfr;

namespace {


// Blocks signals so the currentIndexChanged handlers, which write registers, do not fire while
// Refresh loads a value. The earlier blocking state is restored rather than cleared.
void SetIndexQuietly(QComboBox *box, int index)
{
    const bool was = box->blockSignals(true);
    box->setCurrentIndex(index);
    box->blockSignals(was);
}

// Same as SetIndexQuietly for check boxes; RefreshBoxes and the port grid load bits through it.
void SetCheckedQuietly(QCheckBox *box, bool on)
{
    const bool was = box->blockSignals(true);
    box->setChecked(on);
    box->blockSignals(was);
}

} // namespace

// ---- register edit ----

TRegisterEdit::TRegisterEdit(const QString &label, bool word, QWidget *parent)
    : QWidget(parent), Label(new QLabel(label)), Edit(new QLineEdit), word_(word)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(Label);
    row->addWidget(Edit);
    // The edit is sized to the widest value text for its width plus 16 pixels. Labels are sized to
    // "RCAP2" so the edits line up across rows.
    Edit->setFixedWidth(QFontMetrics(Edit->font()).horizontalAdvance(word ? "0FFFFH" : "0FFH") + 16);
    Label->setMinimumWidth(QFontMetrics(Label->font()).horizontalAdvance("RCAP2") + 6);
    // The filter catches focus in and out on the edit; a commit happens on leaving the field or on
    // Return.
    Edit->installEventFilter(this);
    connect(Edit, &QLineEdit::returnPressed, this, Guard([this] { Exit(); }));
}

void TRegisterEdit::SetValue(uint16_t value)
{
    // The hex text goes through SetText, so it also becomes the saved value a later commit
    // compares against.
    SetText(QString::fromStdString(word_ ? HexWordText(value) : HexByteText(static_cast<uint8_t>(value))));
}

QString TRegisterEdit::Text() const { return Edit->text(); }

void TRegisterEdit::SetText(const QString &text)
{
    Edit->setText(text);
    // saved_ follows every programmatic change, so it always holds the last value shown.
    saved_ = text;
}

void TRegisterEdit::Enter()
{
    // Focus-in takes a snapshot and arms exactly one commit.
    saved_ = Edit->text();
    entered_ = true;
}

void TRegisterEdit::Exit()
{
    // entered_ makes a commit happen once per focus visit. Return commits and clears the flag, so
    // the focus-out that follows returns here.
    if (!entered_)
        return;
    entered_ = false;
    // EditExitValue gets the typed text, the focus-in snapshot and the width; whatever it returns
    // is emitted to the window that owns the edit.
    emit Committed(EditExitValue(Edit->text().toStdString(), saved_.toStdString(), word_));
}

bool TRegisterEdit::eventFilter(QObject *watched, QEvent *event)
{
    // The focus-out commit runs through Guarded, and the event still passes on to QWidget.
    if (watched == Edit) {
        if (event->type() == QEvent::FocusIn)
            Enter();
        else if (event->type() == QEvent::FocusOut)
            Guarded([this] { Exit(); });
    }
    return QWidget::eventFilter(watched, event);
}

// ---- frame ----

TPeriphFrame::TPeriphFrame(TSfrAccess &sfr, IViewHost &host, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), sfr_(sfr), host_(host)
{
    Panel1 = new QWidget;
    Panel2 = new QWidget;
    // The source panel has a fixed width so showing it widens the window by a set amount.
    Panel2->setFixedWidth(260);
    Expand = new QPushButton;
    Copy = new QPushButton;
    Memo1 = new QPlainTextEdit;
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont mono("Courier New");
    mono.setStyleHint(QFont::Monospace);
    Memo1->setFont(mono);
    // Two choices; index 1 selects C, as C() reads it.
    Language = new TRadioGroup({QString(), QString()}, 1);
    auto *p2 = new QVBoxLayout(Panel2);
    p2->setContentsMargins(0, 0, 0, 0);
    p2->addWidget(Memo1, 1);
    auto *p2row = new QHBoxLayout;
    p2row->addWidget(Language);
    p2row->addWidget(Copy, 0, Qt::AlignBottom);
    p2->addLayout(p2row);
    auto *all = new QHBoxLayout(this);
    all->addWidget(Panel1);
    all->addWidget(Panel2);
    // SetFixedSize makes the window grow and shrink to fit as Panel2 is shown or hidden.
    all->setSizeConstraint(QLayout::SetFixedSize);
    // The source panel starts hidden, so SetSource does nothing until Expand is clicked.
    Panel2->hide();
    connect(Expand, &QPushButton::clicked, this, Guard([this] { ExpandClick(); }));
    connect(Copy, &QPushButton::clicked, this, Guard([this] { CopyClick(); }));
    connect(Language, &TRadioGroup::Clicked, this, Guard([this] { LanguageClick(); }));
}

bool TPeriphFrame::C() const { return Language->ItemIndex() == 1; }
bool TPeriphFrame::Zh() const { return host_.Chinese(); }
// isHidden reflects the panel's own hide flag, so the answer is right even while the window itself
// is not shown.
bool TPeriphFrame::SourceVisible() const { return !Panel2->isHidden(); }

void TPeriphFrame::FrameCaptions()
{
    const bool zh = Zh();
    Expand->setText(QMsg(SourceVisible() ? MsgHideSource : MsgShowSource, zh));
    Copy->setText(QMsg(MsgCopy, zh));
    Language->SetCaption(QMsg(MsgLanguage, zh));
    Language->Item(0)->setText(QMsg(MsgAssemble, zh));
    Language->Item(1)->setText(QMsg(MsgCLanguage, zh));
}

void TPeriphFrame::ShowView()
{
    // Captions are set before Refresh and show, so the window first appears with its texts and
    // values in place; open_ then adds it to RefreshOpen.
    SetCaptions();
    FrameCaptions();
    Refresh();
    show();
    open_ = true;
}

void TPeriphFrame::ExpandClick()
{
    // Toggles the panel, then refreshes so newly shown source is filled at once, since SetSource
    // skips a hidden panel.
    Panel2->setVisible(!SourceVisible());
    Expand->setText(QMsg(SourceVisible() ? MsgHideSource : MsgShowSource, Zh()));
    Refresh();
}

void TPeriphFrame::CopyClick()
{
    // Everything in the memo is selected and then copied to the clipboard as plain text.
    Memo1->selectAll();
    QApplication::clipboard()->setText(Memo1->toPlainText());
}

void TPeriphFrame::LanguageClick() { Refresh(); }

void TPeriphFrame::closeEvent(QCloseEvent *event)
{
    // Clearing open_ removes the window from RefreshOpen until ShowView runs again.
    open_ = false;
    event->accept();
}

void TPeriphFrame::SetSource(const std::vector<std::string> &lines)
{
    // Skipped while the panel is hidden; the memo keeps whatever text it had.
    if (!SourceVisible())
        return;
    QString text;
    // Every line ends with a newline, the last one too.
    for (const auto &l : lines)
        text += QString::fromStdString(l) + "\n";
    Memo1->setPlainText(text);
}

QCheckBox *TPeriphFrame::BitBox(const QString &caption, uint8_t reg, int bit)
{
    auto *box = new QCheckBox(caption);
    // The register and bit are recorded so RefreshBoxes can reload the box. A click writes only
    // that bit, then refreshes all views.
    boxes_.push_back({box, reg, bit});
    connect(box, &QCheckBox::clicked, this, Guard([this, box, reg, bit] {
        sfr_.SetBit(reg, bit, box->isChecked());
        Changed();
    }));
    return box;
}

void TPeriphFrame::RefreshBoxes()
{
    // Each box shows its bit of the value sfr_.Held returns. Held 0x14, bit 2: (0x14 >> 2) & 1 =
    // 1, so the box is checked.
    for (const auto &b : boxes_)
        SetCheckedQuietly(b.Box, (sfr_.Held(b.Reg) >> b.Bit) & 1);
}

// Every edit ends here, so all open views, this one included, reload from the registers.
void TPeriphFrame::Changed() { host_.RefreshAllViews(); }

// ---- ports ----

TPorts::TPorts(TSfrAccess &sfr, IViewHost &host, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), sfr_(sfr), host_(host), boxes_(32)
{
    setObjectName("Ports");
    setWindowTitle("Ports");
    auto *grid = new QGridLayout(this);
    // The label's spacing matches the gap column between bits 4 and 3.
    grid->addWidget(new QLabel("7   6   5   4        3    2    1   0 "), 0, 1, 1, 9);
    static const uint8_t ports[] = {P0, P1, P2, P3};
    for (int p = 0; p < 4; ++p) {
        grid->addWidget(new QLabel(QString("P%1").arg(p)), p + 1, 0);
        for (int b = 7; b >= 0; --b) {
            auto *box = new QCheckBox;
            box->setObjectName(QString("P%1%2").arg(p).arg(b));
            // boxes_ holds 32 entries indexed port × 8 + bit.
            boxes_[p * 8 + b] = box;
            // Bit 7 goes in column 1 down to bit 0 in column 9; bits 3 to 0 shift one column right
            // to leave column 5 as a gap. b = 7 → 1, b = 4 → 4, b = 3 → 1 + 4 + 1 = 6, b = 0 → 9.
            grid->addWidget(box, p + 1, 1 + (7 - b) + (b < 4 ? 1 : 0));
            const uint8_t reg = ports[p];
            // A click writes that one port bit and refreshes every view.
            connect(box, &QCheckBox::clicked, this, Guard([this, box, reg, b] {
                sfr_.SetBit(reg, b, box->isChecked());
                host_.RefreshAllViews();
            }));
        }
    }
    // Column 5 is the empty gap left between the two nibbles.
    grid->setColumnMinimumWidth(5, 12);
    grid->setSizeConstraint(QLayout::SetFixedSize);
}

void TPorts::UpdatedPorts()
{
    // The title is set here, not in the constructor's fixed text, so it follows the host's
    // language on each update.
    setWindowTitle(QMsg(MsgPorts, host_.Chinese()));
    static const uint8_t ports[] = {P0, P1, P2, P3};
    for (int p = 0; p < 4; ++p) {
        // Ports are read through sfr_.Read, not Held as the BitBox boxes are. P1 = 0x81 checks
        // bits 7 and 0.
        const uint8_t v = sfr_.Read(ports[p]);
        for (int b = 0; b < 8; ++b)
            SetCheckedQuietly(boxes_[p * 8 + b], (v >> b) & 1);
    }
}

void TPorts::ShowPortsView()
{
    // The boxes are loaded before the window is shown; open_ then lets RefreshOpen update it.
    UpdatedPorts();
    show();
    open_ = true;
}

void TPorts::closeEvent(QCloseEvent *event)
{
    // Clearing open_ stops RefreshOpen updating the window until ShowPortsView runs again.
    open_ = false;
    event->accept();
}

// ---- timers 0 and 1 ----

TTimerForm::TTimerForm(int timer, TSfrAccess &sfr, IViewHost &host, QWidget *parent)
    : TPeriphFrame(sfr, host, parent), timer_(timer)
{
    // n is "0" or "1" and names the registers and boxes of this timer.
    const QString n = QString::number(timer);
    setObjectName("T" + n);
    setWindowTitle("Timer" + n);
    Mode = new QGroupBox;
    Mode0 = new QComboBox;
    Mode1 = new QComboBox;
    // Four empty mode entries and two timer/counter entries; SetCaptions fills their texts.
    for (int i = 0; i < 4; ++i)
        Mode0->addItem(QString());
    Mode1->addItem(QString());
    Mode1->addItem(QString());
    auto *ml = new QVBoxLayout(Mode);
    ml->addWidget(Mode0);
    ml->addWidget(Mode1);
    TCONS = new TRegisterEdit("TCON", false);
    TMODS = new TRegisterEdit("TMOD", false);
    THS = new TRegisterEdit("TH" + n, false);
    TLS = new TRegisterEdit("TL" + n, false);
    // The pin box has no text yet; SetCaptions names it for timer 0 or 1. Its bit in P3 comes from
    // TimerPinBit.
    TPC = BitBox(QString(), P3, TimerPinBit(timer));
    TFC = BitBox("TF" + n, TCON, TimerOverflowBit(timer));
    Control = new QGroupBox;
    StatusS = new QLabel;
    StatusS->setFrameShape(QFrame::Panel);
    StatusS->setFrameShadow(QFrame::Sunken);
    StatusS->setMinimumWidth(60);
    TRC = BitBox("TR" + n, TCON, TimerRunBit(timer));
    GateC = BitBox("GATE", TMOD, TimerGateBit(timer));
    INTC = BitBox(timer ? "IE1" : "IE0", TCON, TimerExtIntBit(timer));
    auto *cl = new QGridLayout(Control);
    // This empty label is captioned by SetCaptions through its grid position (0, 0), so it must
    // stay there.
    cl->addWidget(new QLabel, 0, 0);
    cl->addWidget(StatusS, 0, 1);
    cl->addWidget(TRC, 1, 0);
    cl->addWidget(GateC, 1, 1);
    cl->addWidget(INTC, 2, 0);
    auto *regs = new QGridLayout;
    regs->addWidget(TCONS, 0, 0);
    regs->addWidget(TMODS, 0, 1);
    regs->addWidget(THS, 1, 0);
    regs->addWidget(TLS, 1, 1);
    regs->addWidget(TPC, 2, 0);
    regs->addWidget(TFC, 2, 1);
    auto *p1 = new QVBoxLayout(Panel1);
    p1->setContentsMargins(0, 0, 0, 0);
    p1->addWidget(Mode);
    p1->addLayout(regs);
    p1->addWidget(Control);
    p1->addWidget(Expand, 0, Qt::AlignRight);
    // The mode write and the refresh of all views go through SetTimerMode only on a user change,
    // since Refresh sets the index quietly.
    connect(Mode0, &QComboBox::currentIndexChanged, this, Guard([this](int i) {
        Guarded([&] {
            SetTimerMode(sfr_, timer_, i);
            Changed();
        });
    }));
    connect(Mode1, &QComboBox::currentIndexChanged, this, Guard([this](int i) {
        Guarded([&] {
            SetTimerCounter(sfr_, timer_, i);
            Changed();
        });
    }));
    // Timer 1 edits TH1/TL1, timer 0 edits TH0/TL0.
    const uint8_t th = timer ? TH1 : TH0, tl = timer ? TL1 : TL0;
    // Each register edit's commit stores the low byte into its register. reg is copied to a plain
    // byte for the lambda to capture.
    for (auto [edit, reg] : {std::pair{TCONS, TCON}, std::pair{TMODS, TMOD}, std::pair{THS, th}, std::pair{TLS, tl}}) {
        const uint8_t r = reg;
        connect(edit, &TRegisterEdit::Committed, this, Guard([this, r](uint16_t v) {
            sfr_.Store(r, static_cast<uint8_t>(v));
            Changed();
        }));
    }
}

void TTimerForm::SetCaptions()
{
    const bool zh = Zh();
    setWindowTitle(QMsg(timer_ ? MsgTimerCounter1 : MsgTimerCounter0, zh));
    Mode->setTitle(QMsg(MsgMode, zh));
    // One item is set per message, so the four entries made in the constructor must cover
    // MsgTimerModes.
    for (int i = 0; i < int(MsgTimerModes.size()); ++i)
        Mode0->setItemText(i, QMsg(MsgTimerModes[size_t(i)], zh));
    Mode1->setItemText(0, QMsg(MsgTimer, zh));
    Mode1->setItemText(1, QMsg(MsgCounter, zh));
    Control->setTitle(QMsg(MsgControl, zh));
    // Reaches the unnamed status label by its grid position in the Control box.
    static_cast<QLabel *>(static_cast<QGridLayout *>(Control->layout())->itemAtPosition(0, 0)->widget())
        ->setText(QMsg(MsgStatus, zh));
    TPC->setText(QMsg(timer_ ? MsgT1Pin : MsgT0Pin, zh));
}

void TTimerForm::Refresh()
{
    // ReadTimerView gives one snapshot of the timer's registers, mode and run state, and every
    // widget below is filled from it.
    const auto l = ReadTimerView(sfr_, timer_);
    TCONS->SetValue(l.TCON);
    TMODS->SetValue(l.TMOD);
    THS->SetValue(l.TH);
    TLS->SetValue(l.TL);
    // The mode boxes are set quietly so loading them does not write the registers back.
    SetIndexQuietly(Mode0, l.Mode);
    SetIndexQuietly(Mode1, l.Counter ? 1 : 0);
    RefreshBoxes();
    StatusS->setText(QMsg(l.Run ? MsgRunState : MsgStopState, Zh()));
    // The source text is built from the same snapshot in the chosen language; it is skipped while
    // the panel is hidden.
    SetSource(TimerSourceLines(l, timer_, C()));
}

// ---- timer 2 ----

TT2::TT2(TSfrAccess &sfr, IViewHost &host, QWidget *parent) : TPeriphFrame(sfr, host, parent)
{
    setObjectName("T2");
    setWindowTitle("Timer2");
    Mode0 = new QComboBox;
    // Seven empty mode entries; SetCaptions fills their texts from MsgTimer2Modes.
    for (int i = 0; i < 7; ++i)
        Mode0->addItem(QString());
    T2CONS = new TRegisterEdit("T2CON", false);
    T2S = new TRegisterEdit("T2", true);
    RCAP2S = new TRegisterEdit("RCAP2", true);
    // One box per T2CON bit, 0 through 7. T2Pin and T2EX are bits 0 and 1 of P1.
    CPRL2 = BitBox("CP/RL2", T2CON, 0);
    CT2 = BitBox("C/T2", T2CON, 1);
    TR2 = BitBox("TR2", T2CON, 2);
    EXEN2 = BitBox("EXEN2", T2CON, 3);
    TCLK = BitBox("TCLK", T2CON, 4);
    RCLK = BitBox("RCLK", T2CON, 5);
    EXF2 = BitBox("EXF2", T2CON, 6);
    TF2 = BitBox("TF2", T2CON, 7);
    T2Pin = BitBox(QString(), P1, 0);
    T2EX = BitBox("T2EX", P1, 1);
    auto *bits = new QGridLayout;
    int k = 0;
    // Six control bits in two rows of three: k / 3 is the row and k % 3 the column, so TR2 lands
    // at (0, 0) and RCLK at (1, 2).
    for (auto *b : {TR2, CT2, CPRL2, EXEN2, TCLK, RCLK}) {
        bits->addWidget(b, k / 3, k % 3);
        ++k;
    }
    auto *io = new QGroupBox("IO");
    auto *iol = new QHBoxLayout(io);
    iol->addWidget(T2EX);
    iol->addWidget(T2Pin);
    auto *irq = new QGroupBox("IRQ");
    auto *irql = new QHBoxLayout(irq);
    irql->addWidget(TF2);
    irql->addWidget(EXF2);
    auto *regs = new QHBoxLayout;
    regs->addWidget(T2CONS);
    regs->addWidget(T2S);
    regs->addWidget(RCAP2S);
    auto *p1 = new QVBoxLayout(Panel1);
    p1->setContentsMargins(0, 0, 0, 0);
    auto *modeRow = new QHBoxLayout;
    // The empty label is captioned by SetCaptions through its place as the first item of the first
    // layout in Panel1.
    modeRow->addWidget(new QLabel(QString()));
    modeRow->addWidget(Mode0, 1);
    p1->addLayout(modeRow);
    p1->addLayout(regs);
    p1->addLayout(bits);
    auto *groups = new QHBoxLayout;
    groups->addWidget(io);
    groups->addWidget(irq);
    p1->addLayout(groups);
    p1->addWidget(Expand, 0, Qt::AlignRight);
    connect(Mode0, &QComboBox::currentIndexChanged, this, Guard([this](int i) {
        Guarded([&] {
            // Timer2ModeChange works out the new T2CON from the value held now and the chosen
            // index.
            sfr_.Store(T2CON, Timer2ModeChange(sfr_.Held(T2CON), i));
            Changed();
        });
    }));
    connect(T2CONS, &TRegisterEdit::Committed, this, Guard([this](uint16_t v) {
        sfr_.Store(T2CON, static_cast<uint8_t>(v));
        Changed();
    }));
    connect(T2S, &TRegisterEdit::Committed, this, Guard([this](uint16_t v) {
        // The 16-bit value is split high then low: 0x1234 stores 0x12 in TH2 and 0x34 in TL2.
        sfr_.Store(TH2, static_cast<uint8_t>(v >> 8));
        sfr_.Store(TL2, static_cast<uint8_t>(v));
        Changed();
    }));
    connect(RCAP2S, &TRegisterEdit::Committed, this, Guard([this](uint16_t v) {
        sfr_.Store(RCAP2H, static_cast<uint8_t>(v >> 8));
        sfr_.Store(RCAP2L, static_cast<uint8_t>(v));
        Changed();
    }));
}

void TT2::SetCaptions()
{
    const bool zh = Zh();
    setWindowTitle(QMsg(MsgTimerCounter2, zh));
    for (int i = 0; i < int(MsgTimer2Modes.size()); ++i)
        Mode0->setItemText(i, QMsg(MsgTimer2Modes[size_t(i)], zh));
    // Reaches the mode label by layout position: item 0 of Panel1's layout is the mode row, and
    // its item 0 is the label.
    auto *modeRow = static_cast<QHBoxLayout *>(static_cast<QVBoxLayout *>(Panel1->layout())->itemAt(0)->layout());
    static_cast<QLabel *>(modeRow->itemAt(0)->widget())->setText(QMsg(MsgMode, zh));
}

void TT2::Refresh()
{
    const auto l = ReadTimer2View(sfr_);
    T2CONS->SetValue(l.T2CON);
    // The register pairs are joined high byte first: TH2 0x12 and TL2 0x34 show as 0x1234.
    T2S->SetValue(static_cast<uint16_t>((l.TH2 << 8) | l.TL2));
    RCAP2S->SetValue(static_cast<uint16_t>((l.RCAP2H << 8) | l.RCAP2L));
    SetIndexQuietly(Mode0, l.Mode);
    RefreshBoxes();
    T2Pin->setText(QMsg(MsgT2pin, Zh()));
    SetSource(Timer2SourceLines(l, C()));
}

// ---- serial port ----

TRS232::TRS232(TSfrAccess &sfr, IViewHost &host, std::function<uint32_t()> crystalHz, QWidget *parent)
    : TPeriphFrame(sfr, host, parent), crystal_(std::move(crystalHz))
{
    setObjectName("RS232");
    setWindowTitle("Serial");
    Mode0 = new QComboBox;
    for (int i = 0; i < 4; ++i)
        Mode0->addItem(QString());
    SCONS = new TRegisterEdit("SCON", false);
    SBUFS = new TRegisterEdit("SBUF", false);
    SADDRS = new TRegisterEdit("SADDR", false);
    SADENS = new TRegisterEdit("SADEN", false);
    // SCON bits 7, 5, 4, 3 and 2 get boxes here and bits 1 and 0 below. The mode box writes bits 7
    // and 6 together.
    FEC = BitBox("FE/SM0", SCON, 7);
    SM2C = BitBox("SM2", SCON, 5);
    RENC = BitBox("REN", SCON, 4);
    TB8C = BitBox("TB8", SCON, 3);
    RB8C = BitBox("RB8", SCON, 2);
    TIC = BitBox("TI", SCON, 1);
    RIC = BitBox("RI", SCON, 0);
    SMOD1C = BitBox("SMOD", PCON, 7);
    SMOD0C = BitBox("SMOD0", PCON, 6);
    RCLKC = BitBox("RCLK", T2CON, 5);
    TCLKC = BitBox("TCLK", T2CON, 4);
    TransmitS = new QLineEdit;
    ReceiveS = new QLineEdit;
    // Both baud fields are ten digits wide and right-aligned. The filter snapshots them on
    // focus-in and applies them on focus-out.
    for (auto *e : {TransmitS, ReceiveS}) {
        e->setAlignment(Qt::AlignRight);
        e->setFixedWidth(QFontMetrics(e->font()).horizontalAdvance("0000000000") + 12);
        e->installEventFilter(this);
    }
    connect(TransmitS, &QLineEdit::returnPressed, this, Guard([this] { BaudExit(true); }));
    connect(ReceiveS, &QLineEdit::returnPressed, this, Guard([this] { BaudExit(false); }));
    auto *n = new QGroupBox;
    auto *nl = new QGridLayout(n);
    nl->addWidget(new QLabel, 0, 0);
    nl->addWidget(Mode0, 0, 1, 1, 3);
    nl->addWidget(SCONS, 1, 0, 1, 2);
    nl->addWidget(SBUFS, 1, 2, 1, 2);
    nl->addWidget(SADDRS, 2, 0, 1, 2);
    nl->addWidget(SADENS, 2, 2, 1, 2);
    int k = 0;
    // Six boxes in two rows of three, starting at grid row 3 under the register edits.
    for (auto *b : {FEC, SM2C, RENC, TB8C, RB8C, SMOD0C}) {
        nl->addWidget(b, 3 + k / 3, k % 3);
        ++k;
    }
    Baudrate = new QGroupBox;
    Transmit = new QLabel;
    Receive = new QLabel;
    auto *bl = new QGridLayout(Baudrate);
    bl->addWidget(SMOD1C, 0, 0);
    bl->addWidget(RCLKC, 0, 1);
    bl->addWidget(TCLKC, 0, 2);
    bl->addWidget(Transmit, 1, 0);
    bl->addWidget(TransmitS, 1, 1, 1, 2);
    bl->addWidget(Receive, 2, 0);
    bl->addWidget(ReceiveS, 2, 1, 1, 2);
    IRQ = new QGroupBox;
    auto *il = new QHBoxLayout(IRQ);
    il->addWidget(TIC);
    il->addWidget(RIC);
    auto *p1 = new QVBoxLayout(Panel1);
    p1->setContentsMargins(0, 0, 0, 0);
    p1->addWidget(n);
    p1->addWidget(Baudrate);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(IRQ);
    bottom->addWidget(Expand, 0, Qt::AlignBottom);
    p1->addLayout(bottom);
    connect(Mode0, &QComboBox::currentIndexChanged, this, Guard([this](int i) {
        Guarded([&] {
            // The mode index goes into the top two bits of SCON and the low six bits are kept.
            // SCON 0x50, i = 3: (0x50 & 0x3F) | 0xC0 = 0xD0. Refresh then runs at once so the bit
            // boxes and baud texts follow.
            sfr_.Store(SCON, static_cast<uint8_t>((sfr_.Held(SCON) & 0x3F) | (i << 6)));
            Refresh();
            Changed();
        });
    }));
    for (auto [edit, reg] : {std::pair{SCONS, SCON}, std::pair{SBUFS, SBUF}, std::pair{SADDRS, SADDR},
                             std::pair{SADENS, SADEN}}) {
        const uint8_t r = reg;
        // After a register store the window is refreshed at once, since the boxes and the baud
        // texts depend on the value.
        connect(edit, &TRegisterEdit::Committed, this, Guard([this, r](uint16_t v) {
            sfr_.Store(r, static_cast<uint8_t>(v));
            Refresh();
            Changed();
        }));
    }
}

void TRS232::SetCaptions()
{
    const bool zh = Zh();
    setWindowTitle(QMsg(MsgSerial, zh));
    for (int i = 0; i < int(MsgSerialModes.size()); ++i)
        Mode0->setItemText(i, QMsg(MsgSerialModes[size_t(i)], zh));
    // Reaches the mode label by position: item 0 of Panel1's layout is the group box, and (0, 0)
    // of its grid is the label.
    auto *n = static_cast<QGroupBox *>(static_cast<QVBoxLayout *>(Panel1->layout())->itemAt(0)->widget());
    static_cast<QLabel *>(static_cast<QGridLayout *>(n->layout())->itemAtPosition(0, 0)->widget())
        ->setText(QMsg(MsgMode, zh));
    Baudrate->setTitle(QMsg(MsgBaudrate, zh));
    IRQ->setTitle(QMsg(MsgInterruptRequest, zh));
    Transmit->setText(QMsg(MsgTransmit, zh));
    Receive->setText(QMsg(MsgReceive, zh));
}

void TRS232::Refresh()
{
    // ReadSerialView works out the register values, the mode and the baud texts from the registers
    // and the current crystal frequency.
    const auto l = ReadSerialView(sfr_, crystal_());
    SCONS->SetValue(l.SCON);
    SBUFS->SetValue(l.SBUF);
    SADDRS->SetValue(l.SADDR);
    SADENS->SetValue(l.SADEN);
    // The focus-in snapshots are cleared whenever the fields are reloaded.
    savedTransmit_.clear();
    savedReceive_.clear();
    SetIndexQuietly(Mode0, l.Mode);
    RefreshBoxes();
    TransmitS->setText(QString::fromStdString(l.Transmit));
    ReceiveS->setText(QString::fromStdString(l.Receive));
    SetSource(SerialSourceLines(sfr_, C()));
}

void TRS232::BaudExit(bool transmit)
{
    QLineEdit *edit = transmit ? TransmitS : ReceiveS;
    const QString &saved = transmit ? savedTransmit_ : savedReceive_;
    uint32_t rate = 0;
    // The typed text is tried first, then the text saved at focus-in. If neither parses, the rate
    // is 0.
    if (auto r = ParseBaudText(edit->text().toStdString()))
        rate = *r;
    else if (auto s = ParseBaudText(saved.toStdString()))
        rate = *s;
    // T2CON bit 4 decides for transmit and bit 5 for receive (TCLK and RCLK). A set bit sends the
    // rate to timer 2, a clear bit to timer 1.
    const bool timer2 = (sfr_.Held(T2CON) >> (transmit ? 4 : 5)) & 1;
    if (timer2)
        SetTimer2Baud(sfr_, crystal_(), rate);
    else
        SetTimer1Baud(sfr_, crystal_(), rate);
    // Refreshes so the fields show the rate the timer now gives, then refreshes all other views.
    Refresh();
    Changed();
}

bool TRS232::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == TransmitS || watched == ReceiveS) {
        const bool transmit = watched == TransmitS;
        // Focus-in keeps the field's text for BaudExit to fall back on.
        if (event->type() == QEvent::FocusIn)
            (transmit ? savedTransmit_ : savedReceive_) = static_cast<QLineEdit *>(watched)->text();
        else if (event->type() == QEvent::FocusOut)
            Guarded([&] { BaudExit(transmit); });
    }
    return TPeriphFrame::eventFilter(watched, event);
}

// ---- interrupts ----

TInt::TInt(TSfrAccess &sfr, IViewHost &host, QWidget *parent) : TPeriphFrame(sfr, host, parent)
{
    setObjectName("Int");
    setWindowTitle("Interrupt");
    IntList = new QTreeWidget;
    IntList->setRootIsDecorated(false);
    IntList->setColumnCount(5);
    IntList->setSelectionBehavior(QAbstractItemView::SelectRows);
    IntList->header()->setSectionsClickable(false);
    IntList->setColumnWidth(0, 100);
    IntList->setColumnWidth(1, 56);
    for (int c = 2; c < 5; ++c)
        IntList->setColumnWidth(c, 38);
    // The minimum size comes from the column widths plus 8 pixels, and eight rows of 20 pixels
    // plus 28 for the header.
    IntList->setMinimumSize(100 + 56 + 3 * 38 + 8, 8 * 20 + 28);
    // One row per IntSources entry, in order; SelectedIntSource and Refresh rely on row i being
    // source i.
    for (const auto &s : IntSources) {
        auto *item = new QTreeWidgetItem(IntList, {s.Caption, s.Vector, "0", "0", "0"});
        (void)item;
    }
    Select = new QGroupBox;
    B1 = new QCheckBox;
    B2 = new QCheckBox;
    B3 = new QCheckBox;
    PriS = new QLineEdit;
    PriS->setFixedWidth(30);
    Pri = new QLabel;
    // A double-click on the priority label flips the priority (PriDblClick); the field commits on
    // Return or focus-out.
    Pri->installEventFilter(this);
    PriS->installEventFilter(this);
    auto *sl = new QHBoxLayout(Select);
    sl->addWidget(B1);
    sl->addWidget(B2);
    sl->addWidget(B3);
    sl->addWidget(Pri);
    sl->addWidget(PriS);
    auto *ean = new QGroupBox;
    EAC = new QCheckBox("EA");
    auto *el = new QHBoxLayout(ean);
    el->addWidget(EAC);
    auto *p1 = new QVBoxLayout(Panel1);
    p1->setContentsMargins(0, 0, 0, 0);
    p1->addWidget(IntList);
    auto *row = new QHBoxLayout;
    row->addWidget(Select, 1);
    row->addWidget(ean);
    p1->addLayout(row);
    p1->addWidget(Expand, 0, Qt::AlignRight);
    connect(B1, &QCheckBox::clicked, this, Guard([this] { BoxClick(1); }));
    connect(B2, &QCheckBox::clicked, this, Guard([this] { BoxClick(2); }));
    connect(B3, &QCheckBox::clicked, this, Guard([this] { BoxClick(3); }));
    connect(EAC, &QCheckBox::clicked, this, Guard([this] {
        Guarded([this] {
            // EA is bit 7 of IE.
            sfr_.SetBit(IE, 7, EAC->isChecked());
            Changed();
        });
    }));
    connect(IntList, &QTreeWidget::currentItemChanged, this, Guard([this] { Refresh(); }));
    // A click makes the row current before it selects it: the group follows
    // the selection as well.
    connect(IntList, &QTreeWidget::itemSelectionChanged, this, Guard([this] { Refresh(); }));
    // Return commits the priority field as leaving it does.
    connect(PriS, &QLineEdit::returnPressed, this, Guard([this] { PriSExit(); }));
}

int TInt::SelectedIntSource() const
{
    // A source counts only if its row is both current and selected.
    const auto *item = IntList->currentItem();
    if (!item || !item->isSelected())
        return 0;
    // The row is matched to a source by its caption. The result is numbered from 1, so the third
    // row gives 3, and 0 means no source.
    for (int i = 0; i < 8; ++i)
        if (item->text(0) == IntSources[i].Caption)
            return i + 1;
    return 0;
}

void TInt::SelectSource(int row)
{
    // Row numbers start at 1. Zero or less clears both the selection and the current row.
    if (row <= 0) {
        IntList->clearSelection();
        IntList->setCurrentItem(nullptr);
    } else {
        IntList->setCurrentItem(IntList->topLevelItem(row - 1));
        IntList->topLevelItem(row - 1)->setSelected(true);
    }
    // Refresh follows any change of selection, so the check boxes and priority field show the new
    // source.
    Refresh();
}

void TInt::BoxClick(int which)
{
    // Does nothing without a selected source.
    const int s = SelectedIntSource();
    if (!s)
        return;
    const auto &src = IntSources[s - 1];
    // Boxes 1 and 2 write the source's own register and bit; box 3 always writes an IE bit. A
    // source with no caption for the clicked box writes nothing and skips the refresh.
    if (which == 1 && src.B1)
        sfr_.SetBit(src.B1Reg, src.B1Bit, B1->isChecked());
    else if (which == 2 && src.B2)
        sfr_.SetBit(src.B2Reg, src.B2Bit, B2->isChecked());
    else if (which == 3 && src.B3)
        sfr_.SetBit(IE, src.B3Bit, B3->isChecked());
    else
        return;
    Changed();
}

void TInt::PriSExit()
{
    const int s = SelectedIntSource();
    if (!s)
        return;
    // The priority bit is set when the field parses as 1 and cleared otherwise.
    sfr_.SetBit(IP, IntSources[s - 1].PriBit, ParsePriorityText(PriS->text().toStdString()) == 1);
    Changed();
}

void TInt::PriDblClick()
{
    const int s = SelectedIntSource();
    if (!s)
        return;
    // The bit is set when the field reads 0 and cleared otherwise, so a double-click flips the
    // priority the field shows.
    sfr_.SetBit(IP, IntSources[s - 1].PriBit, ParsePriorityText(PriS->text().toStdString()) == 0);
    Changed();
}

bool TInt::eventFilter(QObject *watched, QEvent *event)
{
    // A double-click on the label flips the priority; focus leaving the field commits it.
    if (watched == Pri && event->type() == QEvent::MouseButtonDblClick)
        Guarded([this] { PriDblClick(); });
    if (watched == PriS && event->type() == QEvent::FocusOut)
        Guarded([this] { PriSExit(); });
    return TPeriphFrame::eventFilter(watched, event);
}

void TInt::SetCaptions()
{
    const bool zh = Zh();
    setWindowTitle(QMsg(MsgInterrupt, zh));
    Select->setTitle(QMsg(MsgSelectInterrupt, zh));
    // One header per column, in the order the rows fill them.
    IntList->setHeaderLabels({QMsg(MsgIntSource, zh), QMsg(MsgVector, zh), QMsg(MsgRequested, zh), QMsg(MsgEnabled, zh), QMsg(MsgPriority, zh)});
}

void TInt::Refresh()
{
    const uint8_t ie = sfr_.Read(IE), ip = sfr_.Read(IP);
    (void)sfr_.Read(TCON);
    (void)sfr_.Read(T2CON);
    (void)sfr_.Read(SCON);
    // The EA box follows bit 7 of IE.
    SetCheckedQuietly(EAC, ie & 0x80);
    Pri->setText(QMsg(MsgPriorityColumn, Zh()));
    const int s = SelectedIntSource();
    // Box 1 appears only for sources that have one; boxes 2 and 3 and the priority controls appear
    // whenever a source is selected.
    B1->setVisible(s && IntSources[s - 1].B1);
    for (QWidget *w : std::initializer_list<QWidget *>{B2, B3, Pri, PriS})
        w->setVisible(s != 0);
    if (s) {
        const auto &src = IntSources[s - 1];
        if (src.B1) {
            B1->setText(src.B1);
            SetCheckedQuietly(B1, (sfr_.Held(src.B1Reg) >> src.B1Bit) & 1);
        }
        B2->setText(src.B2);
        SetCheckedQuietly(B2, (sfr_.Held(src.B2Reg) >> src.B2Bit) & 1);
        B3->setText(src.B3);
        SetCheckedQuietly(B3, (ie >> src.B3Bit) & 1);
        // The field shows the source's IP bit as "1" or "0".
        PriS->setText((ip >> src.PriBit) & 1 ? "1" : "0");
    }
    // Every row is rewritten: requested from the source's request bit, enabled from its IE bit,
    // priority from its IP bit.
    for (int i = 0; i < 8; ++i) {
        const auto &src = IntSources[i];
        auto *item = IntList->topLevelItem(i);
        item->setText(2, (sfr_.Held(src.ReqReg) >> src.ReqBit) & 1 ? "1" : "0");
        item->setText(3, (ie >> src.EnaBit) & 1 ? "1" : "0");
        item->setText(4, (ip >> src.PriBit) & 1 ? "1" : "0");
    }
    SetSource(IntSourceLines(ie, ip, C()));
}

// ---- all six ----

TPeripheralViews::TPeripheralViews(TSfrAccess &sfr, IViewHost &host, std::function<uint32_t()> crystalHz,
                                   QWidget *parent)
    : Ports(new TPorts(sfr, host, parent)), T0(new TTimerForm(0, sfr, host, parent)),
      T1(new TTimerForm(1, sfr, host, parent)), T2(new TT2(sfr, host, parent)),
      RS232(new TRS232(sfr, host, std::move(crystalHz), parent)), Int(new TInt(sfr, host, parent))
{
}

TPeripheralViews::~TPeripheralViews()
{
    // Each window is deleted here only if it has no parent; a window with a parent is deleted by
    // that parent.
    for (QWidget *w : std::initializer_list<QWidget *>{Ports, T0, T1, T2, RS232, Int})
        if (!w->parent())
            delete w;
}

void TPeripheralViews::RefreshOpen()
{
    // The port grid updates through UpdatedPorts; the other five through Refresh. Closed windows
    // are left alone.
    if (Ports->Open())
        Ports->UpdatedPorts();
    for (TPeriphFrame *v : std::initializer_list<TPeriphFrame *>{T0, T1, T2, RS232, Int})
        if (v->Open())
            v->Refresh();
}

void TPeripheralViews::SetCaptions()
{
    // Open windows are redrawn in the new language. ShowView sets the captions, refreshes and
    // shows the window again. Closed windows get their captions when they are next shown.
    if (Ports->Open())
        Ports->UpdatedPorts();
    for (TPeriphFrame *v : std::initializer_list<TPeriphFrame *>{T0, T1, T2, RS232, Int})
        if (v->Open())
            v->ShowView();
}

} // namespace orlo
