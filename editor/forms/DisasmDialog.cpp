/*
 * A dialog that collects the settings for disassembling to a file and writes them back into the
 * caller's TDisAsmSettings. Prepare copies the settings into the controls;
 * ExecuteDisassembleDialog calls Prepare, runs the modal loop (or a replacement for it), then
 * Accept. Accept stores every control and checks the start and end texts through
 * ParseDisasmAddress, reporting failures to an IMessageSink under a message group of its own. The
 * mode radio buttons decide whether the control-file controls and the generate box can be used.
 */
#include "editor/forms/DisasmDialog.h"

#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "common/forms/SharedDialogs.h"
#include "common/Prompt.h"
#include "common/forms/Guarded.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cstdio>

namespace orlo {

std::optional<uint32_t> ParseDisasmAddress(std::string t)
{
    // Only trailing blanks are dropped: a leading blank is no digit and fails the parse.
    while (!t.empty() && t.back() == ' ')
        t.pop_back();
    int base = 10;
    // The suffix is tested first: "$10H" loses its H and then fails on the '$'.
    if (!t.empty() && (t.back() == 'H' || t.back() == 'h')) {
        t.pop_back();
        base = 16;
    } else if (!t.empty() && t.front() == '$') {
        t.erase(0, 1);
        base = 16;
    }
    // At most 8 digits, so the value cannot overflow 32 bits: 99999999 or FFFFFFFF still fit, and
    // the range check follows.
    if (t.empty() || t.size() > 8)
        return std::nullopt;
    uint32_t v = 0;
    for (char c : t) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            return std::nullopt;
        // Example "1A0h": base 16, digits 1, A, 0 give 1, 26, 416.
        v = v * uint32_t(base) + uint32_t(d);
    }
    // "10000H" parses to 65536 and is refused here; "FFFFH" (65535) is the highest accepted.
    if (v > 0xFFFF)
        return std::nullopt;
    return v;
}

namespace {

QString HexText(uint32_t v)
{
    char buf[16];
    // Four upper-case hex digits and an H, 416 giving "01A0H", a form ParseDisasmAddress reads
    // back.
    std::snprintf(buf, sizeof buf, "%04XH", unsigned(v & 0xFFFF));
    return buf;
}

} // namespace

TDisAsm::TDisAsm(TDisAsmSettings &settings, bool chinese, QWidget *parent)
    : QDialog(parent), settings_(settings), zh_(chinese)
{
    setObjectName("DisAsm");
    auto *grid = new QGridLayout;
    fileLabel_ = new QLabel;
    fileEdit_ = new QLineEdit;
    fileBtn_ = new QPushButton;
    startLabel_ = new QLabel;
    startEdit_ = new QLineEdit;
    endLabel_ = new QLabel;
    endEdit_ = new QLineEdit;
    ctrlLabel_ = new QLabel;
    ctrlEdit_ = new QLineEdit;
    ctrlBtn_ = new QPushButton;
    // Grid rows: 0 the output file, 1 the range, 2 the mode box, 3 the control file, 4 and 5 the
    // check boxes.
    grid->addWidget(fileLabel_, 0, 0);
    grid->addWidget(fileEdit_, 0, 1, 1, 3);
    grid->addWidget(fileBtn_, 0, 4);
    grid->addWidget(startLabel_, 1, 0);
    grid->addWidget(startEdit_, 1, 1);
    grid->addWidget(endLabel_, 1, 2);
    grid->addWidget(endEdit_, 1, 3);
    modeBox_ = new QGroupBox;
    auto *mb = new QVBoxLayout(modeBox_);
    mode0_ = new QRadioButton;
    mode1_ = new QRadioButton;
    mb->addWidget(mode0_);
    mb->addWidget(mode1_);
    grid->addWidget(modeBox_, 2, 0, 1, 5);
    grid->addWidget(ctrlLabel_, 3, 0);
    grid->addWidget(ctrlEdit_, 3, 1, 1, 3);
    grid->addWidget(ctrlBtn_, 3, 4);
    genDef_ = new QCheckBox;
    useDef_ = new QCheckBox;
    grid->addWidget(genDef_, 4, 0, 1, 3);
    grid->addWidget(useDef_, 5, 0, 1, 3);
    auto *buttons = new QHBoxLayout;
    okBtn_ = new QPushButton;
    cancelBtn_ = new QPushButton;
    helpBtn_ = new QPushButton;
    buttons->addStretch();
    buttons->addWidget(okBtn_);
    buttons->addWidget(cancelBtn_);
    buttons->addWidget(helpBtn_);
    auto *outer = new QVBoxLayout(this);
    outer->addLayout(grid);
    outer->addLayout(buttons);
    okBtn_->setDefault(true);
    // OK only closes the dialog; the controls are read afterwards by Accept.
    connect(okBtn_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelBtn_, &QPushButton::clicked, this, &QDialog::reject);
    // The two radio buttons share a parent and exclude each other, so mode0_'s toggled signal
    // fires for a click on either.
    connect(mode0_, &QRadioButton::toggled, this, Guard([this] { ModeChanged(); }));
    connect(fileBtn_, &QPushButton::clicked, this, Guard([this] {
        // The output file is asked for as a save, starting from the name in the field.
        FileDialogRequest r;
        r.save = true;
        r.title = GetMessageText(MsgOutputFileName, zh_);
        r.filter = "*.ASM|*.ASM";
        r.defaultExt = "ASM";
        r.fileName = fileEdit_->text().toStdString();
        // A cancelled file dialog leaves the field as it was.
        if (auto f = Prompt().File(r))
            fileEdit_->setText(QString::fromStdString(*f));
    }));
    connect(ctrlBtn_, &QPushButton::clicked, this, Guard([this] {
        FileDialogRequest r;
        r.title = GetMessageText(MsgControlFileName, zh_);
        r.filter = GetMessageText(MsgControlFileFilter, zh_);
        r.defaultExt = "CTL";
        if (auto f = Prompt().File(r))
            ctrlEdit_->setText(QString::fromStdString(*f));
    }));
    Prepare();
}

