/*
 * Builds the memory views' block dialogs with Qt widgets and checks their fields on OK.
 * TRadioGroup wraps a QButtonGroup inside a captioned QGroupBox so each dialog reads a choice as
 * an index. The fill and move forms pass their field texts and the space's top to CheckFillDialog
 * or CheckMoveDialog, which fill Params; a nonzero result is shown in a message box and the form
 * stays open. TObjForm copies the project's address settings into its fields before running
 * modally and writes them back in Accept. TOutputF rebuilds its preview whenever a choice or a
 * range field changes and copies it to the clipboard on OK.
 */
#include "views/forms/BlockDialogs.h"

#include "common/MessageNumbers.h"
#include "common/Helpers.h"
#include "common/Messages.h"
#include "common/forms/QtText.h"
#include "common/Prompt.h"
#include "common/forms/SharedDialogs.h"
#include "common/forms/ModalRunner.h"
#include "toolchain/project/Project.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace orlo {

namespace {


// Shows message n, in the chosen language, as an error box with only an OK button.
void ErrorBox(uint16_t n, bool zh) { Prompt().Message(PromptKind::Error, {}, GetMessageText(n, zh), BtnOk); }

std::string Std(const QLineEdit *e) { return e->text().toStdString(); }

// The dialog's foot: ok (the default), Cancel (rejects the dialog) and Help
// (no help file is shipped), placed by the layout.
QHBoxLayout *Buttons(QDialog *dialog, bool zh, QPushButton *ok, QPushButton *&cancel, QPushButton *&help)
{
    // cancel and help are set through the references, so the caller's own members receive the new
    // buttons; Help is then disabled.
    NewCancelHelp(nullptr, zh, cancel, help);
    ok->setDefault(true);
    help->setEnabled(false);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return ButtonRow({ok, cancel, help});
}

// Label and field pairs, a row each.
QGridLayout *LabelledRows(std::initializer_list<std::pair<QWidget *, QWidget *>> rows)
{
    auto *grid = new QGridLayout;
    int r = 0;
    // Each pair gets its own grid row, label in column 0 and field in column 1; callers may add
    // widgets below the last row, as TOutputF does at row 2.
    for (const auto &[label, field] : rows) {
        grid->addWidget(label, r, 0);
        grid->addWidget(field, r, 1);
        ++r;
    }
    return grid;
}

} // namespace

TRadioGroup::TRadioGroup(const QStringList &items, int selected, QWidget *parent)
    : QWidget(parent), box_(new QGroupBox(this)), group_(new QButtonGroup(this))
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(box_);
    // The group box's layout must exist before SetItems, which adds every button to
    // box_->layout().
    new QVBoxLayout(box_);
    SetItems(items);
    SetItemIndex(selected);
    // idClicked passes the button's id, which SetItems makes equal to its index, so Clicked
    // reports the index.
    connect(group_, &QButtonGroup::idClicked, this, &TRadioGroup::Clicked);
}

void TRadioGroup::SetItems(const QStringList &items)
{
    // The selection is read before the buttons go so a rebuilt list keeps the same index; -1 (none
    // checked) is not restored, and an index past the new list is ignored by SetItemIndex.
    const int keep = ItemIndex();
    for (auto *b : group_->buttons()) {
        group_->removeButton(b);
        delete b;
    }
    for (int i = 0; i < items.size(); ++i) {
        auto *b = new QRadioButton(items[i], box_);
        // The id is the item's position, which ItemIndex, SetItemIndex and Item rely on.
        group_->addButton(b, i);
        box_->layout()->addWidget(b);
    }
    if (keep >= 0)
        SetItemIndex(keep);
}

// QButtonGroup gives -1 when no button is checked.
int TRadioGroup::ItemIndex() const { return group_->checkedId(); }

void TRadioGroup::SetItemIndex(int index)
{
    // An index without a button does nothing and leaves the current choice.
    if (auto *b = group_->button(index))
        b->setChecked(true);
}

