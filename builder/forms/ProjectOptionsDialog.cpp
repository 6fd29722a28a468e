/*
 * Edits the project options through a TProjectOptions model: Build makes the three tab pages and
 * connects their handlers, Load copies the model's View into the controls and Store copies the
 * controls back. Most handlers keep one order: Store, then a call on the model, then Load. The
 * model thus sees the current edits, and the controls show what it recomputed. loading_ stops the
 * signals that Load itself raises from starting that cycle again. ExecuteProjectOptions prepares
 * the model, runs the dialog modally and applies the model only on OK.
 */
#include "builder/forms/ProjectOptionsDialog.h"

#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "common/Prompt.h"
#include "common/forms/Guarded.h"
#include "common/forms/ModalRunner.h"
#include "common/forms/QtText.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace orlo {

namespace {
std::string S(const QString &s) { return s.toStdString(); }

// Clears and refills the combo box; an index of -1 leaves no item current. The handlers listen to
// textActivated, which Qt raises only on a user's choice, so refilling here starts no handler.
void FillCombo(QComboBox *box, const std::vector<std::string> &items, int index)
{
    box->clear();
    for (const auto &i : items)
        box->addItem(Q(i));
    box->setCurrentIndex(index);
}

// Clearing the list raises currentRowChanged with -1, which the row handlers ignore. The
// setCurrentRow that follows raises it again, which loading_ stops while Load runs.
void FillList(QListWidget *list, const std::vector<std::string> &items, int index)
{
    list->clear();
    for (const auto &i : items)
        list->addItem(Q(i));
    list->setCurrentRow(index);
}
} // namespace

TPrjOptF::TPrjOptF(TProjectOptions &options, bool chinese, std::function<TPodCheckResult()> podCheck,
                   QWidget *parent)
    : QDialog(parent), o_(options), chinese_(chinese), podCheck_(std::move(podCheck))
{
    Build();
    Load();
}

