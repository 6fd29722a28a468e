#pragma once
// The installer's windows: the launcher menu (TForm1), the Keil driver form
// (TDriverForm) and the pod port dialog of the USB button (TWinInfoF).
#include "installer/InstallMenu.h"
#include "installer/PodPort.h"

#include <QDialog>
#include <QWidget>

#include <functional>
#include <memory>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace orlo {

class IPrompt;

// Runs a program with arguments, input on its standard input, and waits for
// it; returns its exit code (error: what it wrote), -1 when it ended
// abnormally, or RunNotStarted / RunNotFinished (error: the program) when it
// could not be run to its end.
using TWaitingRunner =
    std::function<int(const std::vector<std::string> &command, const std::string &input, std::string *error)>;
int RunAndWait(const std::vector<std::string> &command, const std::string &input, std::string *error);
inline constexpr int RunNotStarted = -2, RunNotFinished = -3;

// What the installer works on; tests replace the launcher, the runner and
// the system the pod check looks at.
struct TInstallerContext {
    TInstallFolders Folders;
    TInstallMenu Menu;
    bool Chinese = false;
    TLauncher Launcher = StartDetachedProgram;
    TWaitingRunner Runner = RunAndWait;
    TPodPortSystem PodSystem;
};

class TDriverForm : public QDialog {
    Q_OBJECT
public:
    TDriverForm(TInstallerContext &context, QWidget *parent = nullptr);
    // Captions and the Keil folder search, then shown (not modal).
    void ShowKeilDriverForm();
    QPlainTextEdit *Memo1;
    QGroupBox *BoxKeil;
    QLineEdit *PathKeil;
    QPushButton *DirBtnKeil, *Install;
public slots:
    void DirBtnKeilClick();
    void InstallClick();

private:
    TInstallerContext &context_;
};

class TWinInfoF : public QDialog {
    Q_OBJECT
public:
    TWinInfoF(TInstallerContext &context, QWidget *parent = nullptr);
    // Checks the pod's port and fills the labels.
    void Refresh();
    QLabel *WinInfo, *l1, *ValidMsg;
    QPushButton *RuleBtn, *Button1;
public slots:
    void RuleBtnClick();

private:
    TInstallerContext &context_;
};

class TForm1 : public QWidget {
    Q_OBJECT
public:
    TForm1(TInstallerContext &context, QWidget *parent = nullptr);
    QPushButton *CMD[MaxMenuButtons];
    TDriverForm *DriverForm;
    TWinInfoF *WinInfoF;
    // The action of menu row n (1..8).
    void RunMenuCommand(int n);
    // The USB button: the pod port dialog, when the rule is shipped.
    void InstallUsbDriver();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TInstallerContext &context_;
};

// The folders and the menu of an installer started from programFolder.
TInstallerContext InstallerContextFor(const std::filesystem::path &programFolder, bool chinese);

// The program's prompt chain: Qt's boxes in front of the installer's
// window. RunInstaller installs it.
std::unique_ptr<IPrompt> MakeInstallerPrompt(QWidget *window);

// What is wrong with INSTALL.INI, in a box through the prompt (and the
// refused rows on stderr too): the line in error, else the rows whose file
// name was refused, each with its reason; nothing when all is well.
void TellInstallIniProblems(const TInstallerContext &context);

// The program: folders, menu, language, the INSTALL.INI error, the window.
int RunInstaller(int argc, char **argv);

} // namespace orlo
