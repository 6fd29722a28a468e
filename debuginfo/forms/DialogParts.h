#pragma once
// Pieces the debug-information dialogs share.
#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <initializer_list>

namespace orlo {

// A group box of count radio buttons in a column, numbered 0..count-1 in
// buttons; the caller sets the title and the texts.
inline QGroupBox *NewRadioGroup(QWidget *parent, int count, QButtonGroup *&buttons)
{
    auto *box = new QGroupBox(parent);
    buttons = new QButtonGroup(parent);
    auto *l = new QVBoxLayout(box);
    l->setSpacing(2);
    for (int i = 0; i < count; ++i) {
        auto *r = new QRadioButton(box);
        buttons->addButton(r, i);
        l->addWidget(r);
    }
    l->addStretch(1);
    return box;
}

// The dialog's body: the layouts one below the other, then the buttons
// in a row at the right.
inline void DialogBody(QWidget *dialog, std::initializer_list<QLayout *> parts,
                       std::initializer_list<QPushButton *> buttons)
{
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    for (QPushButton *b : buttons)
        row->addWidget(b);
    auto *all = new QVBoxLayout(dialog);
    for (QLayout *l : parts)
        all->addLayout(l);
    all->addLayout(row);
}

} // namespace orlo
