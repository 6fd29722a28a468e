// The project options dialog and the project window, offscreen.
#include "common/Messages.h"
#include "common/Prompt.h"
#include "podproto/MonitorRecords.h"
#include "link/pod/PodLink.h"
#include "serial/SerialPort.h"
#include "support/PodSimProcess.h"
#include "support/SuiteLinkTiming.h"
#include "tests/support/TestSupport.h"
#include "builder/forms/ProjectOptionsDialog.h"
#include "common/forms/SharedDialogs.h"
#include "link/forms/ComForm.h"
#include "toolchain/forms/ProjectWindow.h"
#include "support/EventWait.h"

#include <QAction>
#include <QCheckBox>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <chrono>

namespace fs = std::filesystem;
using namespace orlo;

namespace {

TEST(ProjectOptionsRules, ObjectPage)
{
    TProjectSettings s = DefaultProjectSettings();
    bool simulator = true;
    TProjectOptions o(s, simulator, false);
    o.Fill();
    // Fill texts: 255, 0FFH and FFH are 255; 0FF without the H is no number.
    for (const char *text : {"255", "0FFH", "FFH "}) {
        o.View.FillUnused = true;
        o.View.FillText = text;
        s.FillValue = 0;
        EXPECT_EQ(o.Apply(), 0) << text;
        EXPECT_EQ(s.FillValue, 255) << text;
    }
    o.View.FillText = "0FF";
    EXPECT_EQ(o.Apply(), 665);
    o.View.FillText = "31";
    EXPECT_EQ(o.Apply(), 0);
    EXPECT_EQ(TProjectOptions::FillValueText(true, 255, false), "0FFH");
    EXPECT_EQ(TProjectOptions::FillValueText(true, 31, false), "1FH");
    EXPECT_EQ(TProjectOptions::FillValueText(false, 31, false), GetMessageText(1374, false));

    // An end below the start with the default range off keeps the old range.
    s.StartAddress = 0x100;
    s.EndAddress = 0x200;
    o.View.DefaultAdr = false;
    o.View.StartText = "1000H";
    o.View.EndText = "0FFFH";
    EXPECT_EQ(o.Apply(), 665);
    EXPECT_EQ(s.StartAddress, 0x100);
    EXPECT_EQ(s.EndAddress, 0x200);
    o.View.EndText = "2000H";
    EXPECT_EQ(o.Apply(), 0);
    EXPECT_EQ(s.EndAddress, 0x2000);
}

TEST(ProjectOptionsRules, EmulatorPage)
{
    TProjectSettings s = DefaultProjectSettings();
    bool simulator = false;
    s.PodIndex = 7;
    s.ChipIndex = 60;
    s.CrystalIndex = 10;
    TProjectOptions o(s, simulator, false);
    o.LinkFailed = true;
    o.Fill();
    EXPECT_EQ(o.View.PodSel, 0);
    EXPECT_EQ(o.View.Pods.size(), 4u);
    EXPECT_EQ(o.View.Chips.size(), 18u);
    EXPECT_EQ(o.View.ChipSel, 0);
    EXPECT_EQ(s.ChipIndex, 0);
    // The pod for STC12 chips lists eight crystals; index 10 shows 12M.
    EXPECT_EQ(o.View.Crystals.size(), 8u);
    EXPECT_EQ(o.View.Crystals[size_t(o.View.CrystalSel)], "12M");
    EXPECT_EQ(o.View.Caption, GetMessageText(1661, false));
    EXPECT_EQ(o.View.ActivePage, 2);

    o.PodClicked(1);
    EXPECT_EQ(s.PodIndex, 1);
    EXPECT_EQ(o.View.Chips.size(), 15u);
    EXPECT_EQ(o.View.Crystals.size(), 12u);
    EXPECT_EQ(o.View.Crystals[2], "11.0592M");
    o.CrystalChanged("24M");
    EXPECT_EQ(s.CrystalIndex, 7);
    o.CrystalChanged("99M");
    EXPECT_EQ(s.CrystalIndex, 3);
    o.View.CrystalSel = 2;
    EXPECT_EQ(o.Apply(), 0);
    EXPECT_EQ(s.CrystalHz, 11059200);

    // With the simulator the caption is the dialog's own and both latches clear.
    bool sim = true;
    TProjectOptions o2(s, sim, false);
    o2.LinkFailed = o2.TargetLost = true;
    o2.Fill();
    EXPECT_EQ(o2.View.Caption, GetMessageText(132, false));
    EXPECT_FALSE(o2.LinkFailed);
    EXPECT_FALSE(o2.TargetLost);
}

TEST(ProjectOptionsDialog, PageSwitchAppliesAndValuesReachTheProjectFile)
{
    orlo::test::TempDir dir;
    RecordingMessageSink sink;
    TProject project(sink);
    project.ProjectDir = dir.path().string() + "/";
    project.ProjectFileName = "OPT.PRJ";
    bool simulator = true;
    TProjectOptions o(project.ProjectSettings, simulator, false);
    o.Fill();
    {
        TPrjOptF dialog(o, false);
        dialog.findChild<QLineEdit *>("Edit1")->setText("DB");    // assembler options
        dialog.findChild<QLineEdit *>("Edit2")->setText("DB OE"); // C options
        dialog.ProjectOption->setCurrentIndex(1);                // applies
        dialog.reject();
    }
    EXPECT_EQ(project.ProjectSettings.C51Options, "DB OE");

    bool linkFailed = false, targetLost = false;
    orlo::ScriptedPrompt prompt;
    orlo::ScopedPrompt scoped(prompt);
    QTimer::singleShot(0, [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<TPrjOptF *>(w)) {
                d->findChild<QLineEdit *>("Edit4")->setText("RS(256) MYLIB.LIB");
                d->Store();
                d->accept();
            }
    });
    EXPECT_TRUE(ExecuteProjectOptions(project.ProjectSettings, simulator, linkFailed, targetLost, false, {}));
    EXPECT_TRUE(linkFailed);
    project.ProjectModified = true;
    ASSERT_TRUE(project.SaveProjectFile(project.ProjectPath()));
    TProject reread(sink);
    ASSERT_TRUE(reread.LoadProjectFile(project.ProjectPath()));
    EXPECT_EQ(reread.ProjectSettings.LinkerOptions, "RS(256) MYLIB.LIB");
    EXPECT_EQ(reread.ProjectSettings.C51Options, "DB OE");
    EXPECT_TRUE(reread.ProjectSettings == project.ProjectSettings);
}

