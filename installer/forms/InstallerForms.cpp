/*
 * The installer's Qt windows and its start-up. RunInstaller builds one TInstallerContext (folders,
 * menu, language) from the program's folder, reports INSTALL.INI problems through the prompt it
 * installs for the main window, then shows TForm1. TForm1 shows one flat button per menu row and
 * dispatches a click by the row's kind: the pod port dialog (TWinInfoF), the Keil driver form
 * (TDriverForm) or a program launch. All three windows hold a reference to that same context, so
 * it must outlive them. Programs are started through the context's Launcher and the rule's install
 * goes through its Runner, by default RunAndWait.
 */
#include "installer/forms/InstallerForms.h"
#include "common/Reasons.h"

#include "common/Platform.h"
#include "common/Prompt.h"
#include "common/forms/Guarded.h"
#include "common/forms/QtPrompt.h"
#include "common/forms/QtTranslations.h"
#include "installer/InstallerMessages.h"
#include "installer/KeilInstall.h"
#include "common/forms/QtText.h"

#include <QApplication>
#include <QEventLoop>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <iostream>

namespace fs = std::filesystem;

namespace orlo {

namespace {

// pkexec's exit codes: the user closed its password dialog; no
// authorisation, or pkexec failed. Said in the interface's language.
constexpr int PkexecDismissed = 126, PkexecNotAuthorised = 127;

// w->rect() is in the widget's own coordinates, so subtracting its centre from the screen's gives
// the top-left corner: an available area of 1920x1040 at the origin (centre 960,520) and this
// 407x489 window (centre 203,244) put the window at 757,276. With no primary screen the window
// stays where it is.
void CentreOnScreen(QWidget *w)
{
    if (QScreen *screen = QGuiApplication::primaryScreen())
        w->move(screen->availableGeometry().center() - w->rect().center());
}

} // namespace

// An empty command returns -1 without starting anything.
int RunAndWait(const std::vector<std::string> &command, const std::string &input, std::string *error)
{
    if (command.empty())
        return -1;
    QProcess process;
    QStringList args;
    for (size_t i = 1; i < command.size(); ++i)
        args << Q(command[i]);
    process.setProgram(Q(command[0]));
    process.setArguments(args);
    // Merged, so the readAll below returns whatever the program wrote on either stream as its
    // error text.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // A local event loop keeps the interface repainting while the child runs; it ends on finished,
    // on errorOccurred (a crash, for one) or on the ten-minute timer.
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    // The password dialog of pkexec waits for the user; ten minutes at most.
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    process.start();
    // A program that is missing or cannot be executed fails here within ten seconds; the caller
    // gets RunNotStarted with the program's path as the error.
    if (!process.waitForStarted(10000)) {
        if (error)
            *error = command[0];
        return RunNotStarted;
    }
    process.write(input.data(), qint64(input.size()));
    // Closing standard input gives the child end of input; a program reading /dev/stdin would
    // otherwise wait for more.
    process.closeWriteChannel();
    // A quit() issued before exec() does not end a later exec(), so the loop is entered only while
    // the process still runs.
    if (process.state() != QProcess::NotRunning)
        loop.exec();
    // Still running after the loop means only the timer ended it: the process is killed, given
    // five seconds to go, and RunNotFinished is returned.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
        if (error)
            *error = command[0];
        return RunNotFinished;
    }
    if (error)
        *error = process.readAll().trimmed().toStdString();
    // A crash gives -1; otherwise the exit code as is, so pkexec's own codes such as 126 and 127
    // reach the caller.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// ---------------------------------------------------------------------------

TDriverForm::TDriverForm(TInstallerContext &context, QWidget *parent) : QDialog(parent), context_(context)
{
    setObjectName("TDriverForm");
    resize(520, 360);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName("Memo1");
    Memo1->setReadOnly(true);
    // Long lines (a Keil folder without C51 or ARM, a driver's log line)
    // wrap at the box's width rather than hiding their end to the right.
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    BoxKeil = new QGroupBox(this);
    PathKeil = new QLineEdit(BoxKeil);
    PathKeil->setObjectName("PathKeil");
    DirBtnKeil = new QPushButton(BoxKeil);
    DirBtnKeil->setObjectName("DirBtnKeil");
    // The Keil path stretches to fill the group box; the browse button keeps its own width.
    auto *boxLayout = new QHBoxLayout(BoxKeil);
    boxLayout->addWidget(PathKeil, 1);
    boxLayout->addWidget(DirBtnKeil);
    Install = new QPushButton(this);
    Install->setObjectName("Install");
    Install->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Install);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Memo1, 1);
    layout->addWidget(BoxKeil);
    layout->addLayout(buttons);
    connect(DirBtnKeil, &QPushButton::clicked, this, &TDriverForm::DirBtnKeilClick);
    connect(Install, &QPushButton::clicked, this, &TDriverForm::InstallClick);
}

