#pragma once
// The copy-project dialog: the project to copy (with a browse button) and
// the destination folder (with the folder chooser).
#include <QDialog>

#include <string>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace orlo {

class TCopyForm : public QDialog {
    Q_OBJECT
public:
    explicit TCopyForm(QWidget *parent = nullptr);

    QGroupBox *Source, *Destination;
    QLineEdit *ProjectEdit, *DirEdit;
    QPushButton *ProjectBtn, *DirBtn;
    QLabel *ProjectName, *DirName;
    QPushButton *CopyProject, *Cancel, *Help;
    bool Chinese = false;

    void SetCaptions();
    void ProjectBtnClick();
    void DirBtnClick();
};

// The folder chooser as the copy and find dialogs show it (captions 137,
// 138, 139, 140, OK focused); the chosen folder, or nothing when cancelled.
bool ChooseFolder(QWidget *parent, bool chinese, const QString &initial, QString &folder);

// Prepares and shows the dialog modally: the project edit gets projectPath,
// an empty folder edit startFolder. True unless the user cancelled.
bool ExecuteCopyProject(TCopyForm &form, const std::string &projectPath, const std::string &startFolder);

} // namespace orlo
