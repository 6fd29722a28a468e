/*
 * Builds the settings dialog: a stretch above one row holding Update at the left and the default
 * OK button at the right. OK accepts the dialog; Update runs the library's update check.
 * SetOptCaptions gives the window and buttons their texts and must run before the dialog is shown,
 * because it also records the language the update check later uses.
 */
#include "driver51/forms/SetOptForm.h"

#include "analyser/core/AnalyserMessages.h"
#include "common/MessageNumbers.h"
#include "driver51/DriverFrame.h"
#include "driver51/forms/DriverUpdate.h"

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
    OKBtn = new QPushButton(this);
    OKBtn->setObjectName("OKBtn");
    OKBtn->setDefault(true);
    row->addWidget(bUpdate);
    row->addStretch(1);
    row->addWidget(OKBtn);
    layout->addStretch(1);
    layout->addLayout(row);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(bUpdate, &QPushButton::clicked, this, &TSetOpt::bUpdateClick);
    setMinimumSize(320, 120);
}

void TSetOpt::bUpdateClick()
{
    // When the updater was started, the dialog closes as rejected, not accepted; a check that
    // started nothing leaves it open.
    if (RunDriverUpdateCheck("VSK_51.DLL", chinese_))
        reject();
}

void TSetOpt::SetOptCaptions(bool chinese)
{
    chinese_ = chinese;
    setWindowTitle(QString::fromStdString(DriverMessageText(AnalyserMsgEmulatorOption, chinese)));
    bUpdate->setText(QString::fromStdString(DriverMessageText(MsgUpdate, chinese)));
    OKBtn->setText(QString::fromStdString(DriverMessageText(AnalyserMsgOk, chinese)));
}

} // namespace orlo::driver
