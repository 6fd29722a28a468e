/*
 * Builds the three settings dialogs (trigger, serial frame, generator) in Qt. Each constructor
 * only creates and connects widgets. Fill then loads the localised texts and the current values
 * from the TAnalyser, so Fill must run before the dialog is shown. When OK or Start is pressed,
 * the controls are read back and passed to a converter (DialogToTrigger, DialogToSerial or
 * ApplyWGSetting) that validates them and writes them to the analyser. On failure the error is
 * shown and the dialog stays open; on success Outcome records which button closed it.
 */
#include "analyser/forms/AnalyserDialogs.h"

#include "analyser/core/AnalyserMessages.h"
#include "common/Prompt.h"
#include "common/forms/Guarded.h"
#include "common/forms/QtColour.h"
#include "common/forms/QtText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

namespace orlo {

namespace {

// Fills a 12 by 12 square with the BGR colour converted to a QColor. The outline from 0 to 11
// frames the last pixel row and column as well.
QIcon ColourSwatch(uint32_t bgr)
{
    QPixmap pm(12, 12);
    pm.fill(ToQColor(bgr));
    QPainter p(&pm);
    p.setPen(Qt::black);
    p.drawRect(0, 0, 11, 11);
    return QIcon(pm);
}

// Glyphs of the trigger buttons: level low, rising edge, level high,
// falling edge.
QIcon TriggerGlyph(char code)
{
    // Codes other than L, H, U and D leave the icon fully transparent.
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QPen(Qt::black, 1));
    switch (code) {
    case 'L': p.drawLine(2, 12, 13, 12); break;
    case 'H': p.drawLine(2, 3, 13, 3); break;
    // Rising edge: low segment, vertical step, high segment, then two short strokes forming an
    // arrowhead at the top of the step. D mirrors this downwards.
    case 'U':
        p.drawLine(2, 12, 7, 12);
        p.drawLine(7, 12, 7, 3);
        p.drawLine(7, 3, 13, 3);
        p.drawLine(5, 6, 7, 3);
        p.drawLine(9, 6, 7, 3);
        break;
    case 'D':
        p.drawLine(2, 3, 7, 3);
        p.drawLine(7, 3, 7, 12);
        p.drawLine(7, 12, 13, 12);
        p.drawLine(5, 9, 7, 12);
        p.drawLine(9, 9, 7, 12);
        break;
    }
    return QIcon(pm);
}

// Every visible text is looked up by message number for the analyser's profile and language.
std::string Msg(const TAnalyser &a, uint16_t n) { return AnalyserMessageText(a.Profile, n, a.UseChinese); }

void SetOkCancelHelpTexts(const TAnalyser &a, QPushButton *ok, QPushButton *cancel, QPushButton *help)
{
    ok->setText(Q(Msg(a, AnalyserMsgOk)));
    cancel->setText(Q(Msg(a, AnalyserMsgCancel)));
    help->setText(Q(Msg(a, AnalyserMsgHelp)));
}

void ShowError(const TAnalyser &a, const std::string &text)
{
    // The prompt's title is the localised error message, and it offers only an OK button.
    Prompt().Message(PromptKind::Error, Msg(a, AnalyserMsgError), text, BtnOk);
}

// A group box of two radio buttons.
QGroupBox *RadioGroup(QDialog *owner, const char *name, std::array<QRadioButton *, 2> &items, bool across)
{
    auto *box = new QGroupBox(owner);
    box->setObjectName(name);
    // The across flag picks a horizontal row; otherwise the buttons stack vertically.
    QBoxLayout *layout = across ? static_cast<QBoxLayout *>(new QHBoxLayout(box)) : new QVBoxLayout(box);
    for (auto &item : items) {
        // The pointers are written back into the caller's array. Sharing the box as parent makes
        // the two buttons mutually exclusive.
        item = new QRadioButton(box);
        layout->addWidget(item);
    }
    return box;
}

QPushButton *NamedButton(QDialog *owner, const char *name)
{
    auto *b = new QPushButton(owner);
    // The object name lets the widget be found by name.
    b->setObjectName(name);
    return b;
}

// The dialog buttons: OK is the default; Help is disabled (there is no help
// file).
void MakeButtons(QDialog *owner, QPushButton *&ok, QPushButton *&cancel, QPushButton *&help)
{
    ok = NamedButton(owner, "OkBtn");
    ok->setDefault(true);
    cancel = NamedButton(owner, "Cancel");
    help = NamedButton(owner, "Help");
    help->setEnabled(false);
}

// OK and Start apply the dialog and close it when that succeeded; Cancel
// closes it without changes.
template <typename Dialog> void ConnectCloseButtons(Dialog *d)
{
    // The dialog type must provide OkBtn, StartBtn, Cancel, Apply and Outcome. OK and Start differ
    // only in the outcome they record.
    for (auto [button, outcome] :
         {std::pair{d->OkBtn, TDialogOutcome::Ok}, std::pair{d->StartBtn, TDialogOutcome::Start}})
        QObject::connect(button, &QPushButton::clicked, d, Guard([d, outcome = outcome] {
            // Outcome is set and the dialog accepted only when Apply succeeds; after a failed
            // Apply the dialog stays open with its edits.
            if (d->Apply()) {
                d->Outcome = outcome;
                d->accept();
            }
        }));
    QObject::connect(d->Cancel, &QPushButton::clicked, d, &QDialog::reject);
}

} // namespace