// Captions are set on every show, in the context's language, and the path is reset to
// DefaultKeilPath each time, replacing whatever was typed before.
void TDriverForm::ShowKeilDriverForm()
{
    const bool zh = context_.Chinese;
    setWindowTitle(Q(GetInstallerText(InstallerMsgInstallKeilDriver, zh)));
    BoxKeil->setTitle(Q("Keil " + GetInstallerText(InstallerMsgDestination, zh)));
    DirBtnKeil->setText(Q(GetInstallerText(InstallerMsgBrowse, zh)));
    Install->setText(Q(GetInstallerText(InstallerMsgInstall, zh)));
    PathKeil->setText(Q(DefaultKeilPath(zh)));
    // show(), not exec(): the form is not modal and this returns at once.
    show();
    raise();
    Install->setFocus();
}

void TDriverForm::DirBtnKeilClick()
{
    // The folder prompt starts from the current text; a cancelled prompt (no value) leaves the
    // path unchanged.
    std::optional<std::string> dir =
        Prompt().Folder("Keil " + GetInstallerText(InstallerMsgDestination, context_.Chinese), PathKeil->text().toStdString());
    if (dir)
        PathKeil->setText(Q(*dir));
}

void TDriverForm::InstallClick()
{
    std::string path = PathKeil->text().toStdString();
    // Only trailing spaces are cut, and the trimmed path is written back so the box shows what was
    // used: "/opt/keil  " becomes "/opt/keil".
    while (!path.empty() && path.back() == ' ')
        path.pop_back();
    PathKeil->setText(Q(path));
    Memo1->clear();
    for (const std::string &line :
         InstallKeilDrivers(context_.Folders.ProgramFolder, path, context_.Menu.KeilDrivers, context_.Chinese)) {
        QString text = Q(line);
        // appendPlainText starts a new paragraph on each call, so a line's own CRLF is normalised
        // and one trailing newline dropped; otherwise every line would be followed by an empty
        // one.
        text.replace("\r\n", "\n");
        if (text.endsWith('\n'))
            text.chop(1);
        Memo1->appendPlainText(text);
    }
}

// ---------------------------------------------------------------------------

