// The installer's windows offscreen: the launcher menu in both languages,
// the program buttons, the Keil driver form on a temporary host folder and
// the pod port dialog with a stand-in for pkexec.
#include "installer/InstallerMessages.h"
#include "installer/forms/InstallerForms.h"

#include "common/Prompt.h"
#include "common/forms/QtPrompt.h"
#include "common/forms/QtTranslations.h"
#include "support/ChineseStyle.h"
#include "support/MessageBoxAnswer.h"
#include "support/PodSimProcess.h"
#include "support/TestSupport.h"
#include "support/WindowPicture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace fs = std::filesystem;

namespace orlo {
namespace {

const char *Ini = "ORLO, \"OrloSTC\", \"Orlo 集成开发环境\", \"Orlo IDE\"\n"
                  "ORLO, \"Tessio\", \"逻辑分析仪\", \"Logic Analyzer\"\n"
                  "KEIL_C51, \"libVSK_51.so\", \"Vasko 8051 驱动\", \"Vasko 8051 Driver\"\n";

struct Installer {
    test::TempDir program, host, sys;
    TInstallerContext context;
    std::vector<std::vector<std::string>> started, ran;
    explicit Installer(bool chinese)
    {
        fs::create_directories(program / "Drivers");
        test::WriteFileText(program / "Drivers" / PodRuleFileName, "# rule\n");
        for (const char *f : {"OrloSTC", "Tessio", "libVSK_51.so"})
            test::WriteFileText(program / f, "stand-in");
        context.Folders = FindInstallFolders(program.path());
        context.Menu = BuildInstallMenu(context.Folders, std::string(Ini));
        context.Chinese = chinese;
        context.Launcher = [this](const std::string &p, const std::vector<std::string> &a, std::string *) {
            std::vector<std::string> cmd{p};
            cmd.insert(cmd.end(), a.begin(), a.end());
            started.push_back(cmd);
            return true;
        };
        // pkexec stands in: the rule (its standard input) appears where it
        // is to be installed.
        context.Runner = [this](const std::vector<std::string> &cmd, const std::string &input, std::string *) {
            ran.push_back(cmd);
            EXPECT_EQ(cmd[4], "/dev/stdin");
            test::WriteFileText(cmd[5], input);
            return 0;
        };
        context.PodSystem.SysClassTty = sys / "tty";
        context.PodSystem.DevDir = sys / "dev";
        context.PodSystem.VirtualPortDir = sys / "ports";
        context.PodSystem.RuleFile = sys / "60-orlo-pod.rules";
        context.PodSystem.OtherRuleFiles.clear();
    }
};

// The text of the message box that click brings up, read from the box on
// the screen (the box's picture goes to ORLO_SCREENSHOT_DIR/picture.png
// when that is set); empty when none comes.
std::string ShownBox(const std::function<void()> &click, const QString &picture)
{
    std::string shown;
    test::TMessageBoxAnswer answer([&](QMessageBox &box) {
        shown = box.text().toStdString();
        const QByteArray dir = qgetenv("ORLO_SCREENSHOT_DIR");
        if (!dir.isEmpty())
            test::SaveWindowPicture(box, QString::fromLocal8Bit(dir) + "/" + picture + ".png");
        box.accept();
    });
    click();
    return shown;
}

std::vector<QString> VisibleButtons(TForm1 &form)
{
    std::vector<QString> out;
    for (QPushButton *b : form.CMD)
        if (b->isVisible())
            out.push_back(b->text());
    return out;
}

TEST(InstallerForms, LauncherMenuInBothLanguages)
{
    Installer en(false);
    TForm1 formEn(en.context);
    formEn.show();
    EXPECT_EQ(formEn.size(), QSize(407, 489));
    EXPECT_EQ(VisibleButtons(formEn), (std::vector<QString>{"Install USB Driver", "Install KEIL Driver",
                                                            "Orlo IDE", "Logic Analyzer"}));
    EXPECT_EQ(formEn.CMD[1]->geometry(), QRect(50, 59, 310, 30));

    Installer zh(true);
    TForm1 formZh(zh.context);
    formZh.show();
    EXPECT_EQ(VisibleButtons(formZh), (std::vector<QString>{"安装 USB 驱动", "安装 KEIL 驱动",
                                                            "Orlo 集成开发环境", "逻辑分析仪"}));

    // A program button starts its file from the program folder, no arguments.
    QTest::mouseClick(formEn.CMD[3], Qt::LeftButton);
    ASSERT_EQ(en.started.size(), 1u);
    EXPECT_EQ(en.started[0], std::vector<std::string>{fs::weakly_canonical(en.program / "Tessio").string()});
}

TEST(InstallerForms, TheBuildTreeAndAnInstalledSuiteOfferTheKeilButton)
{
    // The folder the built installer runs from, as the build left it, and
    // the same installed with cmake --install.
    const fs::path bin = test::ProgramPath("orlo-install").parent_path();
    test::TempDir prefix;
    const test::ProcessResult install =
        test::RunProgram(ORLO_CMAKE_COMMAND, {"--install", bin.parent_path().string(), "--prefix",
                                              prefix.path().string(), "--component", "installer"});
    ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
    for (const fs::path &folder : {bin, prefix / "bin"}) {
        SCOPED_TRACE(folder.string());
        for (bool chinese : {false, true}) {
            TInstallerContext context = InstallerContextFor(folder, chinese);
            ASSERT_EQ(context.Menu.ErrorLine, 0);
            std::vector<std::string> drivers;
            for (const TInstallMenuRow &row : context.Menu.KeilDrivers)
                drivers.push_back(row.FileName);
            EXPECT_EQ(drivers, (std::vector<std::string>{"libVSK_51.so", "libVSK_ARM.so"}));
            TForm1 form(context);
            form.show();
            const std::vector<QString> buttons = VisibleButtons(form);
            const QString keil = chinese ? "安装 KEIL 驱动" : "Install KEIL Driver";
            EXPECT_NE(std::find(buttons.begin(), buttons.end(), keil), buttons.end());
            // The udev rule lies in Drivers beside bin, so the port button is there too.
            const QString usb = chinese ? "安装 USB 驱动" : "Install USB Driver";
            EXPECT_NE(std::find(buttons.begin(), buttons.end(), usb), buttons.end());
        }
    }
}

TEST(InstallerForms, MoreThanEightRowsShowEightButtons)
{
    Installer in(false);
    std::string ini;
    for (int i = 1; i <= 10; ++i)
        ini += "ORLO, \"OrloSTC\", \"x\", \"P" + std::to_string(i) + "\"\n";
    in.context.Menu = BuildInstallMenu(in.context.Folders, ini);
    TForm1 form(in.context);
    form.show();
    EXPECT_EQ(VisibleButtons(form).size(), 8u);
    EXPECT_EQ(VisibleButtons(form).back(), "P7");
}

TEST(InstallerForms, KeilDriverFormInstallsIntoTheHostFolder)
{
    Installer in(false);
    const fs::path keil = in.host / "Keil";
    fs::create_directories(keil / "C51" / "BIN");
    test::WriteFileText(keil / "C51" / "BIN" / "C51.EXE", "");
    test::WriteFileText(keil / "TOOLS.INI", "[C51]\nTDRV1=BIN\\MON51.DLL (\"Monitor\")\n");
    setenv("ORLO_KEIL_ROOTS", in.host.path().c_str(), 1);

    TForm1 form(in.context);
    form.show();
    QTest::mouseClick(form.CMD[1], Qt::LeftButton);
    unsetenv("ORLO_KEIL_ROOTS");
    ASSERT_TRUE(form.DriverForm->isVisible());
    EXPECT_EQ(form.DriverForm->windowTitle(), "Install Keil Driver");
    EXPECT_EQ(form.DriverForm->PathKeil->text().toStdString(), keil.string());

    // Browse: the chosen folder goes into the edit.
    ScriptedPrompt prompt;
    ScopedPrompt scoped(prompt);
    prompt.textAnswers.push_back(keil.string());
    QTest::mouseClick(form.DriverForm->DirBtnKeil, Qt::LeftButton);
    ASSERT_EQ(prompt.records.size(), 1u);
    EXPECT_EQ(prompt.records[0].caption, "Keil Destination");

    QTest::mouseClick(form.DriverForm->Install, Qt::LeftButton);
    const QString log = form.DriverForm->Memo1->toPlainText();
    EXPECT_TRUE(log.startsWith("C51: libVSK_51.so(\"Vasko 8051 Driver\")  KEIL Driver installed")) << log.toStdString();
    // The log's long line wraps: nothing of it lies beyond the box's right
    // edge.
    QApplication::processEvents();
    EXPECT_EQ(form.DriverForm->Memo1->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(test::ReadFileText(keil / "TOOLS.INI"),
              "[C51]\nTDRV1=BIN\\MON51.DLL (\"Monitor\")\nTDRV2=" + keil.string() +
                  "/C51/BIN/libVSK_51.so(\"Vasko 8051 Driver\")\n");
    EXPECT_EQ(test::ReadFileText(keil / "C51" / "BIN" / "libVSK_51.so"), "stand-in");

    // Without a host: the edit holds message 165, and Install says so.
    setenv("ORLO_KEIL_ROOTS", in.program.path().c_str(), 1);
    form.DriverForm->ShowKeilDriverForm();
    unsetenv("ORLO_KEIL_ROOTS");
    EXPECT_EQ(form.DriverForm->PathKeil->text(), "Install Keil software first");
    QTest::mouseClick(form.DriverForm->Install, Qt::LeftButton);
    EXPECT_EQ(form.DriverForm->Memo1->toPlainText(), "Keil software not found, Install Keil software first");
}

TEST(InstallerForms, PodPortDialogInstallsTheRuleThroughPkexec)
{
    Installer in(false);
    TForm1 form(in.context);
    form.WinInfoF->Refresh();
    EXPECT_EQ(form.WinInfoF->windowTitle(), "System Information");
    EXPECT_EQ(form.WinInfoF->Button1->text(), "OK");
    EXPECT_TRUE(form.WinInfoF->l1->text().contains("not found: connect the pod")) << form.WinInfoF->l1->text().toStdString();
    EXPECT_FALSE(form.WinInfoF->RuleBtn->isHidden());

    ScriptedPrompt prompt;
    ScopedPrompt scoped(prompt);
    QTest::mouseClick(form.WinInfoF->RuleBtn, Qt::LeftButton);
    ASSERT_EQ(in.ran.size(), 1u);
    // pkexec by its place in the system's folders, never a name for PATH.
    EXPECT_EQ(in.ran[0][0], SystemPkexec().string());
    EXPECT_TRUE(fs::path(in.ran[0][0]).is_absolute()) << in.ran[0][0];
    EXPECT_EQ(in.ran[0][4], "/dev/stdin");
    ASSERT_EQ(prompt.records.size(), 1u);
    EXPECT_EQ(prompt.records[0].kind, PromptKind::Information);
    EXPECT_TRUE(form.WinInfoF->RuleBtn->isHidden());
    EXPECT_TRUE(form.WinInfoF->ValidMsg->text().contains("udev rule is installed"));

    // A refused authentication is reported with the command to run by hand.
    Installer refused(true);
    refused.context.Runner = [](const std::vector<std::string> &, const std::string &, std::string *error) {
        *error = "Not authorized";
        return 127;
    };
    TForm1 formZh(refused.context);
    formZh.WinInfoF->Refresh();
    // In Chinese every caption of the box is Chinese, its button included.
    EXPECT_EQ(formZh.WinInfoF->windowTitle(), QString::fromUtf8("系统信息"));
    EXPECT_EQ(formZh.WinInfoF->Button1->text(), QString::fromUtf8("确定"));
    EXPECT_EQ(formZh.WinInfoF->RuleBtn->text(), QString::fromUtf8("安装 udev 规则..."));
    QTest::mouseClick(formZh.WinInfoF->RuleBtn, Qt::LeftButton);
    ASSERT_EQ(prompt.records.size(), 2u);
    EXPECT_EQ(prompt.records[1].kind, PromptKind::Error);
    EXPECT_NE(prompt.records[1].text.find("Not authorized"), std::string::npos);
    // The advice installs the text this program holds (shown whole in the
    // box), never the rule file beside it that the user's programs may change.
    const std::string advice = prompt.records[1].text;
    EXPECT_NE(advice.find("/usr/bin/install -m 0644 /dev/stdin " + refused.context.PodSystem.RuleFile.string() +
                          " <<'ORLO_POD_RULE_END'\n" + PodRuleText()),
              std::string::npos)
        << advice;
    EXPECT_EQ(advice.substr(advice.size() - 18), "\nORLO_POD_RULE_END") << advice;
    EXPECT_EQ(advice.find((refused.context.Folders.DriverFolder / PodRuleFileName).string()), std::string::npos)
        << advice;
    EXPECT_EQ(advice.find("# rule"), std::string::npos) << advice;
    EXPECT_EQ(prompt.records[1].text.rfind("udev 规则未安装: 未能获得 root 授权, 或 pkexec 出错 (Not authorized)\n"
                                           "也可以用 root 身份运行: ",
                                           0),
              0u)
        << prompt.records[1].text;

    // Without the shipped rule the USB button says which file is missing.
    fs::remove(in.context.Folders.DriverFolder / PodRuleFileName);
    form.InstallUsbDriver();
    ASSERT_EQ(prompt.records.size(), 3u);
    EXPECT_EQ(prompt.records[2].text.rfind("Driver File not found: ", 0), 0u);
}

// Enter in the box without a pod closes it (its OK, the default button),
// wherever the focus is; it never starts the rule's install as root.
TEST(InstallerForms, EnterInThePodPortBoxClosesItAndInstallsNothing)
{
    Installer in(false);
    TForm1 form(in.context);
    ScriptedPrompt prompt;
    ScopedPrompt scoped(prompt);
    for (const bool focusOnRule : {false, true}) {
        SCOPED_TRACE(focusOnRule ? "the focus on the rule's button" : "the focus where the box puts it");
        bool sent = false, ruleShown = false;
        QTimer poll;
        QElapsedTimer waited;
        waited.start();
        QObject::connect(&poll, &QTimer::timeout, [&] {
            TWinInfoF *box = form.WinInfoF;
            // A box that never took the key is closed after the deadline
            // (the test fails on it), so that the test ends.
            if (waited.elapsed() > 60000 && box->isVisible())
                box->reject();
            if (sent || !box->isVisible())
                return;
            box->activateWindow();
            if (focusOnRule)
                box->RuleBtn->setFocus();
            QWidget *focus = box->focusWidget();
            if (!focus || (focusOnRule && focus != box->RuleBtn))
                return;
            ruleShown = box->RuleBtn->isVisible();
            sent = true;
            QTest::keyClick(focus, Qt::Key_Return);
        });
        poll.start(20);
        form.InstallUsbDriver(); // returns once the box has closed
        poll.stop();
        EXPECT_TRUE(sent);
        EXPECT_TRUE(ruleShown) << "the box offered no rule to install";
        EXPECT_EQ(form.WinInfoF->result(), QDialog::Accepted);
        EXPECT_TRUE(in.ran.empty()) << "Enter ran " << (in.ran.empty() ? "" : in.ran[0][0]);
        EXPECT_TRUE(prompt.records.empty());
    }
}

// The rule installed as root is the text the installer holds: a rule file
// beside it that changes after the USB button checked it (anything that
// runs as the user may write there) does not reach the system. The real
// runner gives that text to the program on its standard input.
TEST(InstallerForms, TheRuleInstalledIsTheInstallersOwnText)
{
    Installer in(false);
    TForm1 form(in.context);
    ScriptedPrompt prompt;
    ScopedPrompt scoped(prompt);
    form.WinInfoF->Refresh();
    test::WriteFileText(in.context.Folders.DriverFolder / PodRuleFileName, "RUN+=\"/bin/sh -c evil\"\n");
    QTest::mouseClick(form.WinInfoF->RuleBtn, Qt::LeftButton);
    ASSERT_EQ(in.ran.size(), 1u);
    EXPECT_EQ(test::ReadFileText(in.context.PodSystem.RuleFile),
              test::ReadFileText(test::SourceDir() / "data/udev/60-orlo-pod.rules"));
    EXPECT_EQ(test::ReadFileText(in.context.PodSystem.RuleFile).find("evil"), std::string::npos);

    std::string said;
    EXPECT_EQ(RunAndWait({"/bin/sh", "-c", "cat > \"$0\"", (in.sys / "copied").string()}, PodRuleText(), &said), 0)
        << said;
    EXPECT_EQ(test::ReadFileText(in.sys / "copied"), PodRuleText());
}

// pkexec that does not start, or does not finish, is said in the
// interface's language, as the real runner reports it.
TEST(InstallerForms, APkexecThatDoesNotRunIsToldInTheInterfacesLanguage)
{
    std::string error;
    EXPECT_EQ(RunAndWait({"/nonexistent/pkexec", "x"}, "", &error), RunNotStarted);
    EXPECT_EQ(error, "/nonexistent/pkexec");

    struct Case {
        int code;
        bool zh;
        const char *starts;
    } cases[] = {
        {RunNotStarted, true, "udev 规则未安装: 无法启动 /usr/bin/pkexec\n也可以用 root 身份运行: "},
        {RunNotFinished, true, "udev 规则未安装: 未运行完毕: /usr/bin/pkexec\n也可以用 root 身份运行: "},
        {RunNotStarted, false, "The udev rule was not installed: cannot start /usr/bin/pkexec\nAs root, you may run: "},
        {RunNotFinished, false, "The udev rule was not installed: did not finish: /usr/bin/pkexec\nAs root, you may run: "},
        // pkexec's exit codes: the password dialog closed; no authorisation.
        {126, true, "udev 规则未安装: 身份验证已取消 (/usr/bin/pkexec)\n也可以用 root 身份运行: "},
        {127, true, "udev 规则未安装: 未能获得 root 授权, 或 pkexec 出错 (/usr/bin/pkexec)\n"},
        {126, false, "The udev rule was not installed: the authentication was cancelled (/usr/bin/pkexec)\nAs root"},
        {127, false, "The udev rule was not installed: root authorisation was not obtained, or pkexec failed"},
    };
    for (const Case &c : cases) {
        Installer in(c.zh);
        in.context.PodSystem.Pkexec = "/usr/bin/pkexec";
        in.context.Runner = [&c](const std::vector<std::string> &command, const std::string &, std::string *why) {
            *why = command[0];
            return c.code;
        };
        ASSERT_TRUE(UseQtTranslations(c.zh));
        TForm1 form(in.context);
        TQtPrompt prompt(&form);
        ScopedPrompt scoped(prompt);
        form.WinInfoF->Refresh();
        const std::string shown =
            ShownBox([&] { QTest::mouseClick(form.WinInfoF->RuleBtn, Qt::LeftButton); },
                     QString("installer-udev-%1-%2").arg(c.code).arg(c.zh ? "zh" : "en"));
        EXPECT_EQ(shown.rfind(c.starts, 0), 0u) << shown;
        if (c.zh) {
            EXPECT_EQ(test::StyleFaultOf(shown), "") << shown;
        }
    }
    ASSERT_TRUE(UseQtTranslations(false));
}

// A menu button whose program is refused when it is pressed (its file was
// replaced by a link out of the program folder) or does not start says why
// in the menu's language, in the box the user sees.
TEST(InstallerForms, AMenuProgramThatDoesNotStartSaysWhyInTheMenusLanguage)
{
    struct Case {
        bool zh;
        bool linkedOut; // else the launcher fails
        const char *text;
    } cases[] = {
        {true, true, "Tessio: 该文件在程序文件夹之外"},
        {false, true, "Tessio: the file lies outside the program folder"},
        {true, false, "无法启动 "},
        {false, false, "cannot start "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Installer in(c.zh);
        if (c.linkedOut) {
            fs::remove(in.program / "Tessio");
            fs::create_symlink("/bin/sh", in.program / "Tessio");
        } else {
            in.context.Launcher = [](const std::string &, const std::vector<std::string> &, std::string *why) {
                *why = "QProcess: cannot start";
                return false;
            };
        }
        ASSERT_TRUE(UseQtTranslations(c.zh));
        TForm1 form(in.context);
        TQtPrompt prompt(&form);
        ScopedPrompt scoped(prompt);
        form.show();
        const std::string shown =
            ShownBox([&] { QTest::mouseClick(form.CMD[3], Qt::LeftButton); },
                     QString("installer-refused-") + (c.linkedOut ? "link-" : "start-") + (c.zh ? "zh" : "en"));
        EXPECT_TRUE(in.started.empty());
        EXPECT_EQ(shown.rfind(c.text, 0), 0u) << shown;
        if (!c.linkedOut) {
            EXPECT_EQ(shown, c.text + fs::weakly_canonical(in.program / "Tessio").string());
        }
        if (c.zh) {
            EXPECT_EQ(test::StyleFaultOf(shown), "") << shown;
        }
    }
    ASSERT_TRUE(UseQtTranslations(false));
}

// The USB button finds a simulated pod where the IDE, Tessio and orlotool
// find it: in the folder ORLO_PORT_DIR names, under either pod name.
TEST(InstallerForms, PodPortDialogFindsTheSimulatedPodInOrloPortDir)
{
    test::TempDir ports;
    setenv("ORLO_PORT_DIR", ports.path().c_str(), 1);
    const TPodPortSystem real;
    unsetenv("ORLO_PORT_DIR");
    EXPECT_EQ(real.VirtualPortDir, ports.path());

    Installer in(false);
    in.context.PodSystem.VirtualPortDir = real.VirtualPortDir;
    in.context.PodSystem.CanOpen = real.CanOpen;
    TForm1 form(in.context);
    form.show();
    auto dialogText = [&] {
        QString text;
        QTimer::singleShot(0, form.WinInfoF, [&] {
            text = form.WinInfoF->l1->text();
            form.WinInfoF->accept();
        });
        QTest::mouseClick(form.CMD[0], Qt::LeftButton);
        return text.toStdString();
    };
    EXPECT_NE(dialogText().find("not found: connect the pod"), std::string::npos);

    for (const char *kind : {"ide", "driver"}) {
        SCOPED_TRACE(kind);
        test::PodSimProcess pod(ports.path(), {"--name-class", kind});
        ASSERT_TRUE(pod.Ready()) << pod.Stop() << pod.Err();
        const std::string text = dialogText();
        EXPECT_NE(text.find(pod.Device()), std::string::npos) << text;
        EXPECT_NE(text.find("You may open it"), std::string::npos) << text;
        EXPECT_EQ(text.find("not found"), std::string::npos) << text;
    }
}

} // namespace
} // namespace orlo