void TPrjOptF::Build()
{
    // Message text by number, in the dialog's language.
    auto T = [&](uint16_t n) { return Q(GetMessageText(n, chinese_)); };
    auto *top = new QVBoxLayout(this);
    ProjectOption = new QTabWidget(this);
    top->addWidget(ProjectOption);

    // Language page.
    auto *language = new QWidget;
    auto *lg = new QGridLayout(language);
    Edit7 = new QLineEdit;
    Edit1 = new QLineEdit;
    Edit2 = new QLineEdit;
    Edit3 = new QLineEdit;
    Edit4 = new QLineEdit;
    CheckBox1 = new QCheckBox(T(MsgUsingPredefine));
    for (auto [edit, name] : {std::pair{Edit7, "Edit7"}, {Edit1, "Edit1"}, {Edit2, "Edit2"}, {Edit3, "Edit3"},
                              {Edit4, "Edit4"}})
        edit->setObjectName(QLatin1String(name));
    ASMComLine = new QLabel(T(MsgAsmCommandLine));
    lg->addWidget(new QLabel(T(MsgCompilerPath)), 0, 0);
    lg->addWidget(Edit7, 0, 1);
    lg->addWidget(ASMComLine, 1, 0);
    lg->addWidget(Edit1, 1, 1);
    // CheckBox1 shares Edit1's cell: the compiler choice shows exactly one of the two, with id 0
    // showing the check box.
    lg->addWidget(CheckBox1, 1, 1);
    lg->addWidget(new QLabel(T(MsgCCommandLine)), 2, 0);
    lg->addWidget(Edit2, 2, 1);
    lg->addWidget(new QLabel(T(MsgPlmCommandLine)), 3, 0);
    lg->addWidget(Edit3, 3, 1);
    lg->addWidget(new QLabel(T(MsgLinkCommandLine)), 4, 0);
    lg->addWidget(Edit4, 4, 1);
    // Builds a group box with one radio button per message number. The ids are 0, 1, 2 in the
    // order of items, and Load and Store use them directly as the model's CompilerSelect, Format
    // and EmuSel values; for example, the third item gets id 2. The button group's parent is the
    // dialog.
    auto radioGroup = [&](uint16_t caption, const auto &items, QButtonGroup *&group) {
        auto *box = new QGroupBox(T(caption));
        auto *l = new QVBoxLayout(box);
        group = new QButtonGroup(this);
        int id = 0;
        for (uint16_t item : items) {
            auto *b = new QRadioButton(T(item));
            group->addButton(b, id++);
            l->addWidget(b);
        }
        return box;
    };
    auto *choices = new QHBoxLayout;
    choices->addWidget(radioGroup(MsgCompilerSelect, MsgCompilerChoices, CompilerSelect));
    choices->addWidget(radioGroup(MsgDefaultFormatLabel, MsgDisplayFormats, Format));
    lg->addLayout(choices, 5, 0, 1, 2);
    lg->setColumnStretch(1, 1);
    lg->setRowStretch(6, 1);
    ProjectOption->addTab(language, T(MsgLanguageLabel));

    // Object page.
    auto *object = new QWidget;
    auto *og = new QGridLayout(object);
    auto *range = new QGroupBox(T(MsgAddressSelect));
    auto *rg = new QGridLayout(range);
    DefaultAdr = new QCheckBox(T(MsgDefaultAddress));
    StartAdr = new QLabel(T(MsgStartAddress));
    EndAdr = new QLabel(T(MsgEndAddress));
    Edit5 = new QLineEdit;
    Edit6 = new QLineEdit;
    rg->addWidget(DefaultAdr, 0, 0, 1, 2);
    rg->addWidget(StartAdr, 1, 0);
    rg->addWidget(Edit5, 1, 1);
    rg->addWidget(EndAdr, 2, 0);
    rg->addWidget(Edit6, 2, 1);
    og->addWidget(range, 0, 0, 1, 2);
    AutoBIN = new QCheckBox(T(MsgGenerateBinFile));
    AutoHEX = new QCheckBox(T(MsgGenerateHexFile));
    og->addWidget(AutoBIN, 1, 0);
    og->addWidget(AutoHEX, 2, 0);
    UnUseROM = new QCheckBox(T(MsgSetUnusedAreaTo));
    UnUseROMS = new QLineEdit;
    og->addWidget(UnUseROM, 3, 0);
    og->addWidget(UnUseROMS, 3, 1);
    og->setRowStretch(4, 1);
    ProjectOption->addTab(object, T(MsgObjectFile));

    // Emulator page.
    auto *emulator = new QWidget;
    auto *eg = new QGridLayout(emulator);
    eg->addWidget(radioGroup(MsgEmulatorModeSelect, MsgEmulatorModes, EMUSel), 0, 0, 1, 2);
    ListBoxPOD = new QListWidget;
    ListBoxCPU = new QListWidget;
    eg->addWidget(new QLabel(T(MsgSelectPod)), 1, 0);
    eg->addWidget(new QLabel(T(MsgSelectCpu)), 1, 1);
    eg->addWidget(ListBoxPOD, 2, 0);
    eg->addWidget(ListBoxCPU, 2, 1);
    auto *right = new QGridLayout;
    OSCE = new QComboBox;
    VoltE = new QComboBox;
    ePWRD = new QComboBox;
    PSel = new QComboBox;
    PSel->setEditable(true);
    right->addWidget(new QLabel(T(MsgOscillator)), 0, 0);
    right->addWidget(OSCE, 0, 1);
    right->addWidget(new QLabel(T(MsgVoltage)), 1, 0);
    right->addWidget(VoltE, 1, 1);
    right->addWidget(new QLabel(T(MsgOnDelay)), 2, 0);
    right->addWidget(ePWRD, 2, 1);
    right->addWidget(new QLabel(T(MsgEmuPin)), 3, 0);
    right->addWidget(PSel, 3, 1);
    cIntRC = new QCheckBox(T(MsgInternalRCClock));
    cOutputPWR = new QCheckBox(T(MsgOutputPower));
    cOutputRST = new QCheckBox(T(MsgOutputReset));
    cRSTIO = new QCheckBox(T(MsgUseResetPinAs));
    UseInt = new QCheckBox(T(MsgPauseEnabled));
    EnableInt = new QCheckBox(T(MsgAutoEnableInt));
    int row = 4;
    for (QCheckBox *b : {cIntRC, cOutputPWR, cOutputRST, cRSTIO, UseInt, EnableInt})
        right->addWidget(b, row++, 0, 1, 2);
    BtnCPUOpt = new QPushButton(T(MsgDownloadMonitor));
    // Never the default: Enter in the dialog is its OK (which connects
    // again after a lost pod), not the monitor's download, even with the
    // focus on this button.
    BtnCPUOpt->setAutoDefault(false);
    right->addWidget(BtnCPUOpt, row++, 0, 1, 2);
    right->setRowStretch(row, 1);
    eg->addLayout(right, 0, 2, 3, 1);
    ProjectOption->addTab(emulator, T(MsgEmulator));

    auto *buttons = new QDialogButtonBox;
    buttons_ = buttons;
    auto *ok = buttons->addButton(T(MsgOk), QDialogButtonBox::AcceptRole);
    buttons->addButton(T(MsgCancel), QDialogButtonBox::RejectRole);
    buttons->addButton(T(MsgHelp), QDialogButtonBox::HelpRole);
    ok->setDefault(true);
    top->addWidget(buttons);
    // The controls go into the model before accept, so the Apply in ExecuteProjectOptions works on
    // what the user typed.
    connect(buttons, &QDialogButtonBox::accepted, this, Guard([this] {
        Store();
        accept();
    }));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Handlers.
    connect(ProjectOption, &QTabWidget::currentChanged, this, Guard([this] {
        // Load may switch the page with setCurrentIndex, which raises currentChanged again;
        // loading_ stops that from storing half-loaded controls.
        if (loading_)
            return;
        Store();
        o_.PageChanged();
        Load();
    }));
    // r is -1 while the list is cleared; that is no choice.
    connect(ListBoxPOD, &QListWidget::currentRowChanged, this, Guard([this](int r) {
        if (loading_ || r < 0)
            return;
        Store();
        o_.PodClicked(r);
        Load();
    }));
    connect(ListBoxCPU, &QListWidget::currentRowChanged, this, Guard([this](int r) {
        if (loading_ || r < 0)
            return;
        Store();
        o_.ChipClicked(r);
        Load();
    }));
    // Only the visibility changes here; the choice itself reaches the model at the next Store.
    connect(CompilerSelect, &QButtonGroup::idClicked, this, Guard([this](int id) {
        CheckBox1->setVisible(id == 0);
        Edit1->setVisible(id != 0);
    }));
    connect(UnUseROM, &QCheckBox::clicked, this, Guard([this](bool on) {
        Store();
        o_.FillUnusedClicked(on);
        Load();
    }));
    // Enables or disables the address edits at once; the model learns the box's state only at the
    // next Store.
    connect(DefaultAdr, &QCheckBox::clicked, this, Guard([this](bool on) {
        for (QWidget *w : std::initializer_list<QWidget *>{Edit5, Edit6, StartAdr, EndAdr})
            w->setEnabled(!on);
    }));
    // Connects one combo box to one model handler through a member pointer. The activated text,
    // which for the editable PSel may be typed rather than picked, is passed to the handler
    // between a Store and a Load.
    auto comboHandler = [this](QComboBox *box, void (TProjectOptions::*handler)(const std::string &)) {
        connect(box, &QComboBox::textActivated, this, Guard([this, handler](const QString &text) {
            if (loading_)
                return;
            Store();
            (o_.*handler)(S(text));
            Load();
        }));
    };
    comboHandler(OSCE, &TProjectOptions::CrystalChanged);
    comboHandler(VoltE, &TProjectOptions::VoltageChanged);
    comboHandler(ePWRD, &TProjectOptions::DelayChanged);
    comboHandler(PSel, &TProjectOptions::PinChanged);
    connect(UseInt, &QCheckBox::clicked, this, Guard([this](bool on) {
        Store();
        o_.UseIntClicked(on);
        Load();
    }));
    connect(EnableInt, &QCheckBox::clicked, this, Guard([this](bool on) {
        Store();
        o_.EnableIntClicked(on);
        Load();
    }));
    connect(BtnCPUOpt, &QPushButton::clicked, this, Guard([this] { PodCheck(); }));
}

