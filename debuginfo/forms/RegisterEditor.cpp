/*
 * Provides Qt dialogs for a chip's register definitions. TEditReg shows the definitions of a
 * TRegisterDefState as rows in a tree widget and edits one row at a time through a TModifyF
 * dialog. TOUTPUT writes the definitions to C, assembler and PL/M define files. The widget rows
 * are the working copy: Fill loads them from regs_, the edit, append and delete buttons change
 * only the widget, and SaveAndReload reads them back through Rows. Nothing reaches the file or the
 * SFR list until OK. EditRegisterDefs fills the list and warns about load problems before running
 * the dialog.
 */
#include "debuginfo/forms/RegisterEditor.h"
#include "common/forms/ModalRunner.h"

#include "debuginfo/forms/DialogParts.h"

#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "common/Platform.h"
#include "common/Reasons.h"
#include "common/Prompt.h"
#include "common/forms/Guarded.h"
#include "common/forms/SharedDialogs.h"
#include "common/forms/QtText.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace orlo {

// ---------------------------------------------------------------------------
// One entry

TModifyF::TModifyF(bool chinese, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ModifyF"));
    setWindowTitle(QMsg(MsgSymbolDefine, chinese));
    Name = new QLabel(QMsg(MsgSymbolName, chinese), this);
    Adr = new QLabel(QMsg(MsgSymbolAddress, chinese), this);
    Bit = new QLabel(QMsg(MsgBits, chinese), this);
    NameS = new QLineEdit(this);
    // The name length is limited to RegisterDefNameLength characters.
    NameS->setMaxLength(int(RegisterDefNameLength));
    AdrS = new QLineEdit(this);
    BitS = new QLineEdit(this);
    // group builds a titled radio column in which button i has id i and the text of choices[i].
    // checkedId is therefore an index into the choice list.
    auto group = [&](QButtonGroup *&buttons, uint16_t caption, const auto &choices) {
        QGroupBox *box = NewRadioGroup(this, int(choices.size()), buttons);
        box->setTitle(QMsg(caption, chinese));
        for (int i = 0; i < int(choices.size()); ++i)
            buttons->button(i)->setText(QMsg(choices[size_t(i)], chinese));
        return box;
    };
    Type_ = group(TypeButtons, MsgSymbolType, MsgSymbolTypes);
    Control = group(ControlButtons, MsgSymbolControl, MsgSymbolControls);
    OkBtn = new QPushButton(QMsg(MsgOk, chinese), this);
    NewCancelHelp(this, chinese, Cancel, Help);
    OkBtn->setDefault(true);
    auto *grid = new QGridLayout;
    grid->addWidget(Name, 0, 0);
    grid->addWidget(NameS, 0, 1);
    grid->addWidget(Adr, 1, 0);
    grid->addWidget(AdrS, 1, 1);
    grid->addWidget(Bit, 2, 0);
    grid->addWidget(BitS, 2, 1);
    auto *groups = new QHBoxLayout;
    groups->addWidget(Type_);
    groups->addWidget(Control);
    DialogBody(this, {grid, groups}, {OkBtn, Cancel, Help});
    // Only type clicks are connected, since the bit fields depend on the type alone.
    connect(TypeButtons, &QButtonGroup::idClicked, this, Guard([this] { Type_Click(); }));
    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TModifyF::Type_Click()
{
    // The bit label and field are enabled only for the bit kind. EditOneRegister calls this after
    // checking a button itself, because setChecked does not emit idClicked.
    const bool bit = TypeButtons->checkedId() == RegKindBit;
    Bit->setEnabled(bit);
    BitS->setEnabled(bit);
}

// ---------------------------------------------------------------------------
// Export

TOUTPUT::TOUTPUT(const TRegisterDefState &regs, const std::string &chipName, bool chinese, QWidget *parent)
    : QDialog(parent), regs_(regs), chip_(chipName), chinese_(chinese)
{
    setObjectName(QStringLiteral("OUTPUT"));
    setWindowTitle(QMsg(MsgOutputDefineFile, chinese));
    CCHK = new QCheckBox(QMsg(MsgGenerateC, chinese), this);
    ACHK = new QCheckBox(QMsg(MsgGenerateAssemble, chinese), this);
    PCHK = new QCheckBox(QMsg(MsgGeneratePlm, chinese), this);
    CCHKS = new QLineEdit(this);
    ACHKS = new QLineEdit(this);
    PCHKS = new QLineEdit(this);
    OUTPUT = new QPushButton(QMsg(MsgOutput, chinese), this);
    Cancel = new QPushButton(QMsg(MsgCancel, chinese), this);
    auto *grid = new QGridLayout;
    grid->addWidget(CCHK, 0, 0);
    grid->addWidget(CCHKS, 0, 1);
    grid->addWidget(ACHK, 1, 0);
    grid->addWidget(ACHKS, 1, 1);
    grid->addWidget(PCHK, 2, 0);
    grid->addWidget(PCHKS, 2, 1);
    grid->setColumnMinimumWidth(1, 220);
    DialogBody(this, {grid}, {OUTPUT, Cancel});
    // Each checkbox enables or disables its own file name field.
    for (QCheckBox *b : {CCHK, ACHK, PCHK})
        connect(b, &QCheckBox::clicked, this, Guard([this] { Enable(); }));
    // The dialog closes only when WriteChecked finished every chosen file, either written or
    // skipped.
    connect(OUTPUT, &QPushButton::clicked, this, Guard([this] {
        if (WriteChecked())
            accept();
    }));
    connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TOUTPUT::Enable()
{
    CCHKS->setEnabled(CCHK->isChecked());
    ACHKS->setEnabled(ACHK->isChecked());
    PCHKS->setEnabled(PCHK->isChecked());
}

bool TOUTPUT::ExecuteOutputDefine(bool Show)
{
    // All three boxes are checked and given default names from the chip name on each call, so
    // earlier choices are not kept.
    for (QCheckBox *b : {CCHK, ACHK, PCHK})
        b->setChecked(true);
    CCHKS->setText(Q(DefaultDefineFileName(chip_, TDefineLanguage::C)));
    ACHKS->setText(Q(DefaultDefineFileName(chip_, TDefineLanguage::Asm)));
    PCHKS->setText(Q(DefaultDefineFileName(chip_, TDefineLanguage::Plm)));
    Enable();
    // With Show false, nothing is written and true is returned.
    if (Show)
        return RunModal(*this) == QDialog::Accepted;
    return true;
}

bool TOUTPUT::WriteChecked()
{
    const struct {
        QCheckBox *box;
        QLineEdit *name;
        TDefineLanguage language;
    } files[] = {{CCHK, CCHKS, TDefineLanguage::C}, {ACHK, ACHKS, TDefineLanguage::Asm}, {PCHK, PCHKS, TDefineLanguage::Plm}};
    for (const auto &f : files) {
        // Unchecked rows and blank names are skipped without a message.
        if (!f.box->isChecked() || f.name->text().trimmed().isEmpty())
            continue;
        std::string error;
        std::filesystem::path path = f.name->text().trimmed().toStdString();
        // A relative name goes under OutputFolder when one is set. Otherwise it stays relative to
        // the process's working directory.
        if (path.is_relative() && !OutputFolder.empty())
            path = OutputFolder / path;
        // A file that is there (the user's own header, perhaps) is replaced
        // only when the user says so: No leaves it and writes the others,
        // Cancel writes nothing more and keeps the dialog open.
        std::error_code ec;
        // symlink_status with an error code does not throw, and it also counts a dangling link as
        // an existing file.
        if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
            const PromptButton answer = Prompt().Message(
                PromptKind::Confirmation, windowTitle().toStdString(),
                FillMessageText(GetMessageText(MsgReplaceDefineFile, chinese_), path.string()), BtnYes | BtnNo | BtnCancel);
            if (answer == BtnNo)
                continue;
            if (answer != BtnYes)
                return false;
        }
        // A failed write shows its error and keeps the dialog open. Files written earlier in the
        // loop stay written.
        if (!WriteDefineFile(path, regs_, chip_, f.language, &error)) {
            Prompt().Message(PromptKind::Error, windowTitle().toStdString(), error, BtnOk);
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Editor

TEditReg::TEditReg(TRegisterDefState &regs, const std::string &chipName, QWidget *parent)
    : QDialog(parent), Target(UserChipDefinitionFile()), Chinese(ProgramChinese()), regs_(regs),
      chip_(chipName)
{
    // Target is the user's chip definition file, where SaveAndReload writes.
    setObjectName(QStringLiteral("EditReg"));
    setWindowTitle(QMsg(MsgSymbolDefine, Chinese));
    RegList = new QTreeWidget(this);
    RegList->setRootIsDecorated(false);
    RegList->setSelectionBehavior(QAbstractItemView::SelectRows);
    RegList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    RegList->setUniformRowHeights(true);
    RegList->setHeaderLabels({QMsg(MsgSymbolName, Chinese), QMsg(MsgSymbolAddress, Chinese), QMsg(MsgBits, Chinese), QMsg(MsgSymbolType, Chinese), QMsg(MsgSymbolControl, Chinese)});
    RegList->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    EditBtn = new QPushButton(QMsg(MsgEdit, Chinese), this);
    InsertBtn = new QPushButton(QMsg(MsgAppend, Chinese), this);
    DeleteBtn = new QPushButton(QMsg(MsgDelete, Chinese), this);
    OUTPUTBtn = new QPushButton(QMsg(MsgOutput, Chinese), this);
    OkBtn = new QPushButton(QMsg(MsgOk, Chinese), this);
    NewCancelHelp(this, Chinese, Cancel, Help);
    auto *side = new QVBoxLayout;
    for (QPushButton *b : {EditBtn, InsertBtn, DeleteBtn, OUTPUTBtn})
        side->addWidget(b);
    side->addStretch(1);
    for (QPushButton *b : {OkBtn, Cancel, Help})
        side->addWidget(b);
    auto *all = new QHBoxLayout(this);
    all->addWidget(RegList, 1);
    all->addLayout(side);
    resize(560, 420);
    // EditOneRegister runs the entry dialog through this member. By default it is a modal exec,
    // and it can be replaced.
    RunModify = [](TModifyF &f) { return f.exec() == QDialog::Accepted; };
    connect(RegList, &QTreeWidget::itemSelectionChanged, this, Guard([this] { Selection(); }));
    connect(RegList, &QTreeWidget::itemDoubleClicked, this, Guard([this] { EditBtnClick(); }));
    connect(EditBtn, &QPushButton::clicked, this, &TEditReg::EditBtnClick);
    connect(InsertBtn, &QPushButton::clicked, this, &TEditReg::InsertBtnClick);
    connect(DeleteBtn, &QPushButton::clicked, this, &TEditReg::DeleteBtnClick);
    connect(OUTPUTBtn, &QPushButton::clicked, this, &TEditReg::OUTPUTClick);
    connect(OkBtn, &QPushButton::clicked, this, Guard([this] {
        if (SaveAndReload())
            accept();
    }));
    connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TEditReg::SetRow(int index, const TRegisterRow &row)
{
    // An index at or past the row count appends a new row, so callers append by passing the
    // current count.
    QTreeWidgetItem *item = index < RegList->topLevelItemCount() ? RegList->topLevelItem(index) : new QTreeWidgetItem(RegList);
    item->setText(0, Q(row.Name));
    item->setText(1, Q(row.Address));
    item->setText(2, Q(row.Bits));
    item->setText(3, Q(row.Type));
    item->setText(4, Q(row.Control));
}

void TEditReg::Fill()
{
    // The list is cleared first, so a second Fill does not duplicate rows. Selection then disables
    // Edit and Delete.
    RegList->clear();
    for (const TRegisterDef &d : regs_.RegisterDefs)
        SetRow(RegList->topLevelItemCount(), RegisterRowOf(d));
    Selection();
}

void TEditReg::Selection()
{
    // currentItem can stay set after the selection is cleared, which is why isSelected is checked
    // too.
    const bool selected = RegList->currentItem() && RegList->currentItem()->isSelected();
    EditBtn->setEnabled(selected);
    DeleteBtn->setEnabled(selected);
}

std::vector<TRegisterRow> TEditReg::Rows() const
{
    // The widget's five texts per row are what SaveRegisterDefs receives.
    std::vector<TRegisterRow> rows;
    for (int i = 0; i < RegList->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *it = RegList->topLevelItem(i);
        rows.push_back({it->text(0).toStdString(), it->text(1).toStdString(), it->text(2).toStdString(),
                        it->text(3).toStdString(), it->text(4).toStdString()});
    }
    return rows;
}

bool TEditReg::EditRegisterDefs(bool Show)
{
    Fill();
    // A damaged file: its readable entries are shown, and the lines skipped
    // are named before the editor opens.
    if (!regs_.LoadNotes.empty() || regs_.LoadedFrom.empty()) {
        std::string text = regs_.LoadedFrom.empty()
                               ? std::string(ChipDefinitionFileName) + ": " + GetMessageText(MsgCannotBeRead, Chinese)
                               : regs_.LoadedFrom.string() + ":";
        for (size_t i = 0; i < regs_.LoadNotes.size() && i < 10; ++i)
            text += "\n" + std::to_string(regs_.LoadNotes[i].Line) + ": " + regs_.LoadNotes[i].Text;
        if (regs_.LoadNotes.size() > 10)
            text += "\n...";
        Prompt().Message(PromptKind::Warning, windowTitle().toStdString(), text, BtnOk);
    }
    // With Show false the list is filled and any warning shown, but the dialog does not run and
    // false is returned.
    if (!Show)
        return false;
    return RunModal(*this) == QDialog::Accepted;
}

bool TEditReg::SaveAndReload()
{
    std::string error;
    // A failed save shows its error and keeps the dialog open. Only a successful save rebuilds the
    // SFR list from Target.
    if (!SaveRegisterDefs(chip_, Rows(), Target, regs_.LoadedFrom, &error)) {
        Prompt().Message(PromptKind::Error, windowTitle().toStdString(), error, BtnOk);
        return false;
    }
    RebuildSfrList(regs_, chip_, Target);
    return true;
}

bool TEditReg::EditOneRegister(TRegisterEdit &Edit)
{
    TModifyF f(Chinese, this);
    f.NameS->setText(Q(Edit.Name));
    f.AdrS->setText(Q(HexAddressText(Edit.Address)));
    f.BitS->setText(QString::number(Edit.Bit));
    // A type outside 0 to 4 falls back to the byte kind and a control outside 0 to 2 falls back to
    // 0, so some button is always checked.
    f.TypeButtons->button(Edit.Type >= 0 && Edit.Type < 5 ? Edit.Type : RegKindByte)->setChecked(true);
    f.ControlButtons->button(Edit.Control >= 0 && Edit.Control < 3 ? Edit.Control : 0)->setChecked(true);
    f.Type_Click();
    if (!RunModify(f))
        return false;
    // The name is stored in upper case, and the address and bit go through ParseNumberText.
    Edit.Name = f.NameS->text().toUpper().toStdString();
    Edit.Address = ParseNumberText(f.AdrS->text().toStdString());
    Edit.Bit = uint8_t(ParseNumberText(f.BitS->text().toStdString()));
    Edit.Type = f.TypeButtons->checkedId();
    Edit.Control = f.ControlButtons->checkedId();
    return true;
}

namespace {

TRegisterRow RowOfEdit(const TRegisterEdit &e)
{
    TRegisterDef d;
    d.Name = e.Name;
    d.Kind = uint8_t(e.Type);
    // A bit register packs its byte address and bit as address × 256 + bit; for example, address
    // 0x20 with bit 3 gives 0x2003.
    d.Value = e.Type == RegKindBit ? uint32_t(e.Address) * 256 + e.Bit : e.Address;
    // Control 0 maps to symbol, 1 to display, and anything else to both flags.
    d.Control = e.Control == 0 ? RegControlSymbol : e.Control == 1 ? RegControlDisplay : RegControlSymbol | RegControlDisplay;
    return RegisterRowOf(d);
}

} // namespace

void TEditReg::EditBtnClick()
{
    QTreeWidgetItem *it = RegList->currentItem();
    if (!it)
        return;
    const int index = RegList->indexOfTopLevelItem(it);
    // The row is parsed through RegisterDefOfRow, and Value is unpacked the reverse way of
    // RowOfEdit.
    const TRegisterRow row = Rows()[size_t(index)];
    const TRegisterDef d = RegisterDefOfRow(row);
    TRegisterEdit e;
    e.Name = row.Name;
    e.Type = d.Kind;
    e.Address = uint16_t(d.Kind == RegKindBit ? d.Value >> 8 : d.Value);
    e.Bit = uint8_t(d.Kind == RegKindBit ? d.Value & 0xFF : 0);
    // The control text maps back to 0 for SYMBOL, 1 for DISPLAY and 2 for anything else.
    e.Control = row.Control == "SYMBOL" ? 0 : row.Control == "DISPLAY" ? 1 : 2;
    EditOneRegister(e);
    SetRow(index, RowOfEdit(e));
}

void TEditReg::InsertBtnClick()
{
    TRegisterEdit e;
    // A cancelled entry adds no row; an accepted one goes to the end of the list.
    if (!EditOneRegister(e))
        return;
    SetRow(RegList->topLevelItemCount(), RowOfEdit(e));
}

void TEditReg::DeleteBtnClick()
{
    QTreeWidgetItem *it = RegList->currentItem();
    if (!it)
        return;
    const std::string text = GetMessageText(MsgAreYouSureTo, Chinese) + it->text(0).toStdString();
    if (Prompt().Message(PromptKind::Confirmation, GetMessageText(MsgConfirm, Chinese), text, BtnOk | BtnCancel) != BtnOk)
        return;
    // Deleting the QTreeWidgetItem removes its row from the widget. The file changes only when OK
    // saves.
    delete it;
    // The buttons are refreshed for whatever item is current after the deletion.
    Selection();
}

void TEditReg::OUTPUTClick()
{
    // The export reads regs_, the definitions as loaded, not the rows being edited in the list.
    TOUTPUT out(regs_, chip_, Chinese, this);
    out.OutputFolder = OutputFolder;
    out.ExecuteOutputDefine();
}

} // namespace orlo
