/*
 * Builds the modeless find or replace dialog: a grid of text fields, the case and whole-word
 * checks, a direction group and a column of buttons. The replace field, its label and the Replace
 * and Replace All buttons exist only when replace is true; the direction radios exist only when it
 * is false. SetCaptions and Options test those pointers for null to tell the two forms apart. The
 * widgets are created without text, and SetCaptions fills them in. The buttons call OnFind or
 * OnReplace only when set, while Cancel just hides the dialog.
 */
#include "ide/forms/FindReplace.h"
#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "common/forms/Guarded.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace orlo {

TFindReplaceF::TFindReplaceF(bool replace, QWidget *parent) : QDialog(parent), IsReplace(replace)
{
    setObjectName(replace ? "ReplaceDialog1" : "FindDialog1");
    setModal(false);
    auto *grid = new QGridLayout;
    FindLabel = new QLabel(this);
    FindText = new QLineEdit(this);
    FindText->setObjectName("FindText");
    FindText->setMinimumWidth(220);
    FindLabel->setBuddy(FindText);
    grid->addWidget(FindLabel, 0, 0);
    grid->addWidget(FindText, 0, 1);
    if (replace) {
        ReplaceLabel = new QLabel(this);
        ReplaceText = new QLineEdit(this);
        ReplaceText->setObjectName("ReplaceText");
        ReplaceLabel->setBuddy(ReplaceText);
        grid->addWidget(ReplaceLabel, 1, 0);
        grid->addWidget(ReplaceText, 1, 1);
    }
    MatchCase = new QCheckBox(this);
    MatchCase->setObjectName("MatchCase");
    WholeWord = new QCheckBox(this);
    WholeWord->setObjectName("WholeWord");
    auto *left = new QVBoxLayout;
    left->addLayout(grid);
    auto *lower = new QHBoxLayout;
    auto *checks = new QVBoxLayout;
    checks->addWidget(WholeWord);
    checks->addWidget(MatchCase);
    checks->addStretch();
    lower->addLayout(checks);
    if (!replace) {
        auto *direction = new QGroupBox(this);
        direction->setObjectName("Direction");
        auto *d = new QHBoxLayout(direction);
        Up = new QRadioButton(direction);
        Up->setObjectName("Up");
        Down = new QRadioButton(direction);
        Down->setObjectName("Down");
        // Down starts checked, so Options reports a forward search until the user picks Up.
        Down->setChecked(true);
        d->addWidget(Up);
        d->addWidget(Down);
        lower->addWidget(direction);
    }
    left->addLayout(lower);
    auto *buttons = new QVBoxLayout;
    FindNext = new QPushButton(this);
    FindNext->setObjectName("FindNext");
    // As the default button, FindNext is the one Enter presses while typing in the find text.
    FindNext->setDefault(true);
    buttons->addWidget(FindNext);
    if (replace) {
        Replace = new QPushButton(this);
        Replace->setObjectName("Replace");
        ReplaceAll = new QPushButton(this);
        ReplaceAll->setObjectName("ReplaceAll");
        buttons->addWidget(Replace);
        buttons->addWidget(ReplaceAll);
        // OnReplace(false) asks for one replacement and OnReplace(true) for all of them.
        connect(Replace, &QPushButton::clicked, this, Guard([this] {
            if (OnReplace)
                OnReplace(false);
        }));
        connect(ReplaceAll, &QPushButton::clicked, this, Guard([this] {
            if (OnReplace)
                OnReplace(true);
        }));
    }
    Cancel = new QPushButton(this);
    Cancel->setObjectName("Cancel");
    buttons->addWidget(Cancel);
    buttons->addStretch();
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(buttons);
    connect(FindNext, &QPushButton::clicked, this, Guard([this] {
        if (OnFind)
            OnFind();
    }));
    // Hiding keeps the dialog and its fields, so reopening it shows the last search.
    connect(Cancel, &QPushButton::clicked, this, &QDialog::hide);
}

void TFindReplaceF::SetCaptions(bool zh)
{
    // Each caption is a message number looked up in Chinese or not, as zh says.
    auto T = [zh](uint16_t n) { return QString::fromStdString(GetMessageText(n, zh)); };
    setWindowTitle(IsReplace ? T(MsgReplaceTitle) : T(MsgFindTitle));
    FindLabel->setText(T(MsgFindWhat));
    if (ReplaceLabel)
        ReplaceLabel->setText(T(MsgReplaceWith));
    MatchCase->setText(T(MsgMatchCase));
    WholeWord->setText(T(MsgMatchWholeWordOnly));
    if (Up) {
        // Up was created with the Direction group box as its parent, so this cast reaches that box
        // to set its title.
        static_cast<QGroupBox *>(Up->parentWidget())->setTitle(T(MsgDirection));
        Up->setText(T(MsgUp));
        Down->setText(T(MsgDown));
    }
    FindNext->setText(T(MsgFindNextButton));
    if (Replace) {
        Replace->setText(T(MsgReplaceButton));
        ReplaceAll->setText(T(MsgReplaceAll));
    }
    Cancel->setText(T(MsgCancel));
}

uint8_t TFindReplaceF::Options() const
{
    // Worked value: Up and whole word checked gives 2 | 0x40 = 0x42. A replace dialog has no Up,
    // so it never sets 2.
    uint8_t o = 0;
    if (Up && Up->isChecked())
        o |= 2;
    if (MatchCase->isChecked())
        o |= 4;
    if (WholeWord->isChecked())
        o |= 0x40;
    return o;
}

} // namespace orlo