void TRadioGroup::SetCaption(const QString &caption) { box_->setTitle(caption); }

QRadioButton *TRadioGroup::Item(int index) const { return qobject_cast<QRadioButton *>(group_->button(index)); }

// ---- fill and move ----

TFillForm::TFillForm(bool zh, uint32_t spaceTop, QWidget *parent) : QDialog(parent), chinese_(zh), top_(spaceTop)
{
    setObjectName("FillForm");
    setWindowTitle(QMsg(MsgFillBlock, zh));
    StartS = new QLabel(QMsg(MsgBlockStartAddress, zh));
    EndS = new QLabel(QMsg(MsgBlockEndAddress, zh));
    FillS = new QLabel(QMsg(MsgFillWith, zh));
    StartE = new QLineEdit;
    EndE = new QLineEdit;
    FillE = new QLineEdit;
    // Modes 0-3 are the four fill kinds in this order; the first is checked to start.
    FillMode = new TRadioGroup({QMsg(MsgByteConstant, zh), QMsg(MsgWordConstant, zh), QMsg(MsgByteIncrease, zh), QMsg(MsgWordIncrease, zh)}, 0);
    FillMode->SetCaption(QMsg(MsgFillMode, zh));
    OkBtn = new QPushButton(QMsg(MsgFillBlock, zh));
    auto *grid = LabelledRows({{StartS, StartE}, {EndS, EndE}, {FillS, FillE}});
    auto *top = new QHBoxLayout;
    top->addLayout(grid);
    top->addWidget(FillMode);
    auto *all = new QVBoxLayout(this);
    all->addLayout(top);
    all->addLayout(Buttons(this, zh, OkBtn, Cancel, Help));
    connect(OkBtn, &QPushButton::clicked, this, &TFillForm::OkBtnClick);
}

void TFillForm::OkBtnClick()
{
    int mode = FillMode->ItemIndex();
    // An unchecked group reads -1; it and any other index outside the four modes fall back to the
    // byte constant, whose button is then checked.
    if (mode < 0 || mode > 3) {
        mode = 0;
        FillMode->SetItemIndex(0);
    }
    // A nonzero result is a message number: the box is shown and the dialog stays open for another
    // try; on success Params holds the checked block.
    if (uint16_t e = CheckFillDialog(Std(StartE), Std(EndE), Std(FillE), mode, top_, Params)) {
        ErrorBox(e, chinese_);
        return;
    }
    accept();
}

TMoveForm::TMoveForm(bool zh, uint32_t spaceTop, QWidget *parent) : QDialog(parent), chinese_(zh), top_(spaceTop)
{
    setObjectName("MoveForm");
    setWindowTitle(QMsg(MsgMoveBlock, zh));
    StartS = new QLabel(QMsg(MsgBlockStartAddress, zh));
    EndS = new QLabel(QMsg(MsgBlockEndAddress, zh));
    MoveS = new QLabel(QMsg(MsgMoveTo, zh));
    StartE = new QLineEdit;
    EndE = new QLineEdit;
    MoveE = new QLineEdit;
    OkBtn = new QPushButton(QMsg(MsgMoveBlock, zh));
    auto *grid = LabelledRows({{StartS, StartE}, {EndS, EndE}, {MoveS, MoveE}});
    auto *all = new QVBoxLayout(this);
    all->addLayout(grid);
    all->addLayout(Buttons(this, zh, OkBtn, Cancel, Help));
    connect(OkBtn, &QPushButton::clicked, this, &TMoveForm::OkBtnClick);
}

void TMoveForm::OkBtnClick()
{
    // As in the fill form, an error keeps the dialog open and success leaves the checked block in
    // Params.
    if (uint16_t e = CheckMoveDialog(Std(StartE), Std(EndE), Std(MoveE), top_, Params)) {
        ErrorBox(e, chinese_);
        return;
    }
    accept();
}