TWinInfoF::TWinInfoF(TInstallerContext &context, QWidget *parent) : QDialog(parent), context_(context)
{
    setObjectName("TWinInfoF");
    setModal(true);
    WinInfo = new QLabel(this);
    l1 = new QLabel(this);
    ValidMsg = new QLabel(this);
    for (QLabel *l : {WinInfo, l1, ValidMsg}) {
        l->setWordWrap(true);
        // Selectable so the advice, which may hold a command to run as root, can be copied.
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    l1->setMinimumWidth(480);
    RuleBtn = new QPushButton(this);
    Button1 = new QPushButton(this);
    // Enter closes the box, whichever button has the focus; the rule's
    // install (as root) takes its own click or Space.
    Button1->setDefault(true);
    RuleBtn->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(RuleBtn);
    buttons->addWidget(Button1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(WinInfo);
    layout->addWidget(l1);
    layout->addWidget(ValidMsg);
    layout->addStretch(1);
    layout->addLayout(buttons);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(RuleBtn, &QPushButton::clicked, this, &TWinInfoF::RuleBtnClick);
}

void TWinInfoF::Refresh()
{
    const bool zh = context_.Chinese;
    setWindowTitle(Q(GetInstallerText(InstallerMsgSystemInformation, zh)));
    RuleBtn->setText(Q(GetInstallerText(InstallerMsgInstallUdevRule, zh)));
    Button1->setText(Q(GetInstallerText(InstallerMsgOk, zh)));
    WinInfo->setText(Q(SystemInfoText(zh)));
    const TPodPortCheck check = CheckPodPort(context_.PodSystem);
    const std::vector<std::string> lines = DescribePodPort(check, context_.PodSystem, zh);
    QString ports, advice;
    for (size_t i = 0; i < lines.size(); ++i)
        (i + 1 < lines.size() ? ports : advice) += Q(lines[i]) + (i + 2 < lines.size() ? "\n" : "");
    l1->setText(ports);
    ValidMsg->setText(advice);
    // The install button is offered only while the check does not report the rule as installed.
    RuleBtn->setVisible(!check.RuleInstalled);
    Button1->setFocus();
    // The labels' texts vary in length with the check's findings, so the dialog is resized to fit
    // them.
    adjustSize();
}

void TWinInfoF::RuleBtnClick()
{
    const bool zh = context_.Chinese;
    std::string error;
    // The text this program holds goes in as root, not the file beside it.
    const int code = context_.Runner(RuleTextInstallCommand(context_.PodSystem), PodRuleText(), &error);
    // Refreshed before any message, so the dialog behind it shows the port's state after the
    // attempt, whatever the outcome.
    Refresh();
    // Success needs both exit code 0 and a fresh check that finds the rule; a zero exit alone is
    // not taken as proof.
    if (code == 0 && CheckPodPort(context_.PodSystem).RuleInstalled) {
        Prompt().Message(PromptKind::Information, windowTitle().toStdString(),
                         GetInstallerText(InstallerMsgUdevRuleInstalled, zh), BtnOk);
    } else {
        std::string text = GetInstallerText(InstallerMsgUdevRuleNotInstalled, zh);
        // For RunNotStarted and RunNotFinished the error holds the program's path, appended
        // directly after the localised reason.
        if (code == RunNotStarted || code == RunNotFinished)
            text += ": " + GetInstallerText(code == RunNotStarted ? InstallerMsgCannotStart : InstallerMsgDidNotFinish, zh) + error;
        else if (code == PkexecDismissed || code == PkexecNotAuthorised)
            // pkexec's own words (English) follow ours.
            text += ": " + GetInstallerText(code == PkexecDismissed ? InstallerMsgDismissed : InstallerMsgNotAuthorised, zh) +
                    (error.empty() ? "" : " (" + error + ")");
        else if (!error.empty())
            text += ": " + error;
        // The rule this program holds, never the file beside it (which
        // anything running as the user may have changed).
        text += GetInstallerText(InstallerMsgAsRootYouMayRun, zh) + RuleTextInstallByHand(context_.PodSystem);
        // Every failure ends with the command the administrator can run by hand.
        Prompt().Message(PromptKind::Error, windowTitle().toStdString(), text, BtnOk);
    }
}

// ---------------------------------------------------------------------------

TForm1::TForm1(TInstallerContext &context, QWidget *parent) : QWidget(parent), context_(context)
{
    setObjectName("TForm1");
    // A fixed-size window with a title, a system menu and a close button only.
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(407, 489);
    setWindowTitle(Q(GetInstallerText(InstallerMsgOrloInstall, context_.Chinese)));
    QFont font("Arial", 11, QFont::Bold);
    font.setStyleHint(QFont::SansSerif);
    // Fixed vertical positions, 43 or 44 pixels apart, one per possible button; each stays hidden
    // until a menu row gives it a caption.
    const int ys[MaxMenuButtons] = {16, 59, 103, 146, 190, 233, 277, 320};
    for (int i = 0; i < MaxMenuButtons; ++i) {
        CMD[i] = new QPushButton(this);
        CMD[i]->setObjectName(QString("CMD%1").arg(i + 1));
        CMD[i]->setGeometry(50, ys[i], 310, 30);
        CMD[i]->setFlat(true);
        CMD[i]->setFont(font);
        CMD[i]->setCursor(Qt::PointingHandCursor);
        CMD[i]->setStyleSheet("QPushButton { color: yellow; background: transparent; border: none; }"
                              "QPushButton:hover { background: rgba(255,255,255,40); }"
                              "QPushButton:pressed { background: rgba(255,255,255,80); }");
        CMD[i]->hide();
        // Button i runs menu row i+1, matching RunMenuCommand's numbering from 1.
        connect(CMD[i], &QPushButton::clicked, this, Guard([this, i] { RunMenuCommand(i + 1); }));
    }
    // FormCreate: one button per menu row, in the language of the system.
    for (size_t n = 0; n < context_.Menu.Rows.size() && n < static_cast<size_t>(MaxMenuButtons); ++n) {
        const TInstallMenuRow &row = context_.Menu.Rows[n];
        CMD[n]->setText(Q(context_.Chinese ? row.CaptionChinese : row.CaptionEnglish));
        CMD[n]->show();
    }
    // Both dialogs are created once, owned by this window, and reused on every click.
    DriverForm = new TDriverForm(context_, this);
    WinInfoF = new TWinInfoF(context_, this);
}

void TForm1::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor(0x10, 0x2a, 0x5c));
    g.setColorAt(1, QColor(0x04, 0x0c, 0x24));
    // A vertical gradient over the whole height, then the name centred in a 30-pixel band ending
    // 10 pixels above the bottom edge.
    p.fillRect(rect(), g);
    p.setPen(QColor(0x8c, 0xa8, 0xd8));
    QFont f("Arial", 9);
    f.setStyleHint(QFont::SansSerif);
    p.setFont(f);
    p.drawText(QRect(0, height() - 40, width(), 30), Qt::AlignCenter, "OrloSTC");
}