// The default runner: a modal event loop that returns the dialog's result code.
int RunDialogModally(QDialog &dialog) { return dialog.exec(); }

// ---- trigger settings ----

TFLASet::TFLASet(TAnalyser &a, QWidget *parent) : QDialog(parent), A(a)
{
    setObjectName("FLASet");
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    auto *layout = new QVBoxLayout(this);

    TriggerMode = RadioGroup(this, "TriggerMode", TriggerModeItems, true);
    layout->addWidget(TriggerMode);

    auto *grid = new QGridLayout;
    // Rows run from bit 7 down to bit 0, so row = 7 - n; channel 7 is on row 0 and channel 0 on
    // row 7.
    for (int n = 7; n >= 0; --n) {
        const int row = 7 - n;
        LAPS[n] = new QCheckBox(this);
        LAPS[n]->setObjectName(QString("LAPS%1").arg(n));
        LAPS[n]->setText(QString("LAPOD.%1").arg(n));
        LAPS[n]->setIcon(ColourSwatch(DefaultChannelColours[n]));
        grid->addWidget(LAPS[n], row, 0);
        for (int b = 0; b < 4; ++b) {
            auto *button = new QToolButton(this);
            // Names such as "LA3U" join the channel number with the button's code letter.
            button->setObjectName(QString("LA%1%2").arg(n).arg(QChar(ButtonCodes[b])));
            button->setCheckable(true);
            button->setAutoRaise(false);
            button->setIcon(TriggerGlyph(ButtonCodes[b]));
            // n and b are captured by value, so each of the 32 buttons reports its own channel and
            // code.
            connect(button, &QToolButton::clicked, this, Guard([this, n, b] { PressButton(n, b); }));
            Buttons[n][b] = button;
            grid->addWidget(button, row, 1 + b);
        }
    }
    layout->addLayout(grid);

    auto *countRow = new QHBoxLayout;
    TriggerCounter = new QLabel(this);
    STriggerCounter = new QLineEdit(this);
    STriggerCounter->setObjectName("STriggerCounter");
    countRow->addWidget(TriggerCounter);
    countRow->addWidget(STriggerCounter);
    layout->addLayout(countRow);

    TriggerPosition = new QLabel(this);
    TrackBar1 = new QSlider(Qt::Horizontal, this);
    TrackBar1->setObjectName("TrackBar1");
    // Seventeen positions, 0 to 16, each step or page moving by one.
    TrackBar1->setRange(0, 16);
    TrackBar1->setSingleStep(1);
    TrackBar1->setPageStep(1);
    TrackBar1->setTickInterval(1);
    TrackBar1->setTickPosition(QSlider::TicksBelow);
    layout->addWidget(TriggerPosition);
    layout->addWidget(TrackBar1);

    LAPSEL = RadioGroup(this, "LAPSEL", LAPSELItems, false);
    layout->addWidget(LAPSEL);
    // Any of the four radio buttons re-evaluates which controls are enabled.
    for (auto *item : {TriggerModeItems[0], TriggerModeItems[1], LAPSELItems[0], LAPSELItems[1]})
        connect(item, &QRadioButton::clicked, this, Guard([this] { TriggerModeClick(); }));

    auto *buttons = new QHBoxLayout;
    // Start is created before MakeButtons, so the row reads Start, OK, Cancel, Help.
    StartBtn = NamedButton(this, "StartBtn");
    MakeButtons(this, OkBtn, Cancel, Help);
    for (auto *b : {StartBtn, OkBtn, Cancel, Help})
        buttons->addWidget(b);
    layout->addLayout(buttons);

    ConnectCloseButtons(this);
}