// ---- object file dialog ----

TObjForm::TObjForm(bool zh, QWidget *parent) : QDialog(parent), chinese_(zh)
{
    setObjectName("ObjForm");
    auto *source = new QGroupBox;
    ObjFN = new QLabel(QMsg(MsgObjectFile, zh));
    ObjFNEdit = new QLineEdit;
    ObjFNEdit->setMinimumWidth(320);
    FNBtn = new QPushButton(QMsg(MsgBrowse, zh));
    auto *srow = new QHBoxLayout(source);
    srow->addWidget(ObjFN);
    srow->addWidget(ObjFNEdit, 1);
    srow->addWidget(FNBtn);
    AdrSelect = new QLabel(QMsg(MsgAddressSelect, zh));
    CheckBox1 = new QCheckBox(QMsg(MsgDefaultFormat, zh));
    StartAdr = new QLabel(QMsg(MsgStartAddress, zh));
    StartAdrEdit = new QLineEdit;
    EndAdr = new QLabel(QMsg(MsgEndAddress, zh));
    EndAdrEdit = new QLineEdit;
    auto *range = LabelledRows({{AdrSelect, CheckBox1}, {StartAdr, StartAdrEdit}, {EndAdr, EndAdrEdit}});
    Format = new TRadioGroup({QMsg(MsgBinaryFormat, zh), QMsg(MsgIntelHexFormat, zh)}, 0);
    Format->SetCaption(QMsg(MsgObjectFileFormat, zh));
    auto *mid = new QHBoxLayout;
    mid->addLayout(range);
    mid->addWidget(Format);
    FileOK = new QPushButton(QMsg(MsgLoad, zh));
    auto *all = new QVBoxLayout(this);
    all->addWidget(source);
    all->addLayout(mid);
    all->addLayout(Buttons(this, zh, FileOK, Cancel, Help));
    connect(FNBtn, &QPushButton::clicked, this, &TObjForm::FNBtnClick);
    connect(CheckBox1, &QCheckBox::clicked, this, &TObjForm::CheckBox1Click);
    // OK accepts at once; the address fields are read afterwards by Accept.
    connect(FileOK, &QPushButton::clicked, this, &QDialog::accept);
}

bool TObjForm::HexSelected() const { return Format->ItemIndex() == 1; }

void TObjForm::CheckBox1Click()
{
    // A checked default format means the range fields are not used, so they and their labels are
    // disabled; unchecked enables them.
    const bool on = !CheckBox1->isChecked();
    StartAdrEdit->setEnabled(on);
    EndAdrEdit->setEnabled(on);
    StartAdr->setEnabled(on);
    EndAdr->setEnabled(on);
}

void TObjForm::FNBtnClick()
{
    // Save and load use different captions; the same message becomes both the window title and the
    // file prompt's title.
    const uint16_t n = ObjSaveMode ? 799 : 800;
    setWindowTitle(QMsg(n, chinese_));
    FileDialogRequest r;
    r.save = ObjSaveMode;
    r.title = GetMessageText(n, chinese_);
    r.filter = "*.BIN; *.HEX|*.BIN;*.HEX|*.*|*.*";
    r.fileName = Std(ObjFNEdit);
    // A cancelled prompt leaves the file name as it was.
    if (auto name = Prompt().File(r))
        ObjFNEdit->setText(QString::fromStdString(*name));
}