void TPrjOptF::Load()
{
    // loading_ stays set for the whole of Load, because almost every setter below may raise a
    // handled signal.
    loading_ = true;
    const auto &v = o_.View;
    setWindowTitle(Q(v.Caption));
    Edit7->setText(Q(v.Path));
    Edit1->setText(Q(v.AsmOptions));
    Edit2->setText(Q(v.COptions));
    Edit3->setText(Q(v.PlmOptions));
    Edit4->setText(Q(v.LinkerOptions));
    if (auto *b = CompilerSelect->button(v.CompilerSelect))
        b->setChecked(true);
    CheckBox1->setChecked(v.PredefineSfr);
    CheckBox1->setVisible(v.CompilerSelect == 0);
    Edit1->setVisible(v.CompilerSelect != 0);
    // An exclusive group cannot uncheck its checked button. Turning exclusivity off lets every
    // button be unchecked when v.Format matches no id.
    Format->setExclusive(false);
    for (auto *b : Format->buttons())
        b->setChecked(Format->id(b) == v.Format);
    Format->setExclusive(true);
    DefaultAdr->setChecked(v.DefaultAdr);
    Edit5->setText(Q(v.StartText));
    Edit6->setText(Q(v.EndText));
    for (QWidget *w : std::initializer_list<QWidget *>{Edit5, Edit6, StartAdr, EndAdr})
        w->setEnabled(!v.DefaultAdr);
    AutoBIN->setChecked(v.AutoBin);
    AutoHEX->setChecked(v.AutoHex);
    UnUseROM->setChecked(v.FillUnused);
    UnUseROMS->setEnabled(v.FillUnused);
    UnUseROMS->setText(Q(v.FillText));
    if (auto *b = EMUSel->button(v.EmuSel))
        b->setChecked(true);
    FillList(ListBoxPOD, v.Pods, v.PodSel);
    FillList(ListBoxCPU, v.Chips, v.ChipSel);
    FillCombo(OSCE, v.Crystals, v.CrystalSel);
    FillCombo(VoltE, v.Voltages, v.VoltSel);
    FillCombo(ePWRD, v.Delays, v.DelaySel);
    // No item is made current; the model's pin text is shown as typed, even when the list does not
    // hold it.
    FillCombo(PSel, v.Pins, -1);
    PSel->setCurrentText(Q(v.PinText));
    cIntRC->setChecked(v.IntRC);
    cOutputPWR->setChecked(v.OutputPower);
    cOutputRST->setChecked(v.OutputReset);
    cRSTIO->setChecked(v.ResetIO);
    // These two boxes are never shown, yet their values are still loaded and stored.
    cIntRC->setVisible(false);
    cRSTIO->setVisible(false);
    UseInt->setVisible(v.UseIntVisible);
    UseInt->setChecked(v.UseInt);
    // EnableInt is shown only while UseInt is.
    EnableInt->setVisible(v.UseIntVisible && v.EnableIntVisible);
    EnableInt->setChecked(v.EnableInt);
    EnableInt->setText(Q(v.EnableIntCaption));
    // The download button needs a podCheck function and no check already running.
    BtnCPUOpt->setEnabled(bool(podCheck_) && !checkRunning_);
    // The page is set only when it differs from the current one.
    if (ProjectOption->currentIndex() != v.ActivePage)
        ProjectOption->setCurrentIndex(v.ActivePage);
    loading_ = false;
}