void TFLASet::Fill()
{
    setWindowTitle(Q(Msg(A, AnalyserMsgTriggerSetting)));
    TriggerMode->setTitle(Q(Msg(A, AnalyserMsgTriggerMode)));
    TriggerModeItems[0]->setText(Q(Msg(A, AnalyserMsgAutoControlledByEmulator)));
    TriggerModeItems[1]->setText(Q(Msg(A, AnalyserMsgUserDefine)));
    TriggerMode->setVisible(A.Profile.TriggerModeVisible());
    TriggerPosition->setText(Q(Msg(A, AnalyserMsgTriggerPosition)));
    LAPSEL->setTitle(Q(Msg(A, AnalyserMsgLogicAnalyzerInput)));
    LAPSELItems[0]->setText(Q(Msg(A, AnalyserMsgPortP2Slow)));
    LAPSELItems[1]->setText(Q(Msg(A, AnalyserMsgExtPortFast)));
    TriggerCounter->setText(Q(Msg(A, AnalyserMsgEventCnt)));
    StartBtn->setText(Q(Msg(A, AnalyserMsgStart)));
    SetOkCancelHelpTexts(A, OkBtn, Cancel, Help);

    // Values is the working copy. The trigger buttons are drawn from Values.Button, not from their
    // own check state.
    Values = TriggerToDialog(A);
    TriggerModeItems[Values.ModeIndex ? 1 : 0]->setChecked(true);
    LAPSELItems[Values.PortIndex ? 1 : 0]->setChecked(true);
    for (int n = 0; n < 8; ++n)
        LAPS[n]->setChecked(Values.Enabled[n]);
    STriggerCounter->setText(Q(Values.CounterText));
    TrackBar1->setValue(Values.Slider);
    ShowButtons();
    // Runs after the radio buttons are checked, so the enabled state matches the loaded mode.
    TriggerModeClick();
}

void TFLASet::ShowButtons()
{
    // At most one button per channel is checked: the one whose code equals Values.Button; 0 leaves
    // all four up.
    for (int n = 0; n < 8; ++n)
        for (int b = 0; b < 4; ++b)
            Buttons[n][b]->setChecked(Values.Button[n] == ButtonCodes[b]);
}

void TFLASet::PressButton(int channel, int which)
{
    const char code = ButtonCodes[which];
    // Clicking a checkable button toggles it by itself, so ShowButtons below redraws all four from
    // Values. Pressing the active button releases it.
    if (Values.Button[channel] == code)
        Values.Button[channel] = 0; // every button may be up
    else if (code == 'U' || code == 'D')
        Values.PressEdge(channel, code);
    else
        Values.Button[channel] = code;
    ShowButtons();
}

void TFLASet::TriggerModeClick()
{
    // User-defined means the first item is not checked; only then are the trigger controls
    // editable.
    const bool user = !TriggerModeItems[0]->isChecked();
    for (QWidget *w : std::initializer_list<QWidget *>{StartBtn, TriggerPosition, TriggerCounter, TrackBar1,
                                                       STriggerCounter})
        w->setEnabled(user);
    for (auto &row : Buttons)
        for (auto *b : row)
            b->setEnabled(user);
}

void TFLASet::ReadControls()
{
    Values.ModeIndex = TriggerModeItems[0]->isChecked() ? 0 : 1;
    // The port index is 1 only when the second item is checked.
    Values.PortIndex = LAPSELItems[1]->isChecked() ? 1 : 0;
    for (int n = 0; n < 8; ++n)
        Values.Enabled[n] = LAPS[n]->isChecked();
    Values.CounterText = STriggerCounter->text().toStdString();
    Values.Slider = TrackBar1->value();
}

bool TFLASet::Apply()
{
    ReadControls();
    std::string error;
    const bool ok = DialogToTrigger(A, Values, error);
    // Written back whether or not the conversion succeeded, so the field shows the counter text as
    // DialogToTrigger left it.
    STriggerCounter->setText(Q(Values.CounterText));
    if (!ok)
        ShowError(A, error);
    return ok;
}

// ---- serial frame settings ----

