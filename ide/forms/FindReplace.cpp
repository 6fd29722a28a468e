#include "ide/forms/FindReplace.h"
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
        Down->setChecked(true);
        d->addWidget(Up);
        d->addWidget(Down);
        lower->addWidget(direction);
    }
    left->addLayout(lower);
    auto *buttons = new QVBoxLayout;
    FindNext = new QPushButton(this);
    FindNext->setObjectName("FindNext");
    FindNext->setDefault(true);
    buttons->addWidget(FindNext);
    if (replace) {
        Replace = new QPushButton(this);
        Replace->setObjectName("Replace");
        ReplaceAll = new QPushButton(this);
        ReplaceAll->setObjectName("ReplaceAll");
        buttons->addWidget(Replace);
        buttons->addWidget(ReplaceAll);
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
    connect(Cancel, &QPushButton::clicked, this, &QDialog::hide);
}

void TFindReplaceF::SetCaptions(bool zh)
{
    auto T = [zh](const char *en, const char *chinese) { return zh ? QString::fromUtf8(chinese) : QString(en); };
    setWindowTitle(IsReplace ? T("Replace", "替换") : T("Find", "查找"));
    FindLabel->setText(T("Fi&nd what:", "查找内容(&N):"));
    if (ReplaceLabel)
        ReplaceLabel->setText(T("Re&place with:", "替换为(&P):"));
    MatchCase->setText(T("Match &case", "区分大小写(&C)"));
    WholeWord->setText(T("Match &whole word only", "全字匹配(&W)"));
    if (Up) {
        static_cast<QGroupBox *>(Up->parentWidget())->setTitle(T("Direction", "方向"));
        Up->setText(T("&Up", "向上(&U)"));
        Down->setText(T("&Down", "向下(&D)"));
    }
    FindNext->setText(T("&Find Next", "查找下一个(&F)"));
    if (Replace) {
        Replace->setText(T("&Replace", "替换(&R)"));
        ReplaceAll->setText(T("Replace &All", "全部替换(&A)"));
    }
    Cancel->setText(T("Cancel", "取消"));
}

uint8_t TFindReplaceF::Options() const
{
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