int TObjForm::ExecuteObjectFileDialog(bool save, uint8_t kind, TProject &project)
{
    ObjSaveMode = save;
    kind_ = kind;
    // The suggested name comes from the main source when set, else from the project file, and is
    // placed in the project directory.
    const std::string base = !project.MainSourceName.empty() ? project.MainSourceName : project.ProjectFileName;
    const auto parts = SplitPath(base);
    ObjFNEdit->setText(QString::fromStdString(project.ProjectDir + parts.Name));
    // Four captions: save or load, each for an object file or a data file.
    const uint16_t caption = save ? (kind == ObjectFile ? 799 : 991) : (kind == ObjectFile ? 800 : 992);
    setWindowTitle(QMsg(caption, chinese_));
    auto &s = project.ProjectSettings;
    // Only object files may use the default range: for data files the box is unchecked and
    // disabled, so the range fields stay editable.
    CheckBox1->setChecked(kind == ObjectFile && s.DefaultAddress);
    CheckBox1->setEnabled(kind == ObjectFile);
    // setChecked does not emit clicked, so the fields' enabled state is brought in line by hand.
    CheckBox1Click();
    FileOK->setText(QMsg(save ? MsgSaveButton : MsgLoad, chinese_));
    StartAdrEdit->setText(QString::fromStdString(WordToHexText(s.StartAddress)));
    EndAdrEdit->setText(QString::fromStdString(WordToHexText(s.EndAddress)));
    // A cancelled dialog returns 0 and leaves the project's settings unchanged.
    if (RunModal(*this) != QDialog::Accepted)
        return 0;
    return Accept(project);
}

int TObjForm::Accept(TProject &project)
{
    auto &s = project.ProjectSettings;
    int result = 2;
    // DefaultAddress is stored even when a range field then fails to read.
    s.DefaultAddress = CheckBox1->isChecked() ? 1 : 0;
    if (!CheckBox1->isChecked()) {
        // Start and end are read apart, so both errors can be reported.
        for (auto [edit, field] : {std::pair{StartAdrEdit, &s.StartAddress}, std::pair{EndAdrEdit, &s.EndAddress}}) {
            // With the start text refused and the end text read, EndAddress is stored,
            // StartAddress keeps its old value, one message is added and the result is 1.
            if (auto v = ParseObjectAddress(Std(edit))) {
                *field = *v;
            } else {
                result = 1;
                project.Messages().AddMessageGroup(MsgKindError, MsgLinkNote, "", GetMessageText(MsgObjectFileAddressError, chinese_), MsgObjectFileAddressError);
            }
        }
    }
    return result;
}

// ---- data-to-source generator ----

TOutputF::TOutputF(bool zh, TMemoryImages &images, bool swapFloatBytes, QWidget *parent)
    : QDialog(parent), chinese_(zh), images_(images), swapFloat_(swapFloatBytes)
{
    setObjectName("OutputF");
    setWindowTitle(QMsg(MsgGenerateDataSource, zh));
    Memo1 = new QPlainTextEdit;
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setFont(QFont("Courier New", 10));
    Memo1->setMinimumSize(560, 200);
    Language = new TRadioGroup({QMsg(MsgAssemble, zh), QMsg(MsgCLanguage, zh)}, 0);
    Language->SetCaption(QMsg(MsgLanguage, zh));
    FillMode = new TRadioGroup({QMsg(MsgByte, zh), QMsg(MsgWord, zh), QMsg(MsgDword, zh), QMsg(MsgFloat, zh), QMsg(MsgString, zh)}, 0);
    FillMode->SetCaption(QMsg(MsgDataType, zh));
    // The column choices are counts from 1 to 16, with index 3 (8 columns) checked; Radix starts
    // on hexadecimal.
    Col = new TRadioGroup({"1", "2", "4", "8", "16"}, 3);
    Col->SetCaption(QMsg(MsgColumn, zh));
    Radix = new TRadioGroup({QMsg(MsgDecimal, zh), QMsg(MsgHexadecimal, zh)}, 1);
    Radix->SetCaption(QMsg(MsgRadix, zh));
    StartS = new QLabel(QMsg(MsgBlockStartAddress, zh));
    EndS = new QLabel(QMsg(MsgBlockEndAddress, zh));
    StartE = new QLineEdit;
    EndE = new QLineEdit;
    L0 = new QCheckBox(QMsg(MsgInsertLeft0, zh));
    OkBtn = new QPushButton(QMsg(MsgCopy, zh));
    auto *range = LabelledRows({{StartS, StartE}, {EndS, EndE}});
    range->addWidget(L0, 2, 0, 1, 2);
    auto *groups = new QHBoxLayout;
    groups->addWidget(FillMode);
    groups->addWidget(Col);
    groups->addWidget(Radix);
    groups->addWidget(Language);
    groups->addLayout(range);
    auto *all = new QVBoxLayout(this);
    all->addWidget(Memo1, 1);
    all->addLayout(groups);
    all->addLayout(Buttons(this, zh, OkBtn, Cancel, Help));
    // Every choice, the check box and the end of editing either range field rebuild the preview,
    // so it follows the visible settings.
    for (auto *g : {Language, FillMode, Col, Radix})
        connect(g, &TRadioGroup::Clicked, this, &TOutputF::RegenerateDataSource);
    connect(L0, &QCheckBox::clicked, this, &TOutputF::RegenerateDataSource);
    connect(StartE, &QLineEdit::editingFinished, this, &TOutputF::RegenerateDataSource);
    connect(EndE, &QLineEdit::editingFinished, this, &TOutputF::RegenerateDataSource);
    connect(OkBtn, &QPushButton::clicked, this, &TOutputF::OkBtnClick);
}