void TDisAsm::Prepare()
{
    // The captions are built in the language chosen at construction, not the host's current one.
    auto m = [this](uint16_t n) { return QString::fromStdString(GetMessageText(n, zh_)); };
    setWindowTitle(m(MsgDisassemble));
    fileLabel_->setText(m(MsgFileName));
    fileBtn_->setText(m(MsgBrowse));
    startLabel_->setText(m(MsgStartAddress));
    endLabel_->setText(m(MsgEndAddress));
    modeBox_->setTitle(m(MsgDisassembleMode));
    mode0_->setText(m(MsgAddressCodeMode));
    mode1_->setText(m(MsgSourceFileMode));
    ctrlLabel_->setText(m(MsgControlFileName));
    ctrlBtn_->setText(m(MsgBrowse));
    genDef_->setText(m(MsgGeneratePredefine));
    useDef_->setText(m(MsgUsePredefine));
    okBtn_->setText(m(MsgDisassembleTitle));
    SetCancelHelpTexts(cancelBtn_, helpBtn_, zh_);
    // Runs again before each showing, so the fields show the settings as the last Accept left
    // them.
    fileEdit_->setText(QString::fromStdString(settings_.DisAsmEdit));
    ctrlEdit_->setText(QString::fromStdString(settings_.CtrlFNEdit));
    startEdit_->setText(HexText(settings_.DisasmStart));
    endEdit_->setText(HexText(settings_.DisasmEnd));
    genDef_->setChecked(settings_.GenOrloDef);
    useDef_->setChecked(settings_.UseOrloDef);
    // SetMode comes last, so the enabled states follow the stored mode.
    SetMode(settings_.DisAsmMode);
}

void TDisAsm::SetMode(int mode)
{
    (mode == 1 ? mode1_ : mode0_)->setChecked(true);
    ModeChanged();
}

void TDisAsm::ModeChanged()
{
    const bool source = mode1_->isChecked();
    // useDef_ is not in the list: it stays usable in both modes.
    for (QWidget *w : std::initializer_list<QWidget *>{ctrlLabel_, ctrlEdit_, ctrlBtn_, genDef_})
        w->setEnabled(source);
}

bool TDisAsm::Accept(IMessageSink &messages)
{
    // Everything but the range is written before any check, so file, mode and check boxes are kept
    // even when Accept fails.
    const std::string out = fileEdit_->text().toStdString();
    settings_.DisAsmEdit = out;
    settings_.CtrlFNEdit = ctrlEdit_->text().toStdString();
    settings_.DisAsmMode = mode1_->isChecked() ? 1 : 0;
    settings_.GenOrloDef = genDef_->isChecked();
    settings_.UseOrloDef = useDef_->isChecked();
    // The group is added first, so any error item below falls under it.
    messages.AddMessageGroup(2, 1, out, GetMessageText(MsgDisassembleTitle, zh_) + ": " + out, MsgDisassembleTitle);
    bool ok = true;
    // One error item per failure, and each failure makes the result false.
    auto bad = [&] {
        messages.AddMessageItem(0, 4, "", -1, -1, GetMessageText(MsgObjectFileAddressError, zh_), MsgObjectFileAddressError);
        ok = false;
    };
    const auto start = ParseDisasmAddress(startEdit_->text().toStdString());
    const auto end = ParseDisasmAddress(endEdit_->text().toStdString());
    // A range text that parses is stored even when the other one fails.
    if (start)
        settings_.DisasmStart = *start;
    else
        bad();
    if (end)
        settings_.DisasmEnd = *end;
    else
        bad();
    // Both values are already stored; a reversed range such as 200H to 100H is still refused.
    if (start && end && *end < *start)
        bad();
    return ok;
}

bool ExecuteDisassembleDialog(TDisAsm &dialog, IMessageSink &messages, const std::function<bool(TDisAsm &)> &exec)
{
    dialog.Prepare();
    // A cancelled dialog returns false before Accept, so the settings keep their old values.
    const bool accepted = exec ? exec(dialog) : dialog.exec() == QDialog::Accepted;
    if (!accepted)
        return false;
    return dialog.Accept(messages);
}

} // namespace orlo