void TPrjOptF::Store()
{
    auto &v = o_.View;
    v.Path = S(Edit7->text());
    v.AsmOptions = S(Edit1->text());
    v.COptions = S(Edit2->text());
    v.PlmOptions = S(Edit3->text());
    v.LinkerOptions = S(Edit4->text());
    // checkedId is -1 when no button is checked; the compiler choice and the emulator mode then
    // fall back to 0. The format is kept as -1.
    v.CompilerSelect = CompilerSelect->checkedId() < 0 ? 0 : CompilerSelect->checkedId();
    v.PredefineSfr = CheckBox1->isChecked();
    v.Format = Format->checkedId();
    v.DefaultAdr = DefaultAdr->isChecked();
    v.StartText = S(Edit5->text());
    v.EndText = S(Edit6->text());
    v.AutoBin = AutoBIN->isChecked();
    v.AutoHex = AutoHEX->isChecked();
    v.FillUnused = UnUseROM->isChecked();
    v.FillText = S(UnUseROMS->text());
    v.EmuSel = EMUSel->checkedId() < 0 ? 0 : EMUSel->checkedId();
    // A list with no current row stores -1.
    v.PodSel = ListBoxPOD->currentRow();
    v.ChipSel = ListBoxCPU->currentRow();
    v.CrystalSel = OSCE->currentIndex();
    v.VoltSel = VoltE->currentIndex();
    v.DelaySel = ePWRD->currentIndex();
    v.IntRC = cIntRC->isChecked();
    v.OutputPower = cOutputPWR->isChecked();
    v.OutputReset = cOutputRST->isChecked();
    v.ResetIO = cRSTIO->isChecked();
    v.UseInt = UseInt->isChecked();
    v.EnableInt = EnableInt->isChecked();
    v.ActivePage = ProjectOption->currentIndex();
}

