/*
 * The ARM driver's settings dialog, with a debug page (pod details, chip identity, cache and
 * verify options) and a flash download page (erase and program options, algorithm RAM, and the
 * list of algorithms). The constructor builds the widgets once, without text.
 * PrepareSettingsDialog must run before each showing: it sets captions and combo items, fills the
 * algorithm grid and copies the driver's options into the controls. Each user action writes
 * straight into d_.Options as it happens, not on OK: checkboxes and radios go through
 * ReadDialogOptions, and edits and combos through their own handlers. DialogReady stops those
 * handlers from reading the controls back while they are being filled. TAdvancedForm is a small
 * modal dialog for the endian setting of the same options.
 */
#include "driverarm/forms/ArmSetOptForm.h"
#include "common/forms/Guarded.h"
#include "common/forms/ModalRunner.h"

#include "common/forms/SharedDialogs.h"
#include "driver51/forms/DriverUpdate.h"
#include "driverarm/ArmMessages.h"
#include "driverarm/VskArmDriver.h"
#include "driverarm/flash/AlgorithmCandidates.h"
#include "driverarm/flash/ArmFlash.h"
#include "driverarm/forms/FlashAlgoFileDialog.h"
#include "common/forms/QtText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>


namespace orlo::driver::arm {

namespace {

// The pod settings the dialog always shows: 3.3V, 1M, output with 100 ms
// delay, SWD, normal connect, automatic reset.
constexpr int FixedVoltage = 4, FixedClock = 6, FixedPower = 4, FixedPort = 1, FixedConnect = 0, FixedReset = 0;

} // namespace

// ------------------------------------------------------------ TAdvancedForm

TAdvancedForm::TAdvancedForm(TDriverOptions &options, TDialogMessages messages, QWidget *parent)
    : QDialog(parent), o_(options), msg_(std::move(messages))
{
    setObjectName("TAdvancedForm");
    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    Label = new QLabel(this);
    Endian = new QComboBox(this);
    row->addWidget(Label);
    row->addWidget(Endian, 1);
    layout->addLayout(row);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    // Only OK and Cancel get handlers. Help closes nothing.
    for (uint16_t n : {driver::arm::MsgOk, driver::arm::MsgCancel, driver::arm::MsgHelp}) {
        auto *b = new QPushButton(Q(msg_(n)), this);
        buttons->addWidget(b);
        if (n == driver::arm::MsgOk)
            connect(b, &QPushButton::clicked, this, &QDialog::accept);
        else if (n == driver::arm::MsgCancel)
            connect(b, &QPushButton::clicked, this, &QDialog::reject);
    }
    layout->addLayout(buttons);
    // The choice is stored the moment it is picked, so Cancel closes the dialog without restoring
    // the earlier value.
    connect(Endian, &QComboBox::activated, this, Guard([this](int index) { o_.BigEndian = index ? 1 : 0; }));
}

void TAdvancedForm::Activate()
{
    const TChainDevice &c = o_.ChainDevices[0];
    // An unnamed first chain device is titled by its CPU type name.
    std::string name = !c.Name.empty() ? c.Name : CpuTypeName(uint8_t(c.DeviceType));
    setWindowTitle(Q(name + " " + msg_(MsgSetting)));
    Label->setText(Q(msg_(MsgEndian)));
    Endian->clear();
    Endian->addItem(Q(msg_(MsgLittleEndian)));
    Endian->addItem(Q(msg_(MsgBigEndian)));
    // Any nonzero value is normalised to 1 so it is a valid index into the two items; 5, for
    // example, becomes 1.
    if (o_.BigEndian)
        o_.BigEndian = 1;
    Endian->setCurrentIndex(int(o_.BigEndian));
}

// ------------------------------------------------------------------ TSetOpt

TSetOpt::TSetOpt(TVskArmDriver &driver, TDialogMessages messages, QWidget *parent)
    : QDialog(parent), d_(driver), msg_(std::move(messages))
{
    setObjectName("TSetOpt");
    auto *layout = new QVBoxLayout(this);
    Pages = new QTabWidget(this);
    layout->addWidget(Pages);
    BuildDebugPage();
    BuildFlashPage();
    auto *buttons = new QHBoxLayout;
    UpdateBtn = new QPushButton(this);
    buttons->addWidget(UpdateBtn);
    buttons->addStretch();
    OKBtn = new QPushButton(this);
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(this);
    HelpBtn = new QPushButton(this);
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    buttons->addWidget(HelpBtn);
    layout->addLayout(buttons);
    // OK goes through the accept override, which reads the controls into the options before
    // closing.
    connect(OKBtn, &QPushButton::clicked, this, Guard([this] { accept(); }));
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(UpdateBtn, &QPushButton::clicked, this, Guard([this] { bUpdateClick(); }));
    // Built once and reused. Activate refreshes its texts before each run.
    Advanced = new TAdvancedForm(d_.Options, msg_, this);
}

void TSetOpt::BuildDebugPage()
{
    DebugPage = new QWidget;
    Pages->addTab(DebugPage, {});
    auto *page = new QHBoxLayout(DebugPage);

    PodGroup = new QGroupBox(DebugPage);
    auto *pod = new QGridLayout(PodGroup);
    auto label = [](QWidget *parent) { return new QLabel(parent); };
    auto edit = [](QWidget *parent) {
        auto *e = new QLineEdit(parent);
        e->setReadOnly(true);
        return e;
    };
    SerialLabel = label(PodGroup);
    FirmwareLabel = label(PodGroup);
    SoftwareLabel = label(PodGroup);
    SerialEdit = edit(PodGroup);
    FirmwareEdit = edit(PodGroup);
    SoftwareEdit = edit(PodGroup);
    ConnectLabel = label(PodGroup);
    ResetLabel = label(PodGroup);
    VoltageLabel = label(PodGroup);
    PowerLabel = label(PodGroup);
    PortLabel = label(PodGroup);
    ClockLabel = label(PodGroup);
    ConnectCombo = new QComboBox(PodGroup);
    ResetCombo = new QComboBox(PodGroup);
    VoltageCombo = new QComboBox(PodGroup);
    PowerCombo = new QComboBox(PodGroup);
    PortCombo = new QComboBox(PodGroup);
    ClockCombo = new QComboBox(PodGroup);
    // Each pair becomes one grid row, label in column 0 and control in column 1, giving rows 0 to
    // 8.
    int r = 0;
    for (auto [l, w] : std::initializer_list<std::pair<QLabel *, QWidget *>>{
             {SerialLabel, SerialEdit}, {FirmwareLabel, FirmwareEdit}, {SoftwareLabel, SoftwareEdit},
             {ConnectLabel, ConnectCombo}, {ResetLabel, ResetCombo}, {VoltageLabel, VoltageCombo},
             {PowerLabel, PowerCombo}, {PortLabel, PortCombo}, {ClockLabel, ClockCombo}}) {
        pod->addWidget(l, r, 0);
        pod->addWidget(w, r++, 1);
    }
    // Row 9 takes the spare height, keeping the nine rows at the top.
    pod->setRowStretch(r, 1);
    // All six pod combos stay disabled because ShowDialogOptions forces fixed values into them.
    // The handler is still connected so it covers any combo that does get enabled.
    for (QComboBox *c : {ConnectCombo, ResetCombo, VoltageCombo, PowerCombo, PortCombo, ClockCombo}) {
        c->setEnabled(false);
        connect(c, &QComboBox::activated, this, Guard([this, c] { ComboChanged(c); }));
    }
    page->addWidget(PodGroup, 1);

    auto *right = new QVBoxLayout;
    ChipGroup = new QGroupBox(DebugPage);
    auto *chip = new QGridLayout(ChipGroup);
    IdcodeLabel = label(ChipGroup);
    NameLabel = label(ChipGroup);
    TypeLabel = label(ChipGroup);
    IdcodeEdit = new QLineEdit(ChipGroup);
    IdcodeEdit->setEnabled(false);
    NameEdit = new QLineEdit(ChipGroup);
    NameEdit->setMaxLength(int(ChainNameMax));
    TypeCombo = new QComboBox(ChipGroup);
    TypeCombo->setEditable(true);
    chip->addWidget(IdcodeLabel, 0, 0);
    chip->addWidget(IdcodeEdit, 0, 1);
    chip->addWidget(NameLabel, 1, 0);
    chip->addWidget(NameEdit, 1, 1);
    chip->addWidget(TypeLabel, 2, 0);
    chip->addWidget(TypeCombo, 2, 1);
    ChipConfig = new QGroupBox(ChipGroup);
    auto *config = new QVBoxLayout(ChipConfig);
    AutoDetect = new QRadioButton(ChipConfig);
    ManualConfig = new QRadioButton(ChipConfig);
    config->addWidget(AutoDetect);
    config->addWidget(ManualConfig);
    chip->addWidget(ChipConfig, 3, 0, 1, 2);
    auto *chipButtons = new QHBoxLayout;
    ReadIdBtn = new QPushButton(ChipGroup);
    AdvancedBtn = new QPushButton(ChipGroup);
    AdvancedBtn->hide();
    chipButtons->addWidget(ReadIdBtn);
    chipButtons->addWidget(AdvancedBtn);
    chipButtons->addStretch();
    chip->addLayout(chipButtons, 4, 0, 1, 2);
    right->addWidget(ChipGroup);
    // Switching between automatic and manual configuration stores the choice and then reconnects
    // to read the IDCODE. Before the dialog is ready, clicks do nothing.
    for (QRadioButton *b : {AutoDetect, ManualConfig})
        connect(b, &QRadioButton::clicked, this, Guard([this] {
            if (!DialogReady)
                return;
            ReadDialogOptions();
            ReadIdcodeNow();
        }));
    connect(ReadIdBtn, &QPushButton::clicked, this, Guard([this] { ReadIdcodeNow(); }));
    connect(AdvancedBtn, &QPushButton::clicked, this, Guard([this] {
        Advanced->Activate();
        RunModal(*Advanced);
    }));
    // In automatic mode the name comes from the target, so a typed name is ignored. The stored
    // name is cut to ChainNameMax, just as the edit's own limit does.
    connect(NameEdit, &QLineEdit::editingFinished, this, Guard([this] {
        if (d_.Options.O & OptAutoJtag)
            return;
        d_.Options.ChainDevices[0].Name = NameEdit->text().toStdString().substr(0, ChainNameMax);
    }));
    connect(TypeCombo, &QComboBox::textActivated, this, Guard([this](const QString &text) {
        if (!(d_.Options.O & OptAutoJtag))
            d_.Options.ChainDevices[0].DeviceType = CpuTypeByName(text.toStdString());
    }));

    CacheGroup = new QGroupBox(DebugPage);
    auto *cache = new QVBoxLayout(CacheGroup);
    CacheMemory = new QCheckBox(CacheGroup);
    CacheCode = new QCheckBox(CacheGroup);
    cache->addWidget(CacheMemory);
    cache->addWidget(CacheCode);
    right->addWidget(CacheGroup);
    VerifyLoad = new QCheckBox(DebugPage);
    SoftwareBP = new QCheckBox(DebugPage);
    right->addWidget(VerifyLoad);
    right->addWidget(SoftwareBP);
    right->addStretch();
    page->addLayout(right, 1);
    for (QCheckBox *c : {CacheMemory, CacheCode, VerifyLoad, SoftwareBP})
        connect(c, &QCheckBox::clicked, this, Guard([this] { ReadDialogOptions(); }));
}

// The grid's columns are description, device type, address range and offset, and row i stands for
// AlgorithmList[i]. Editing happens only through the fields under the grid.
void TSetOpt::BuildFlashPage()
{
    FlashPage = new QWidget;
    Pages->addTab(FlashPage, {});
    auto *page = new QVBoxLayout(FlashPage);
    auto *top = new QHBoxLayout;

    DownloadGroup = new QGroupBox(FlashPage);
    auto *download = new QHBoxLayout(DownloadGroup);
    EraseGroup = new QGroupBox(DownloadGroup);
    auto *erase = new QVBoxLayout(EraseGroup);
    EraseFull = new QRadioButton(EraseGroup);
    EraseSector = new QRadioButton(EraseGroup);
    EraseNone = new QRadioButton(EraseGroup);
    for (QRadioButton *b : {EraseFull, EraseSector, EraseNone}) {
        erase->addWidget(b);
        connect(b, &QRadioButton::clicked, this, Guard([this] { ReadDialogOptions(); }));
    }
    download->addWidget(EraseGroup);
    auto *checks = new QVBoxLayout;
    ProgramCheck = new QCheckBox(DownloadGroup);
    VerifyCheck = new QCheckBox(DownloadGroup);
    ResetRunCheck = new QCheckBox(DownloadGroup);
    for (QCheckBox *c : {ProgramCheck, VerifyCheck, ResetRunCheck}) {
        checks->addWidget(c);
        connect(c, &QCheckBox::clicked, this, Guard([this] { ReadDialogOptions(); }));
    }
    checks->addStretch();
    download->addLayout(checks);
    top->addWidget(DownloadGroup, 2);

    RamGroup = new QGroupBox(FlashPage);
    auto *ram = new QGridLayout(RamGroup);
    RamStartLabel = new QLabel(RamGroup);
    RamSizeLabel = new QLabel(RamGroup);
    RamStartEdit = new QLineEdit(RamGroup);
    RamSizeEdit = new QLineEdit(RamGroup);
    ram->addWidget(RamStartLabel, 0, 0);
    ram->addWidget(RamStartEdit, 0, 1);
    ram->addWidget(RamSizeLabel, 1, 0);
    ram->addWidget(RamSizeEdit, 1, 1);
    ram->setRowStretch(2, 1);
    top->addWidget(RamGroup, 1);
    page->addLayout(top);
    // The RAM start and size are parsed and stored when editing ends. Each edit's pointer is
    // captured so that one handler can serve both.
    for (QLineEdit *e : {RamStartEdit, RamSizeEdit})
        connect(e, &QLineEdit::editingFinished, this, Guard([this, e] { RamEditDone(e); }));

    AlgorithmGroup = new QGroupBox(FlashPage);
    auto *algo = new QVBoxLayout(AlgorithmGroup);
    AlgorithmGrid = new QTableWidget(0, 4, AlgorithmGroup);
    AlgorithmGrid->setObjectName("AlgorithmGrid");
    AlgorithmGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    AlgorithmGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    // Cells cannot be edited in place. Start, size and offset change through the edits under the
    // grid.
    AlgorithmGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    AlgorithmGrid->verticalHeader()->hide();
    AlgorithmGrid->setColumnWidth(0, 200);
    AlgorithmGrid->setColumnWidth(1, 130);
    AlgorithmGrid->setColumnWidth(2, 190);
    AlgorithmGrid->horizontalHeader()->setStretchLastSection(true);
    AlgorithmGrid->setMinimumSize(640, 130);
    algo->addWidget(AlgorithmGrid);
    connect(AlgorithmGrid, &QTableWidget::cellClicked, this, Guard([this](int row, int) { ShowAlgorithmRow(row); }));
    auto *under = new QHBoxLayout;
    AddBtn = new QPushButton(AlgorithmGroup);
    RemoveBtn = new QPushButton(AlgorithmGroup);
    under->addWidget(AddBtn);
    under->addWidget(RemoveBtn);
    under->addStretch();
    StartLabel = new QLabel(AlgorithmGroup);
    SizeLabel = new QLabel(AlgorithmGroup);
    OffsetLabel = new QLabel(AlgorithmGroup);
    StartEdit = new QLineEdit(AlgorithmGroup);
    SizeEdit = new QLineEdit(AlgorithmGroup);
    OffsetEdit = new QLineEdit(AlgorithmGroup);
    for (auto [l, e] : {std::pair{StartLabel, StartEdit}, std::pair{SizeLabel, SizeEdit}, std::pair{OffsetLabel, OffsetEdit}}) {
        e->setMaximumWidth(110);
        under->addWidget(l);
        under->addWidget(e);
        // The init-capture copies the loop's structured binding into the lambda.
        connect(e, &QLineEdit::editingFinished, this, Guard([this, e = e] { EntryEditDone(e); }));
    }
    algo->addLayout(under);
    auto *folder = new QHBoxLayout;
    FolderLabel = new QLabel(AlgorithmGroup);
    FolderEdit = new QLineEdit(AlgorithmGroup);
    BrowseBtn = new QPushButton(AlgorithmGroup);
    folder->addWidget(FolderLabel);
    folder->addWidget(FolderEdit, 1);
    folder->addWidget(BrowseBtn);
    algo->addLayout(folder);
    // The folder row is hidden, but its handlers still write AlgorithmFolder if it is used.
    for (QWidget *w : {static_cast<QWidget *>(FolderLabel), static_cast<QWidget *>(FolderEdit),
                       static_cast<QWidget *>(BrowseBtn)})
        w->hide();
    page->addWidget(AlgorithmGroup, 1);
    connect(AddBtn, &QPushButton::clicked, this, Guard([this] { AddClick(); }));
    connect(RemoveBtn, &QPushButton::clicked, this, Guard([this] { RemoveClick(); }));
    connect(FolderEdit, &QLineEdit::editingFinished, this,
            Guard([this] { d_.Options.AlgorithmFolder = FolderEdit->text().toStdString(); }));
    connect(BrowseBtn, &QPushButton::clicked, this, Guard([this] { BrowseClick(); }));
}

void TSetOpt::BrowseClick()
{
    TDirForm dir(this);
    dir.setWindowTitle(Q(M(MsgAlgorithmDirectory)));
    dir.Okbtn->setText(Q(M(MsgOk)));
    dir.Cancel->setText(Q(M(MsgCancel)));
    dir.Help->setText(Q(M(MsgHelp)));
    dir.SetDirectory(FolderEdit->text());
    dir.Okbtn->setFocus();
    // Any answer but Cancel takes the folder the dialog shows.
    if (RunModal(dir) == QDialog::Rejected)
        return;
    FolderEdit->setText(dir.Directory());
    d_.Options.AlgorithmFolder = dir.Directory().toStdString();
}

// Combo items are cleared and rebuilt here, so this must run before ShowDialogOptions sets their
// indices. The item order defines the indices: "3.3V" is 4, the 100 ms output item is 4, and "SWD"
// is 1, matching the fixed values at the top of the file.
void TSetOpt::SetCaptions()
{
    setWindowTitle(Q(M(MsgDriverSetup)));
    Pages->setTabText(0, Q(M(MsgDebug)));
    Pages->setTabText(1, Q(M(MsgFlashDownload)));
    OKBtn->setText(Q(M(MsgOk)));
    CancelBtn->setText(Q(M(MsgCancel)));
    HelpBtn->setText(Q(M(MsgHelp)));
    UpdateBtn->setText(Q(M(MsgUpdate)));
    PodGroup->setTitle(Q(M(MsgOrloVasko)));
    SerialLabel->setText(Q(M(MsgSerialNo)));
    FirmwareLabel->setText(Q(M(MsgFirmware)));
    SoftwareLabel->setText(Q(M(MsgSoftware)));
    auto items = [&](QComboBox *c, std::initializer_list<std::string> texts) {
        c->clear();
        for (const std::string &t : texts)
            c->addItem(Q(t));
    };
    ConnectLabel->setText(Q(M(MsgConnect)));
    items(ConnectCombo, {M(MsgNormal), M(MsgWithPreReset), M(MsgUnderReset)});
    ResetLabel->setText(Q(M(MsgReset)));
    items(ResetCombo, {M(MsgAutoDetect), M(MsgCorePeripherals), M(MsgCore), M(MsgResetPin), M(MsgHaltAfterBootloader), M(MsgHaltBeforeBootloader)});
    VoltageLabel->setText(Q(M(MsgTargetVolt)));
    items(VoltageCombo, {"1.2V", "1.5V", "1.8V", "2.5V", "3.3V", "3.6V", "5.0V"});
    PowerLabel->setText(Q(M(MsgPowerOutput)));
    items(PowerCombo, {M(MsgDoNotOutput), M(MsgOutput10msDelay), M(MsgOutput20msDelay), M(MsgOutput50msDelay), M(MsgOutput100msDelay), M(MsgOutput200msDelay), M(MsgOutput500msDelay), M(MsgOutput1000msDelay)});
    PortLabel->setText(Q(M(MsgPort)));
    items(PortCombo, {"JTAG", "SWD", "SPD"});
    ClockLabel->setText(Q(M(MsgClock)));
    ClockCombo->clear();
    for (const char *c : DebugClockNames)
        ClockCombo->addItem(c);
    ChipGroup->setTitle(Q(M(MsgChip)));
    IdcodeLabel->setText(Q(M(MsgIdCode)));
    NameLabel->setText(Q(M(MsgDeviceName)));
    TypeLabel->setText(Q(M(MsgDeviceType)));
    ChipConfig->setTitle(Q(M(MsgChipConfiguration)));
    AutoDetect->setText(Q(M(MsgAutomaticDetect)));
    ManualConfig->setText(Q(M(MsgManualConfiguration)));
    ReadIdBtn->setText(Q(M(MsgReadIdCode)));
    AdvancedBtn->setText(Q(M(MsgAdvanced)));
    CacheGroup->setTitle(Q(M(MsgCacheOption)));
    CacheMemory->setText(Q(M(MsgCacheMemory)));
    CacheCode->setText(Q(M(MsgCacheCode)));
    VerifyLoad->setText(Q(M(MsgVerifyCodeLoad)));
    SoftwareBP->setText(Q(M(MsgEnableSoftwareBp)));
    AlgorithmGroup->setTitle(Q(M(MsgProgramAlgorithm)));
    DownloadGroup->setTitle(Q(M(MsgFlashDownloadOption)));
    EraseGroup->setTitle(Q(M(MsgEraseSelect)));
    EraseFull->setText(Q(M(MsgEraseFullChip)));
    EraseSector->setText(Q(M(MsgEraseSector)));
    EraseNone->setText(Q(M(MsgDoNotErase)));
    ProgramCheck->setText(Q(M(MsgProgram)));
    VerifyCheck->setText(Q(M(MsgVerify)));
    ResetRunCheck->setText(Q(M(MsgResetAndRun)));
    RamGroup->setTitle(Q(M(MsgRamForAlgorithm)));
    RamStartLabel->setText(Q(M(MsgStart)));
    RamSizeLabel->setText(Q(M(MsgSize)));
    AlgorithmGrid->setHorizontalHeaderLabels({Q(M(MsgDescription)), Q(M(MsgDeviceTypeColumn)), Q(M(MsgAddressRange)), Q(M(MsgOffset))});
    AddBtn->setText(Q(M(MsgAdd)));
    RemoveBtn->setText(Q(M(MsgRemove)));
    StartLabel->setText(Q(M(MsgStart)));
    SizeLabel->setText(Q(M(MsgSize)));
    OffsetLabel->setText(Q(M(MsgOffsetField)));
    FolderLabel->setText(Q(M(MsgAlgorithmDirectory)));
    BrowseBtn->setText(Q(M(MsgBrowse)));
}

void TSetOpt::SetGridRow(int row, const TAlgorithmRow &r)
{
    // New items are handed to the table, which owns them from then on.
    const std::string cells[4] = {r.Description, r.Type, r.Range, r.Offset};
    for (int c = 0; c < 4; ++c)
        AlgorithmGrid->setItem(row, c, new QTableWidgetItem(Q(cells[c])));
}

void TSetOpt::PrepareSettingsDialog()
{
    // While this is false, the handlers that read the controls back return at once, so filling the
    // controls cannot overwrite the options halfway through.
    DialogReady = false;
    Pages->setCurrentWidget(DebugPage);
    SetCaptions();
    TypeCombo->clear();
    for (const TCpuType &t : CpuTypes)
        TypeCombo->addItem(t.Name);
    TypeCombo->setCurrentText({});
    // The algorithm list is checked against the flash driver and the rows come back in list order,
    // so grid row i stays AlgorithmList[i].
    auto rows = ValidateAlgorithmList(*d_.Flash, msg_);
    AlgorithmGrid->setRowCount(int(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i)
        SetGridRow(int(i), rows[i]);
    FolderEdit->setText(Q(d_.Options.AlgorithmFolder));
    RamStartEdit->setText(Q(arm::HexWithPrefix(d_.Options.AlgorithmRamStart)));
    RamSizeEdit->setText(Q(arm::HexWithPrefix(d_.Options.AlgorithmRamSize)));
    if (AlgorithmGrid->rowCount())
        AlgorithmGrid->selectRow(0);
    // With an empty grid, currentRow is -1, and ShowAlgorithmRow disables and clears the entry
    // fields.
    ShowAlgorithmRow(AlgorithmGrid->currentRow());
    ShowDialogOptions();
    ShowTargetIdentity();
    DialogReady = true;
}

void TSetOpt::ShowDialogOptions()
{
    TDriverOptions &o = d_.Options;
    const bool automatic = o.O & OptAutoJtag;
    AutoDetect->setChecked(automatic);
    ManualConfig->setChecked(!automatic);
    IdcodeEdit->setEnabled(false);
    NameEdit->setEnabled(!automatic);
    TypeCombo->setEnabled(!automatic);
    CacheMemory->setChecked(o.O & OptCacheMemory);
    CacheCode->setChecked(o.O & OptCacheCode);
    VerifyLoad->setChecked(o.O & OptVerify);
    SoftwareBP->setChecked(o.O & OptSoftwareBP);
    ProgramCheck->setChecked(o.F & FlashProgram);
    VerifyCheck->setChecked(o.F & FlashVerify);
    ResetRunCheck->setChecked(o.F & FlashResetRun);
    // Full chip is tested first because ReadDialogOptions sets FlashErase together with
    // FlashEraseFullChip. Without that order the sector button would be shown for a full-chip
    // erase.
    if (o.F & FlashEraseFullChip)
        EraseFull->setChecked(true);
    else if (o.F & FlashErase)
        EraseSector->setChecked(true);
    else
        EraseNone->setChecked(true);
    // After clamping, the pod settings are overwritten with the fixed values, so every redisplay
    // undoes any other pod choice.
    ClampOptions(o);
    o.TargetVoltage = FixedVoltage;
    o.DebugClock = FixedClock;
    o.PowerOutput = FixedPower;
    o.DebugPort = FixedPort;
    o.ConnectMode = FixedConnect;
    o.ResetMode = FixedReset;
    o.LAKind = 0;
    VoltageCombo->setCurrentIndex(int(o.TargetVoltage));
    ClockCombo->setCurrentIndex(int(o.DebugClock));
    PowerCombo->setCurrentIndex(int(o.PowerOutput));
    PortCombo->setCurrentIndex(o.DebugPort);
    ConnectCombo->setCurrentIndex(o.ConnectMode);
    ResetCombo->setCurrentIndex(o.ResetMode);
    // Index 2 of the port items is "SPD", which hides the clock row. With the fixed port 1 it
    // stays visible.
    ClockLabel->setVisible(o.DebugPort != 2);
    ClockCombo->setVisible(o.DebugPort != 2);
}

void TSetOpt::accept()
{
    ReadDialogOptions();
    QDialog::accept();
}

void TSetOpt::ReadDialogOptions()
{
    if (!DialogReady)
        return;
    TDriverOptions &o = d_.Options;
    // O and F are rebuilt from the controls alone, so bits that have no control on these pages end
    // up cleared.
    o.O = 0;
    o.F = 0;
    // If neither radio is checked, automatic detection is chosen and shown.
    if (!ManualConfig->isChecked())
        AutoDetect->setChecked(true);
    if (CacheMemory->isChecked())
        o.O |= OptCacheMemory;
    if (CacheCode->isChecked())
        o.O |= OptCacheCode;
    if (AutoDetect->isChecked())
        o.O |= OptAutoJtag;
    if (VerifyLoad->isChecked())
        o.O |= OptVerify;
    if (SoftwareBP->isChecked())
        o.O |= OptSoftwareBP;
    if (EraseFull->isChecked())
        o.F |= FlashErase | FlashEraseFullChip;
    else if (EraseSector->isChecked())
        o.F |= FlashErase;
    if (ProgramCheck->isChecked())
        o.F |= FlashProgram;
    if (VerifyCheck->isChecked())
        o.F |= FlashVerify;
    if (ResetRunCheck->isChecked())
        o.F |= FlashResetRun;
    o.TraceOptions = 0;
    o.LAKind = 0;
    // Redisplaying re-applies the fixed pod values and refreshes the identity fields after each
    // change.
    ShowDialogOptions();
    ShowTargetIdentity();
}

void TSetOpt::ComboChanged(QComboBox *combo)
{
    TDriverOptions &o = d_.Options;
    const int i = combo->currentIndex();
    // The combo's index is stored as the setting itself, so item order must match the option's
    // numbering.
    if (combo == ConnectCombo)
        o.ConnectMode = uint8_t(i);
    else if (combo == ResetCombo)
        o.ResetMode = uint8_t(i);
    else if (combo == VoltageCombo)
        o.TargetVoltage = uint32_t(i);
    else if (combo == PowerCombo)
        o.PowerOutput = uint32_t(i);
    else if (combo == ClockCombo)
        o.DebugClock = uint32_t(i);
    else if (combo == PortCombo) {
        o.DebugPort = uint8_t(i);
        ClockLabel->setVisible(i != 2);
        ClockCombo->setVisible(i != 2);
    }
    // Once ready, a change is treated like the configuration radios: read the options back and
    // reconnect.
    if (DialogReady) {
        ReadDialogOptions();
        ReadIdcodeNow();
    }
}

void TSetOpt::ReadIdcodeNow()
{
    IdcodeEdit->clear();
    NameEdit->clear();
    TypeCombo->setCurrentText({});
    // Draws the cleared fields right away, before ConnectAndStoreIdcode runs.
    repaint();
    d_.ConnectAndStoreIdcode();
    ShowTargetIdentity();
}

void TSetOpt::ShowTargetIdentity()
{
    TDriverOptions &o = d_.Options;
    const bool automatic = o.O & OptAutoJtag;
    auto nameAndType = [&] {
        if (automatic) {
            NameEdit->clear();
            TypeCombo->setCurrentText({});
        } else {
            NameEdit->setText(Q(o.ChainDevices[0].Name));
            TypeCombo->setCurrentText(Q(CpuTypeName(uint8_t(o.ChainDevices[0].DeviceType))));
        }
    };
    auto podTexts = [&] {
        SerialEdit->setText(Q(PodSerialText(d_.Link.PodSecond)));
        FirmwareEdit->setText(Q(VersionText(uint16_t(o.ShownFirmwareVersion))));
        SoftwareEdit->setText(Q(VersionText(uint16_t(o.ShownSoftwareVersion))));
    };
    // An Idcode of 0 means nothing has been read, so the pod and IDCODE fields are emptied. An
    // Idcode of -1 shows message 2 in place of the IDCODE.
    if (o.Idcode == 0) {
        for (QLineEdit *e : {SerialEdit, FirmwareEdit, SoftwareEdit, IdcodeEdit})
            e->clear();
        nameAndType();
        return;
    }
    podTexts();
    if (o.Idcode == -1) {
        IdcodeEdit->setText(Q(M(2)));
        nameAndType();
        return;
    }
    // A valid IDCODE identifies the target, and its name and core type replace those of chain
    // device 0 even in manual mode. Family index 0 gives a reset kind of 0.
    TTargetIdentity t = IdentifyTarget(o, d_.CpuId, msg_);
    o.ChainDevices[0].Idcode = uint32_t(o.Idcode);
    o.ChainDevices[0].Name = t.Name;
    o.ChainDevices[0].DeviceType = t.CoreType;
    o.CoreType = t.CoreType;
    const int family = DeviceFamilyIndex(o);
    o.FamilyResetKind = family ? DeviceFamilyRow(family).ResetKind : 0;
    IdcodeEdit->setText(Q(arm::HexWithPrefix(uint32_t(o.Idcode))));
    NameEdit->setText(Q(t.Name));
    TypeCombo->setCurrentText(Q(CpuTypeName(t.CoreType)));
}

void TSetOpt::ShowAlgorithmRow(int row)
{
    const int rows = AlgorithmGrid->rowCount();
    const bool any = rows > 0;
    for (QWidget *w : std::initializer_list<QWidget *>{RemoveBtn, StartLabel, SizeLabel, OffsetLabel, StartEdit,
                                                        SizeEdit, OffsetEdit})
        w->setEnabled(any);
    if (!any) {
        StartEdit->clear();
        SizeEdit->clear();
        OffsetEdit->clear();
        return;
    }
    // A row that is out of range, such as -1 after the selection is lost, falls back to the first
    // entry.
    if (row < 0 || row >= rows)
        row = 0;
    const TAlgorithmEntry &e = d_.Options.AlgorithmList[size_t(row)];
    StartEdit->setText(Q(arm::HexWithPrefix(e.Start)));
    SizeEdit->setText(Q(arm::HexWithPrefix(e.Size)));
    OffsetEdit->setText(Q(arm::HexWithPrefix(e.Offset)));
}

void TSetOpt::EntryEditDone(QLineEdit *edit)
{
    const int row = AlgorithmGrid->currentRow();
    if (row < 0 || row >= AlgorithmGrid->rowCount())
        return;
    TAlgorithmEntry &e = d_.Options.AlgorithmList[size_t(row)];
    // The edit that finished chooses the field. Anything other than the start or size edit is the
    // offset.
    uint32_t &field = edit == StartEdit ? e.Start : edit == SizeEdit ? e.Size : e.Offset;
    // The current value is passed along with the text, and the result is written back in hex so
    // the edit shows the stored form.
    field = ParseSettingNumber(field, edit->text().toStdString());
    edit->setText(Q(arm::HexWithPrefix(field)));
    // The row is rebuilt with no device name. Only the offset or range cell is replaced, so the
    // description cell keeps its name.
    TAlgorithmRow r = AlgorithmRow(e, {}, msg_);
    if (edit == OffsetEdit)
        AlgorithmGrid->setItem(row, 3, new QTableWidgetItem(Q(r.Offset)));
    else
        AlgorithmGrid->setItem(row, 2, new QTableWidgetItem(Q(r.Range)));
}

void TSetOpt::RamEditDone(QLineEdit *edit)
{
    // The same parse-and-normalise as the entry edits, with the RAM start edit choosing the start
    // field and any other edit choosing the size.
    uint32_t &field = edit == RamStartEdit ? d_.Options.AlgorithmRamStart : d_.Options.AlgorithmRamSize;
    field = ParseSettingNumber(field, edit->text().toStdString());
    edit->setText(Q(arm::HexWithPrefix(field)));
}

void TSetOpt::AddClick()
{
    // The list holds 16 algorithms: with all in use, Add does nothing.
    const size_t used = AlgorithmEntries(d_.Options);
    if (used >= d_.Options.AlgorithmList.size())
        return;
    TfFlashAlgoFile files(msg_, this);
    files.FillAlgorithmCandidates(*d_.Flash);
    if (RunModal(files) != QDialog::Accepted)
        return;
    const TAlgorithmCandidate *c = files.Selected();
    if (!c)
        return;
    TAlgorithmEntry e;
    e.FileName = c->FileName;
    e.PackFolder = c->PackFolder;
    // The algorithm is loaded to read its FlashDevice description. A nonzero result adds nothing.
    if (d_.Flash->LoadAlgorithm(e) != 0)
        return;
    const TFlashDeviceInfo &f = d_.Flash->Algorithm.FlashDeviceInfo;
    // Device types above 5 are stored as 0. The address range is the device's own, with offset 0.
    e.DevType = f.DevType > 5 ? 0 : f.DevType;
    e.Start = f.DevAdr;
    e.Size = f.szDev;
    e.Offset = 0;
    d_.Options.AlgorithmList[used] = e;
    const int row = AlgorithmGrid->rowCount();
    AlgorithmGrid->setRowCount(row + 1);
    SetGridRow(row, AlgorithmRow(e, f.DevName, msg_));
    AlgorithmGrid->selectRow(row);
    ShowAlgorithmRow(row);
}

void TSetOpt::RemoveClick()
{
    const int rows = AlgorithmGrid->rowCount();
    if (!rows)
        return;
    int row = AlgorithmGrid->currentRow();
    // With no valid current row, the first entry is removed.
    if (row < 0 || row >= rows)
        row = 0;
    // The entry is removed from the options before the row is removed from the grid, so the two
    // stay in the same order.
    RemoveAlgorithmEntry(d_.Options, size_t(row));
    AlgorithmGrid->removeRow(row);
    ShowAlgorithmRow(AlgorithmGrid->currentRow());
}

void TSetOpt::bUpdateClick()
{
    // When the update check returns true, the dialog closes through reject. Options already
    // changed stay changed.
    if (RunDriverUpdateCheck("VSK_ARM.DLL", d_.UseChinese))
        reject();
}

} // namespace orlo::driver::arm
