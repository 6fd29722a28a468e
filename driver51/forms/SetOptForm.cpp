#include "driver51/forms/SetOptForm.h"

#include "driver51/DriverFrame.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace orlo::driver {

TSetOpt::TSetOpt(QWidget *parent) : QDialog(parent)
{
    setObjectName("TSetOpt");
    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    bUpdate = new QPushButton(this);
    bUpdate->setObjectName("bUpdate");
    // The update check is not carried by this library.
    bUpdate->setEnabled(false);
    OKBtn = new QPushButton(this);
    OKBtn->setObjectName("OKBtn");
    OKBtn->setDefault(true);
    row->addWidget(bUpdate);
    row->addStretch(1);
    row->addWidget(OKBtn);
    layout->addStretch(1);
    layout->addLayout(row);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    setMinimumSize(320, 120);
}

void TSetOpt::SetOptCaptions(bool chinese)
{
    setWindowTitle(QString::fromStdString(DriverMessageText(132, chinese)));
    bUpdate->setText(QString::fromStdString(DriverMessageText(2123, chinese)));
    OKBtn->setText(QString::fromStdString(DriverMessageText(138, chinese)));
}

} // namespace orlo::driver