// The debug pin's boxes reach the record as clicked: Pause Enabled and
// Auto Enable Int (the monitor arms the pin's interrupt from the latter).
TEST(ProjectOptionsDialog, PauseAndAutoEnableIntAreKeptAsTicked)
{
    TProjectSettings s = DefaultProjectSettings();
    s.PodIndex = 2;
    s.ChipIndex = 42;
    s.PinSelect = 0xB2; // P3.2: INT0 at 0003H
    bool simulator = false;
    TProjectOptions o(s, simulator, false);
    o.Fill();
    TPrjOptF dialog(o, false);
    dialog.ProjectOption->setCurrentIndex(2);
    dialog.show();
    QCheckBox *useInt = nullptr, *enableInt = nullptr;
    for (QCheckBox *box : dialog.findChildren<QCheckBox *>()) {
        if (box->text() == "Pause Enabled")
            useInt = box;
        if (box->text().startsWith("Auto Enable Int"))
            enableInt = box;
    }
    ASSERT_NE(useInt, nullptr);
    ASSERT_NE(enableInt, nullptr);
    ASSERT_TRUE(useInt->isVisible());
    EXPECT_EQ(enableInt->text().toStdString(), "Auto Enable Int(0003H)");
    for (const bool on : {true, false, true}) {
        if (useInt->isChecked() != on)
            useInt->click();
        ASSERT_EQ(enableInt->isVisible(), on);
        if (on && !enableInt->isChecked())
            enableInt->click();
        EXPECT_EQ(s.UseInt, on ? 1 : 0);
        if (on) {
            EXPECT_EQ(s.EnableInt, 1);
        }
    }
    enableInt->click();
    EXPECT_EQ(s.EnableInt, 0);
    enableInt->click();
    dialog.Store();
    dialog.accept();
    EXPECT_EQ(o.Apply(), 0);
    EXPECT_EQ(s.UseInt, 1);
    EXPECT_EQ(s.EnableInt, 1);
}

