#pragma once
// The six small forms that several parts of the program show. Each is
// created once and lives for the program's run; whoever shows one sets its
// captions from the message catalogue first and reads its result after.
#include <QDialog>

#include <initializer_list>

class QComboBox;
class QFileSystemModel;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTreeView;

namespace orlo {

// A row of buttons for a dialog's foot, pushed to the right.
QHBoxLayout *ButtonRow(std::initializer_list<QPushButton *> buttons);

// The foot of a dialog run for one action: the action button (named
// actionName, the default) accepts the dialog, Cancel rejects it, Help is
// there but has nothing to show. The buttons are made here, in that order,
// so they follow the dialog's other parts in the focus order; the row is
// for the dialog's layout.
QHBoxLayout *ActionCancelHelpRow(QDialog *dialog, const char *actionName, QPushButton *&action,
                                 QPushButton *&cancel, QPushButton *&help);

// Cancel's and Help's captions from the IDE catalogue.
void SetCancelHelpTexts(QPushButton *cancel, QPushButton *help, bool chinese);
// Cancel and Help buttons with their captions, made with parent (none: the
// layout that places them gives them theirs).
void NewCancelHelp(QWidget *parent, bool chinese, QPushButton *&cancel, QPushButton *&help);

// Directory chooser: any result but Cancel means SelectDir's text is the folder.
class TDirForm : public QDialog {
    Q_OBJECT
public:
    explicit TDirForm(QWidget *parent = nullptr);
    // Shows folder in the lists and the label.
    void SetDirectory(const QString &folder);
    QString Directory() const;
    QLabel *SelectDir;
    QComboBox *DriveComboBox1;
    QTreeView *DirectoryListBox1;
    QPushButton *Okbtn, *Cancel, *Help;

private:
    QFileSystemModel *model_;
};

// Value entry: the old value in ChangeEdit; the caller parses the text on OK.
class TChangeF : public QDialog {
    Q_OBJECT
public:
    explicit TChangeF(QWidget *parent = nullptr);
    QLabel *ValueLabel;
    QLineEdit *ChangeEdit;
    QPushButton *OKBtn, *CancelBtn;
};

// One-line rename: OK means Edit1's text is the new name.
class TChgNForm : public QDialog {
    Q_OBJECT
public:
    explicit TChgNForm(QWidget *parent = nullptr);
    QLabel *Label1;
    QLineEdit *Edit1;
    QPushButton *OkBtn, *Cancel;
};

// Pod firmware and image update progress: shown (not modally) while an
// update runs, stepped by it, hidden at its end.
class TInitForm : public QDialog {
    Q_OBJECT
public:
    explicit TInitForm(QWidget *parent = nullptr);
    QProgressBar *ProgressBar;
};

// About box, filled by the Help menu's About command.
class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget *parent = nullptr);
    QFrame *Panel1;
    QLabel *ProgramIcon;
    QPlainTextEdit *Memo1;
};

// Start-up information after a connection: the mode line and the model and
// number line.
class TCopyright : public QDialog {
    Q_OBJECT
public:
    explicit TCopyright(QWidget *parent = nullptr);
    QLabel *Label1, *Label2;
    QPushButton *OKBtn, *Help;
public slots:
    void OKBtnClick();
};

} // namespace orlo
