#pragma once
// A user's answers to Load object as... and Save object as...: the format,
// the file named, Default ticked (the addresses the file holds) or a range
// typed, OK. Any other dialog is cancelled.
#include "views/forms/BlockDialogs.h"

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QString>

#include <filesystem>
#include <string>

namespace orlo::test {

struct TObjectAnswer {
    int format = 1; // 0 binary, 1 Intel HEX
    std::filesystem::path file;
    bool defaultRange = true;
    std::string start, end; // typed when defaultRange is off
};

// Answers d when it is the object dialog (counting it in *shown), else
// cancels it.
inline int AnswerObjectDialog(QDialog &d, const TObjectAnswer &answer, int *shown = nullptr)
{
    auto *dialog = qobject_cast<TObjForm *>(&d);
    if (!dialog)
        return int(QDialog::Rejected);
    if (shown)
        ++*shown;
    dialog->Format->SetItemIndex(answer.format);
    dialog->ObjFNEdit->setText(QString::fromStdString(answer.file.string()));
    dialog->CheckBox1->setChecked(answer.defaultRange);
    dialog->CheckBox1Click();
    if (!answer.defaultRange) {
        dialog->StartAdrEdit->setText(QString::fromStdString(answer.start));
        dialog->EndAdrEdit->setText(QString::fromStdString(answer.end));
    }
    return int(QDialog::Accepted);
}

inline int AnswerLoadHexAs(QDialog &d, const std::filesystem::path &file)
{
    return AnswerObjectDialog(d, {1, file});
}

} // namespace orlo::test