// The oscillator box shows the frequency the time and baud displays use: a
// new project's 12 MHz, not the first entry; a frequency the HEAD-12 pod's
// list lacks after the list, kept through OK and its nearest entry for the
// monitor; a chosen entry becomes the frequency in use.
TEST(ProjectOptionsRules, TheOscillatorShownIsTheOneInUse)
{
    struct Case {
        int podIndex;
        int32_t hz;
        uint8_t index;
        std::string shown;
        size_t entries;
        uint8_t monitorIndex;
    } cases[] = {
        {0, 12000000, 0, "12M", 8, 3},        // HEAD-12, a new project's record
        {2, 12000000, 0, "12M", 12, 3},       // HEAD-8A/F
        {2, 11059200, 5, "11.0592M", 12, 2},  // in the list: its entry
        {0, 11059200, 3, "11.0592M", 9, 3},   // not in the HEAD-12 list: after it
        {0, 24000000, 0, "24M", 9, 6},        // nearest 25M
    };
    for (const Case &c : cases) {
        TProjectSettings s = DefaultProjectSettings();
        s.PodIndex = c.podIndex;
        s.CrystalHz = c.hz;
        s.CrystalIndex = c.index;
        bool simulator = false;
        TProjectOptions o(s, simulator, false);
        o.Fill();
        ASSERT_EQ(o.View.Crystals.size(), c.entries) << c.hz;
        EXPECT_EQ(o.View.Crystals[size_t(o.View.CrystalSel)], c.shown) << c.hz;
        EXPECT_EQ(s.CrystalIndex, c.monitorIndex) << c.hz;
        EXPECT_EQ(o.Apply(), 0);
        EXPECT_EQ(s.CrystalHz, c.hz);
    }
    // A chosen entry is in use at once; the list's own entries only.
    TProjectSettings s = DefaultProjectSettings();
    s.CrystalHz = 11059200;
    bool simulator = false;
    TProjectOptions o(s, simulator, false);
    o.Fill();
    o.CrystalChanged("6M");
    EXPECT_EQ(s.CrystalHz, 6000000);
    EXPECT_EQ(s.CrystalIndex, 2);
    EXPECT_EQ(o.View.Crystals.size(), 8u);
    EXPECT_EQ(o.Apply(), 0);
    EXPECT_EQ(s.CrystalHz, 6000000);
    EXPECT_EQ(TProjectSettings{}.CrystalIndex, 3);
    EXPECT_EQ(CrystalList(TPodFamily::Head12)[TProjectSettings{}.CrystalIndex], uint32_t(TProjectSettings{}.CrystalHz));
}

TEST(ProjectOptionsDialog, MonitorDownloadAgainstPodSim)
{
    orlo::test::TempDir dir;
    TSystemPorts ports(dir.path(), false);
    TPodLink link(ports, TLinkProfile::Ide(), orlo::test::SuiteLinkTiming());
    test::PodSimProcess pod(dir.path(), {"--chip", "0"});
    ASSERT_TRUE(pod.Ready());
    TProjectSettings s = DefaultProjectSettings();
    bool simulator = false;
    TProjectOptions o(s, simulator, false);
    o.Fill();
    fs::path monitor = dir / "HDMON.BIN";
    // The pod is blank: the check brings it up first, with the progress
    // window, which lets events through.
    TInitForm initForm;
    TInitFormProgress progress(initForm);
    link.InitForm = &progress;
    TPrjOptF dialog(o, false, [&] { return RunMonitorDownload(link, s, monitor); });
    orlo::ScriptedPrompt prompt;
    orlo::ScopedPrompt scoped(prompt);
    bool done = false, connected = false;
    QObject::connect(&dialog, &TPrjOptF::PodCheckDone, [&](bool c) {
        done = true;
        connected = c;
    });
    int ticks = 0;
    int closed = 0;
    QObject::connect(&dialog, &QDialog::finished, [&] { ++closed; });
    // The check owns the link and reads the settings: until it ends the
    // dialog neither closes nor takes input (a close would let the main
    // window reconnect the pod under the running check).
    bool stayedOpen = true, disabled = true;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!dialog.PodCheckRunning())
            return;
        ++ticks;
        dialog.reject();
        dialog.accept();
        dialog.close();
        stayedOpen = stayedOpen && dialog.isVisible();
        disabled = disabled && !dialog.ProjectOption->isEnabled();
    });
    timer.start(5);
    dialog.show();
    dialog.BtnCPUOpt->click();
    EXPECT_EQ(closed, 0);
    EXPECT_TRUE(stayedOpen);
    EXPECT_TRUE(disabled);
    ASSERT_TRUE(test::RunEventsUntil([&] { return bool(done); }));
    EXPECT_TRUE(connected);
    EXPECT_GT(ticks, 0);
    EXPECT_TRUE(fs::exists(monitor));
    ASSERT_EQ(prompt.records.size(), 1u);
    EXPECT_NE(prompt.records[0].text.find("2. COM Port: " + link.PortFriendlyName), std::string::npos)
        << prompt.records[0].text;
    EXPECT_NE(prompt.records[0].text.find("4. Open Code File " + monitor.string()), std::string::npos);
    EXPECT_TRUE(dialog.ProjectOption->isEnabled());
    dialog.reject();
    EXPECT_EQ(closed, 1);
}