void TOutputF::SetUp(uint8_t kind)
{
    DataSourceKind = kind;
    StartE->setText("0");
    // The range fields get their texts, and DataSourceStart and DataSourceEnd get defaults capped
    // at the space's top; the regeneration just after replaces both numbers when the texts pass
    // the check.
    EndE->setText(Q(DataSourceDefaultEnd(kind)));
    DataSourceStart = 0;
    DataSourceEnd = std::min<uint32_t>(0x100, DataSourceTop(kind));
    RegenerateDataSource();
}

int TOutputF::ExecuteDataSource(uint8_t kind)
{
    SetUp(kind);
    return exec();
}

void TOutputF::RegenerateDataSource()
{
    uint32_t s = 0, e = 0;
    // A bad range shows its box once per pair of texts: if start 0 and end X were refused, leaving
    // a field again with both unchanged returns silently, while any change to either text lets a
    // box show again. The preview keeps its last good text.
    if (uint16_t err = CheckDataSourceRange(Std(StartE), Std(EndE), DataSourceKind, s, e)) {
        if (refused_ && refusedStart_ == StartE->text() && refusedEnd_ == EndE->text())
            return;
        refused_ = true;
        refusedStart_ = StartE->text();
        refusedEnd_ = EndE->text();
        ErrorBox(err, chinese_);
        return;
    }
    // A good range clears the refused texts, so a later error shows its box even when it repeats
    // an earlier pair.
    refused_ = false;
    DataSourceStart = s;
    DataSourceEnd = e;
    TDataSourceSettings settings;
    // An unchecked group's -1 becomes type 0, the first in the list; the other groups pass their
    // index as read.
    settings.Type = static_cast<uint8_t>(std::max(0, FillMode->ItemIndex()));
    settings.ColIndex = Col->ItemIndex();
    settings.Language = Language->ItemIndex();
    settings.Radix = Radix->ItemIndex();
    settings.InsertLeftZero = L0->isChecked();
    settings.SwapFloatBytes = swapFloat_;
    const auto buffer = DataSourceBuffer(images_, DataSourceKind);
    Memo1->setPlainText(QString::fromStdString(GenerateDataSource(buffer, s, e, settings)));
}

void TOutputF::OkBtnClick()
{
    Memo1->selectAll();
    // The whole preview text is copied whatever the selection; the selection only marks what went
    // to the clipboard.
    QApplication::clipboard()->setText(Memo1->toPlainText());
    accept();
}

} // namespace orlo