TWG232::TWG232(TAnalyser &a, QWidget *parent) : QDialog(parent), A(a)
{
    setObjectName("WG232");
    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    // The pointers to the member fields let one loop create each label and combo pair and store
    // both.
    QLabel **labels[4] = {&WGBaudrate, &WGData, &WGParity, &WGStop};
    QComboBox **combos[4] = {&SBaudrate, &SData, &SParity, &SStop};
    const char *names[4] = {"SBaudrate", "SData", "SParity", "SStop"};
    for (int i = 0; i < 4; ++i) {
        *labels[i] = new QLabel(this);
        *combos[i] = new QComboBox(this);
        (*combos[i])->setEditable(true);
        (*combos[i])->setInsertPolicy(QComboBox::NoInsert);
        (*combos[i])->setObjectName(names[i]);
        grid->addWidget(*labels[i], i, 0);
        grid->addWidget(*combos[i], i, 1);
    }
    layout->addLayout(grid);
    auto *buttons = new QHBoxLayout;
    MakeButtons(this, OkBtn, Cancel, Help);
    buttons->addStretch();
    for (auto *b : {OkBtn, Cancel, Help})
        buttons->addWidget(b);
    layout->addLayout(buttons);
    // This dialog has no Start button and no Outcome; OK closes it only when OkBtnClick succeeds.
    connect(OkBtn, &QPushButton::clicked, this, Guard([this] {
        if (OkBtnClick())
            accept();
    }));
    connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TWG232::Fill()
{
    setWindowTitle(Q(Msg(A, AnalyserMsgSciSetting)));
    WGBaudrate->setText(Q(Msg(A, AnalyserMsgBaudrate)));
    WGData->setText(Q(Msg(A, AnalyserMsgDataBits)));
    WGParity->setText(Q(Msg(A, AnalyserMsgParity)));
    WGStop->setText(Q(Msg(A, AnalyserMsgStopBits)));
    // Each list is cleared first, so calling Fill again does not duplicate its items.
    SBaudrate->clear();
    for (const char *rate : BaudRateChoices)
        SBaudrate->addItem(rate);
    SData->clear();
    for (uint16_t n : AnalyserMsgDataBitsChoices)
        SData->addItem(Q(Msg(A, n)));
    SParity->clear();
    for (uint16_t n : AnalyserMsgParityChoices)
        SParity->addItem(Q(Msg(A, n)));
    SStop->clear();
    for (uint16_t n : AnalyserMsgStopBitsChoices)
        SStop->addItem(Q(Msg(A, n)));
    SetOkCancelHelpTexts(A, OkBtn, Cancel, Help);
    const TSerialDialogValues v = SerialToDialog(A);
    // setEditText shows the stored value even when it is not one of the listed choices.
    SBaudrate->setEditText(Q(v.Baud));
    SData->setEditText(Q(v.Data));
    SParity->setEditText(Q(v.Parity));
    SStop->setEditText(Q(v.Stop));
}

bool TWG232::OkBtnClick()
{
    TSerialDialogValues v;
    // currentText of an editable combo is the typed text, which DialogToSerial validates.
    v.Baud = SBaudrate->currentText().toStdString();
    v.Data = SData->currentText().toStdString();
    v.Parity = SParity->currentText().toStdString();
    v.Stop = SStop->currentText().toStdString();
    std::string error;
    if (DialogToSerial(A, v, error))
        return true;
    ShowError(A, error);
    return false;
}

// ---- generator settings ----

TWGSet::TWGSet(TAnalyser &a, TDialogRunner runner, QWidget *parent)
    : QDialog(parent), A(a), Runner(runner ? std::move(runner) : TDialogRunner(RunDialogModally))
{
    // A runner passed in empty is replaced by RunDialogModally, so SCIClick always has something
    // to call.
    setObjectName("WGSet");
    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    for (int n = 7; n >= 0; --n) {
        const int row = 7 - n;
        J3[n] = new QLabel(this);
        J3[n]->setObjectName(QString("J3%1").arg(n));
        J3S[n] = new QLineEdit(this);
        J3S[n]->setObjectName(QString("J3%1S").arg(n));
        // Each pin script is limited to 255 characters.
        J3S[n]->setMaxLength(255);
        J3S[n]->setMinimumWidth(320);
        OC[n] = new QCheckBox("OC", this);
        OC[n]->setObjectName(QString("OC%1").arg(n));
        grid->addWidget(J3[n], row, 0);
        grid->addWidget(J3S[n], row, 1);
        grid->addWidget(OC[n], row, 2);
    }
    layout->addLayout(grid);

    auto *options = new QHBoxLayout;
    WGPSEL = RadioGroup(this, "WGPSEL", WGPSELItems, false);
    options->addWidget(WGPSEL);
    auto *right = new QVBoxLayout;
    WGAuto = new QCheckBox(this);
    WGAuto->setObjectName("WGAuto");
    WGLoop = new QCheckBox(this);
    WGLoop->setObjectName("WGLoop");
    auto *lengthRow = new QHBoxLayout;
    WGLength = new QLabel(this);
    LengthS = new QLineEdit(this);
    LengthS->setObjectName("LengthS");
    LengthS->setMaxLength(255);
    lengthRow->addWidget(WGLength);
    lengthRow->addWidget(LengthS);
    right->addWidget(WGAuto);
    right->addWidget(WGLoop);
    right->addLayout(lengthRow);
    options->addLayout(right);
    layout->addLayout(options);

    auto *buttons = new QHBoxLayout;
    SCI = NamedButton(this, "SCI");
    StartBtn = NamedButton(this, "StartBtn");
    MakeButtons(this, OkBtn, Cancel, Help);
    buttons->addWidget(SCI);
    buttons->addStretch();
    for (auto *b : {StartBtn, OkBtn, Cancel, Help})
        buttons->addWidget(b);
    layout->addLayout(buttons);

    connect(SCI, &QPushButton::clicked, this, Guard([this] { SCIClick(); }));
    // Start is disabled while automatic generation is checked, the same rule Fill applies.
    connect(WGAuto, &QCheckBox::clicked, this, Guard([this] { StartBtn->setEnabled(!WGAuto->isChecked()); }));
    ConnectCloseButtons(this);
}

void TWGSet::Fill()
{
    // When the profile hides the automatic option, Fill turns it off in the analyser itself, not
    // only in the dialog.
    if (!A.Profile.WGAutoVisible())
        A.WGAuto = 0;
    setWindowTitle(Q(Msg(A, AnalyserMsgOrloSetting)));
    for (int n = 0; n < 8; ++n) {
        J3[n]->setText(Q(A.WGPins[n].Name));
        J3S[n]->setText(Q(A.WGPins[n].Script));
        // OC is checked when the pin's bit in WGOutputMask is clear; with a mask of 0xFE only OC0
        // is checked.
        OC[n]->setChecked(!((A.WGOutputMask >> n) & 1));
    }
    WGPSEL->setTitle(Q(Msg(A, AnalyserMsgOrloGeneratorOutput)));
    WGPSELItems[0]->setText(Q(Msg(A, AnalyserMsgPortP2Slow)));
    WGPSELItems[1]->setText(Q(Msg(A, AnalyserMsgExtPortFast)));
    WGPSELItems[A.WGPodSel ? 1 : 0]->setChecked(true);
    WGAuto->setText(Q(Msg(A, AnalyserMsgGenerateOnlyWhenRunning)));
    WGAuto->setChecked(A.WGAuto);
    WGAuto->setVisible(A.Profile.WGAutoVisible());
    WGLoop->setText(Q(Msg(A, AnalyserMsgLoop)));
    WGLoop->setChecked(A.WGLoop);
    WGLength->setText(Q(Msg(A, AnalyserMsgOrloLength)));
    LengthS->setText(Q(A.WGLengthText));
    SCI->setText(Q(Msg(A, AnalyserMsgSciSetting)));
    StartBtn->setText(Q(Msg(A, AnalyserMsgStart)));
    StartBtn->setEnabled(!A.WGAuto);
    SetOkCancelHelpTexts(A, OkBtn, Cancel, Help);
}

TWGDialogValues TWGSet::DialogValues() const
{
    TWGDialogValues v;
    for (int n = 0; n < 8; ++n) {
        v.Scripts[n] = J3S[n]->text().toStdString();
        v.OC[n] = OC[n]->isChecked();
    }
    v.Auto = WGAuto->isChecked();
    v.Loop = WGLoop->isChecked();
    v.PodSelIndex = WGPSELItems[1]->isChecked() ? 1 : 0;
    v.LengthText = LengthS->text().toStdString();
    return v;
}

bool TWGSet::Apply()
{
    std::string error;
    // DialogValues gathers every control at once. ApplyWGSetting validates them and writes them;
    // on failure the dialog stays open.
    if (ApplyWGSetting(A, DialogValues(), error))
        return true;
    ShowError(A, error);
    return false;
}

void TWGSet::SCIClick()
{
    // The serial dialog is a child of this one and is filled before it runs. Its result is
    // ignored, because its OK button writes the analyser directly.
    TWG232 dialog(A, this);
    dialog.Fill();
    Runner(dialog);
}

} // namespace orlo
