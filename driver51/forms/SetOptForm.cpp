#include "driver51/forms/SetOptForm.h"

#include "driver51/DriverFrame.h"
#include "update/UpdateCheck.h"

#include <dlfcn.h>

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

namespace {
// The library's own file, which the updater replaces.
std::filesystem::path OwnLibraryFile()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&OwnLibraryFile), &info) && info.dli_fname)
        return info.dli_fname;
    return {};
}
} // namespace

void TSetOpt::bUpdateClick()
{
    TUpdateTarget target;
    target.OwnName = "VSK_51.DLL";
    target.OwnVersion = 0x160;
    target.Folder = DefaultUpdateFolder();
    target.OwnFile = OwnLibraryFile();
    TUpdateCheck check(LoadUpdateSettings(), target);
    // The updater replaces the library: the dialog closes as cancelled.
    if (check.Run(IdeMessages(), chinese_) == TUpdateCheck::TOutcome::Started)
        reject();
}

void TSetOpt::SetOptCaptions(bool chinese)
{
    chinese_ = chinese;
    setWindowTitle(QString::fromStdString(DriverMessageText(132, chinese)));
    bUpdate->setText(QString::fromStdString(DriverMessageText(2123, chinese)));
    OKBtn->setText(QString::fromStdString(DriverMessageText(138, chinese)));
}

} // namespace orlo::driver
