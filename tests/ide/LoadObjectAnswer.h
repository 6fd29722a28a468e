#pragma once
// A user's answer to Load object as...: the HEX format, the file named,
// Default ticked (the addresses the file holds), OK. Any other dialog is
// cancelled.
#include "views/forms/BlockDialogs.h"

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QString>

#include <filesystem>

namespace orlo::test {

inline int AnswerLoadHexAs(QDialog &d, const std::filesystem::path &file)
{
    auto *dialog = qobject_cast<TObjForm *>(&d);
    if (!dialog)
        return int(QDialog::Rejected);
    dialog->Format->SetItemIndex(1);
    dialog->ObjFNEdit->setText(QString::fromStdString(file.string()));
    dialog->CheckBox1->setChecked(true);
    dialog->CheckBox1Click();
    return int(QDialog::Accepted);
}

} // namespace orlo::test