void TForm1::RunMenuCommand(int n)
{
    // n counts from 1; a number outside the rows is ignored, e.g. 6 with five rows.
    if (n < 1 || n > static_cast<int>(context_.Menu.Rows.size()))
        return;
    const TInstallMenuRow &row = context_.Menu.Rows[static_cast<size_t>(n - 1)];
    switch (row.Kind) {
    case KindUsbDriver:
        InstallUsbDriver();
        break;
    case KindKeilDriver:
        DriverForm->ShowKeilDriverForm();
        break;
    case KindProgram: {
        std::string error;
        // A program that does not start is named in the menu's language.
        const TLauncher launcher = [this](const std::string &program, const std::vector<std::string> &args,
                                          std::string *why) {
            const bool started = context_.Launcher(program, args, why);
            if (!started && why)
                *why = GetInstallerText(InstallerMsgCannotStart, context_.Chinese) + program;
            return started;
        };
        if (!StartMenuProgram(context_.Folders, row, launcher, &error, context_.Chinese))
            Prompt().Message(PromptKind::Error, windowTitle().toStdString(), error, BtnOk);
        break;
    }
    // Rows of any other kind do nothing.
    default:
        break;
    }
}

void TForm1::InstallUsbDriver()
{
    // The shipped rule file is only a condition for opening the dialog; the install itself uses
    // the rule text built into the program.
    const fs::path rule = context_.Folders.DriverFolder / PodRuleFileName;
    // With no driver folder the path is just the file name, and that is what the message names.
    if (context_.Folders.DriverFolder.empty() || !IsRegularFile(rule)) {
        Prompt().Message(PromptKind::Information, windowTitle().toStdString(),
                         GetInstallerText(InstallerMsgDriverFileNotFound, context_.Chinese) + rule.string(), BtnOk);
        return;
    }
    // Refreshed before each exec so the dialog shows the port as it is now, not as at the last
    // click.
    WinInfoF->Refresh();
    WinInfoF->exec();
}

// ---------------------------------------------------------------------------

TInstallerContext InstallerContextFor(const fs::path &programFolder, bool chinese)
{
    TInstallerContext context;
    // Folders come first because the menu is built from them.
    context.Folders = FindInstallFolders(programFolder);
    context.Menu = BuildInstallMenu(context.Folders, chinese);
    context.Chinese = chinese;
    // The file layers' reasons (a driver file that cannot be copied) in the
    // installer's language.
    SetProgramChinese(chinese);
    return context;
}

std::unique_ptr<IPrompt> MakeInstallerPrompt(QWidget *window) { return std::make_unique<TQtPrompt>(window); }

void TellInstallIniProblems(const TInstallerContext &context)
{
    // Refused rows go to stderr even when a line error is found, while the box then shows only
    // that error.
    for (const std::string &refused : context.Menu.Refused)
        std::cerr << "orlo-install: INSTALL.INI: " << refused << "\n";
    const std::string caption = GetInstallerText(InstallerMsgOrloInstall, context.Chinese);
    // ErrorLine 0 means INSTALL.INI had no line in error.
    if (context.Menu.ErrorLine != 0) {
        Prompt().Message(PromptKind::Error, caption, InstallIniErrorText(context.Menu.ErrorLine), BtnOk);
        return;
    }
    if (context.Menu.Refused.empty())
        return;
    std::string text = GetInstallerText(InstallerMsgInstallIniRowsRefused, context.Chinese);
    for (const std::string &refused : context.Menu.Refused)
        text += "\n" + refused;
    Prompt().Message(PromptKind::Warning, caption, text, BtnOk);
}

int RunInstaller(int argc, char **argv)
{
    // The application object must exist before any font, widget or translation is set up.
    QApplication app(argc, argv);
    QApplication::setApplicationName("orlo-install");
    QFont font("DejaVu Sans", 9);
    QApplication::setFont(font);

    TInstallerContext context =
        InstallerContextFor(fs::path(QCoreApplication::applicationDirPath().toStdString()), SystemLanguageIsChinese());
    // Qt's own translations follow the language chosen for the context.
    UseQtTranslations(context.Chinese);

    TForm1 form(context);
    // Declared after the form and before the scope that installs it, so it is destroyed after that
    // scope ends and before the window it is shown in front of.
    const std::unique_ptr<IPrompt> prompt = MakeInstallerPrompt(&form);
    ScopedPrompt scoped(*prompt);
    // Before the window shows: the box is centred on the screen.
    TellInstallIniProblems(context);
    CentreOnScreen(&form);
    form.show();
    return app.exec();
}

} // namespace orlo