TEST(ProjectOptionsDialog, MonitorDownloadStepsInBothLanguages)
{
    EXPECT_EQ(MonitorDownloadSteps("Orlo Virtual COM Port (COM3)", "/opt/orlo/HDMON.BIN", false),
              "\n\n1. RUN stc-isp-15xx Software\n2. COM Port: Orlo Virtual COM Port (COM3)\n"
              "3. Min Baud: 1200,  Max Baud: 115200\n4. Open Code File /opt/orlo/HDMON.BIN\n"
              "5. Option set same as Emulator\n6. Press \"Download/Program\" to Program\n"
              "7. After Program Close stc-isp-15xx Software\n8. Press \"OK\" back to Emulator Setting\n");
    const std::string zh = MonitorDownloadSteps("COM3", "HDMON.BIN", true);
    EXPECT_EQ(zh.rfind("\n\n1. 运行 stc-isp-15xx 编程软件\n2. 串口: COM3\n", 0), 0u) << zh;
    EXPECT_NE(zh.find("\n4. 打开程序文件 HDMON.BIN\n"), std::string::npos) << zh;
    const std::string last = "\n8. 按 \"确定\" 返回仿真器设置\n";
    ASSERT_GT(zh.size(), last.size());
    EXPECT_EQ(zh.substr(zh.size() - last.size()), last);
}

TEST(ProjectWindow, TreePopupAndCommands)
{
    orlo::test::TempDir dir;
    RecordingMessageSink sink;
    TProject project(sink);
    project.ProjectDir = dir.path().string() + "/";
    orlo::test::WriteFileText(dir / "MAIN.C", "");
    orlo::test::WriteFileText(dir / "DEFS.H", "");
    std::vector<std::string> opened;
    int options = 0;
    TProjectWindowHooks hooks;
    hooks.OpenSource = [&](const std::string &p, int, int, int) { opened.push_back(p); };
    hooks.ProjectOptions = [&] {
        ++options;
        return false;
    };
    TProjectF window(project, sink, hooks);
    window.resize(400, 300);
    window.show();
    orlo::ScriptedPrompt prompt;
    orlo::ScopedPrompt scoped(prompt);
    prompt.textAnswers.push_back((dir / "MAIN.C").string());
    window.PAddModule();
    prompt.textAnswers.push_back((dir / "DEFS.H").string());
    window.PAddInclude();
    auto *tree = window.ProjectTree;
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    EXPECT_EQ(tree->topLevelItem(0)->text(0).toStdString(),
              "CPU select: IAP12X5A08S2;  Default format: Mixed;  Object file ( BIN HEX )");
    ASSERT_EQ(tree->topLevelItem(1)->childCount(), 1);
    EXPECT_EQ(tree->topLevelItem(1)->child(0)->text(0).toStdString().substr(0, 6), "MAIN.C");
    EXPECT_EQ(tree->topLevelItem(2)->child(0)->text(0).toStdString(), "DEFS.H");

    // A popup over empty space disables View source and Remove.
    QMenu *menu = window.BuildPopupMenu(QPoint(5, 290));
    auto actions = menu->actions();
    EXPECT_FALSE(actions[0]->isEnabled());
    EXPECT_EQ(actions[0]->text().toStdString(), GetMessageText(600, false));
    int removeAt = 0;
    for (int i = 0; i < actions.size(); ++i)
        if (actions[i]->text().toStdString() == GetMessageText(603, false))
            removeAt = i;
    EXPECT_FALSE(actions[removeAt]->isEnabled());

    // Double clicks: a module opens its file, the root line the options, a
    // group nothing.
    window.ProjectTreeDblClick(tree->topLevelItem(1)->child(0));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], (dir / "MAIN.C").string());
    window.ProjectTreeDblClick(tree->topLevelItem(1));
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(options, 0);
    window.ProjectTreeDblClick(tree->topLevelItem(0));
    EXPECT_EQ(options, 1);

    // Remove through the popup on the include's line.
    QRect r = tree->visualItemRect(tree->topLevelItem(2)->child(0));
    menu = window.BuildPopupMenu(r.center());
    EXPECT_TRUE(menu->actions()[0]->isEnabled());
    window.PRemove();
    EXPECT_EQ(project.CountIncludeFiles(), 0);

    // Save as writes; a second plain save of the unmodified project does not.
    prompt.textAnswers.push_back((dir / "NEW.PRJ").string());
    window.PSaveProjectAs();
    ASSERT_TRUE(fs::exists(dir / "NEW.PRJ"));
    auto written = fs::last_write_time(dir / "NEW.PRJ");
    fs::last_write_time(dir / "NEW.PRJ", written - std::chrono::seconds(10));
    window.PSaveProject();
    EXPECT_EQ(fs::last_write_time(dir / "NEW.PRJ"), written - std::chrono::seconds(10));

    // With both Auto flags clear the root line ends after the format.
    project.ProjectSettings.AutoBin = project.ProjectSettings.AutoHex = 0;
    window.RefreshProjectTree();
    EXPECT_EQ(tree->topLevelItem(0)->text(0).toStdString(), "CPU select: IAP12X5A08S2;  Default format: Mixed;  ");
}

} // namespace
