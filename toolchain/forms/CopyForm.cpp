/*
 * Builds the copy-project dialog: a source box with the project file and a destination box with
 * the folder, each holding a label, an edit and a browse button, above an action, Cancel and Help
 * row. Each browse button fills its own edit; a cancelled browse leaves the edit unchanged. The
 * constructor sets no captions. ExecuteCopyProject fills the edits, calls SetCaptions after the
 * caller has set Chinese, and runs the dialog modally.
 */
#include "toolchain/forms/CopyForm.h"
#include "common/MessageNumbers.h"
#include "common/forms/Guarded.h"

#include "common/Messages.h"
#include "common/Prompt.h"
#include "common/forms/ModalRunner.h"
#include "common/forms/SharedDialogs.h"
#include "common/forms/QtText.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>

namespace orlo {

TCopyForm::TCopyForm(QWidget *parent) : QDialog(parent)
{
    setObjectName("CopyForm");
    // Builds one group box. The label, edit and button are created as children of the box, and the
    // caller's pointer fields are set through the reference parameters.
    auto group = [this](const char *name, QLineEdit *&edit, const char *editName, QPushButton *&button,
                        const char *buttonName, QLabel *&label, const char *labelName) {
        auto *box = new QGroupBox(this);
        box->setObjectName(name);
        auto *grid = new QGridLayout(box);
        label = new QLabel(box);
        label->setObjectName(labelName);
        edit = new QLineEdit(box);
        edit->setObjectName(editName);
        edit->setMinimumWidth(320);
        button = new QPushButton(box);
        button->setObjectName(buttonName);
        grid->addWidget(label, 0, 0);
        grid->addWidget(edit, 0, 1);
        grid->addWidget(button, 0, 2);
        return box;
    };
    Source = group("Source", ProjectEdit, "ProjectEdit", ProjectBtn, "ProjectBtn", ProjectName, "ProjectName");
    Destination = group("Destination", DirEdit, "DirEdit", DirBtn, "DirBtn", DirName, "DirName");
    QHBoxLayout *buttons = ActionCancelHelpRow(this, "CopyProject", CopyProject, Cancel, Help);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Source);
    layout->addWidget(Destination);
    layout->addLayout(buttons);
    connect(ProjectBtn, &QPushButton::clicked, this, Guard([this] { ProjectBtnClick(); }));
    connect(DirBtn, &QPushButton::clicked, this, Guard([this] { DirBtnClick(); }));
}

// This must run after Chinese is set, since every caption is taken in that language.
void TCopyForm::SetCaptions()
{
    auto T = [this](uint16_t n) { return Q(GetMessageText(n, Chinese)); };
    setWindowTitle(T(MsgCopyProject));
    Source->setTitle(T(MsgSource));
    Destination->setTitle(T(MsgDestinationLabel));
    ProjectName->setText(T(MsgProjectWindow));
    DirName->setText(T(MsgDirectory));
    ProjectBtn->setText(T(MsgBrowse));
    DirBtn->setText(T(MsgBrowse));
    CopyProject->setText(T(MsgCopyButton));
    SetCancelHelpTexts(Cancel, Help, Chinese);
}

void TCopyForm::ProjectBtnClick()
{
    FileDialogRequest r;
    r.title = GetMessageText(MsgSelectProject, Chinese);
    r.filter = GetMessageText(MsgProjectFilter, Chinese);
    r.defaultExt = ".PRJ";
    // The file dialog opens in the folder of the project path now in the edit. An empty edit gives
    // an empty folder.
    r.initialDir = std::filesystem::path(ProjectEdit->text().toStdString()).parent_path().string();
    // A cancelled dialog returns no file, and the edit keeps its text.
    if (auto f = Prompt().File(r))
        ProjectEdit->setText(Q(*f));
}

// The dialog starts in initial only when initial is not empty. folder is written only when the
// dialog is accepted.
bool ChooseFolder(QWidget *parent, bool chinese, const QString &initial, QString &folder)
{
    TDirForm dir(parent);
    auto T = [chinese](uint16_t n) { return Q(GetMessageText(n, chinese)); };
    dir.setWindowTitle(T(MsgDestination));
    dir.Okbtn->setText(T(MsgOk));
    SetCancelHelpTexts(dir.Cancel, dir.Help, chinese);
    dir.Okbtn->setFocus();
    if (!initial.isEmpty())
        dir.SetDirectory(initial);
    // On Cancel the function returns false and leaves folder as it was.
    if (RunModal(dir) == QDialog::Rejected)
        return false;
    folder = dir.SelectDir->text();
    return true;
}

void TCopyForm::DirBtnClick()
{
    QString folder;
    if (ChooseFolder(this, Chinese, DirEdit->text(), folder))
        DirEdit->setText(folder);
}

// A destination already in the edit is kept, and only an empty edit takes startFolder. The edits
// are read back by the caller after the dialog closes.
bool ExecuteCopyProject(TCopyForm &form, const std::string &projectPath, const std::string &startFolder)
{
    form.ProjectEdit->setText(Q(projectPath));
    if (form.DirEdit->text().isEmpty())
        form.DirEdit->setText(Q(startFolder));
    form.SetCaptions();
    // Any result other than Rejected counts as confirmed.
    return RunModal(form) != QDialog::Rejected;
}

} // namespace orlo
