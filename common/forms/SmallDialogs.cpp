#include "common/forms/SmallDialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace orlo {

TChgNForm::TChgNForm(QWidget *parent) : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setObjectName("ChgNForm");
    auto *layout = new QVBoxLayout(this);
    Label1 = new QLabel(this);
    Label1->setObjectName("Label1");
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName("Edit1");
    auto *row = new QHBoxLayout;
    OkBtn = new QPushButton(this);
    OkBtn->setObjectName("OkBtn");
    OkBtn->setDefault(true);
    Cancel = new QPushButton(this);
    Cancel->setObjectName("Cancel");
    row->addStretch();
    row->addWidget(OkBtn);
    row->addWidget(Cancel);
    layout->addWidget(Label1);
    layout->addWidget(Edit1);
    layout->addLayout(row);
    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
    setMinimumWidth(280);
}

TInitForm::TInitForm(QWidget *parent) : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                                                            Qt::WindowTitleHint)
{
    setObjectName("InitForm");
    auto *layout = new QVBoxLayout(this);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName("ProgressBar");
    ProgressBar->setRange(0, 164);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);
    layout->addWidget(ProgressBar);
    resize(320, 60);
}

void TInitForm::SetCaption(const QString &caption) { setWindowTitle(caption); }

void TInitForm::SetRange(int maximum, int position)
{
    ProgressBar->setRange(0, maximum);
    ProgressBar->setValue(position);
    if (isVisible())
        ProgressBar->repaint();
}

void TInitForm::Step()
{
    ProgressBar->setValue(std::min(ProgressBar->value() + 1, ProgressBar->maximum()));
    if (isVisible())
        ProgressBar->repaint();
}

void TInitForm::ShowWindow()
{
    show();
    raise();
    repaint();
}

void TInitForm::HideWindow() { hide(); }

} // namespace orlo