void TPrjOptF::done(int result)
{
    // accept, reject and Escape all end in done, so none of them can close the dialog while the
    // check runs.
    if (checkRunning_)
        return;
    QDialog::done(result);
}

void TPrjOptF::PodCheck()
{
    if (!podCheck_ || checkRunning_)
        return;
    // The check reads the applied settings, so the edits are stored and applied first. Load then
    // shows what Apply made of them.
    Store();
    o_.Apply();
    Load();
    // The check and the reconnect run here, on the user-interface thread,
    // as every other connect does: the pod's update drives the progress
    // window and may ask questions. The controls stay disabled meanwhile;
    // the progress window lets paint events through.
    checkRunning_ = true;
    BtnCPUOpt->setEnabled(false);
    ProjectOption->setEnabled(false);
    buttons_->setEnabled(false);
    // The progress window lets events through, so the dialog may be deleted during the check. self
    // then becomes null, and the code returns without touching any member.
    QPointer<TPrjOptF> self(this);
    TPodCheckResult result;
    try {
        result = podCheck_();
    } catch (const std::exception &e) {
        result.Error = e.what();
    }
    if (!self)
        return;
    std::string text;
    // An error names the monitor file that could not be written. When there is no error and no
    // connection, the no-pod message is shown. Only a connected pod gets the download steps for
    // its port.
    if (!result.Error.empty())
        text = GetMessageText(MsgFileWriteError, chinese_) + result.MonitorFile.string();
    else if (!result.Connected)
        text = GetMessageText(MsgNoPodConnect, chinese_);
    else
        text = MonitorDownloadSteps(result.PortName, result.MonitorFile.string(), chinese_);
    // The steps come while the port is closed: the programming tool they
    // name must be able to open it. The reconnect follows.
    Prompt().Message(result.Error.empty() && result.Connected ? PromptKind::Information : PromptKind::Error,
                     S(windowTitle()), text, BtnOk);
    bool connected = false;
    // The reconnect is optional. A throw counts as no connection.
    if (self && result.Reconnect) {
        try {
            connected = result.Reconnect();
        } catch (const std::exception &) {
            connected = false;
        }
    }
    if (!self)
        return;
    // The controls are enabled again only after the reconnect, then listeners learn whether the
    // pod is connected.
    checkRunning_ = false;
    BtnCPUOpt->setEnabled(true);
    ProjectOption->setEnabled(true);
    buttons_->setEnabled(true);
    emit PodCheckDone(connected);
}

bool ExecuteProjectOptions(TProjectSettings &settings, bool &simulator, bool &linkFailed, bool &targetLost,
                           bool chinese, std::function<TPodCheckResult()> podCheck, QWidget *parent,
                           const std::string &linkFailedReason)
{
    TProjectOptions options(settings, simulator, chinese);
    options.LinkFailed = linkFailed;
    options.LinkFailedReason = linkFailedReason;
    options.TargetLost = targetLost;
    options.Fill();
    // Fill may change these two flags; they go back to the caller even when the dialog is then
    // cancelled.
    linkFailed = options.LinkFailed;
    targetLost = options.TargetLost;
    TPrjOptF dialog(options, chinese, std::move(podCheck), parent);
    linkFailed = true; // no pod command until the emulator is connected again
    if (RunModal(dialog) != QDialog::Accepted)
        return false;
    // A non-zero result is a message number, turned into text in the chosen language.
    uint16_t error = options.Apply();
    if (error) {
        Prompt().Message(PromptKind::Error, GetMessageText(MsgEmulatorOption, chinese), GetMessageText(error, chinese), BtnOk);
        return false;
    }
    return true;
}

} // namespace orlo
