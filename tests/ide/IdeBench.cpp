/*
 * Builds the real main window on a temporary folder, with a scripted prompt and a modal runner
 * that records and closes the start-up information box, then drives it through the event loop.
 * Start replaces any earlier window with a fresh one: it resets the common state, applies the
 * Options and AfterStartUp hooks, and waits for the window's first refresh. The wait helpers poll
 * the window's debug state and refresh count, so a caller takes RefreshCount before a command and
 * passes it in. OnPodSim surrounds a test body with a simulated pod process and destroys the
 * window before stopping it. The free helpers gather what the user was told, fill the find dialog,
 * and note and cancel a message box.
 */
#include "IdeBench.h"

#include "builder/forms/FindTF.h"
#include "support/EventWait.h"
#include "support/PodSimProcess.h"
#include "support/SuiteLinkTiming.h"
#include "support/WindowPicture.h"

#include "common/Helpers.h"
#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "common/forms/SharedDialogs.h"
#include "ide/forms/MdiTabs.h"
#include "mcs51/MemoryImages.h"
#include "toolchain/hex/IntelHex.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMdiArea>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <QThread>

#include <chrono>
#include <sstream>

namespace orlo::test {

TIdeBench::TIdeBench()
{
    scoped = std::make_unique<ScopedPrompt>(prompt);
    // Every modal dialog passes through here, but only TCopyright boxes are recorded and answered;
    // any other dialog still runs its own exec and blocks as usual.
    modal = std::make_unique<ScopedModalRunner>([this](QDialog &d) {
        auto *box = qobject_cast<TCopyright *>(&d);
        if (!box)
            return d.exec();
        AboutBoxes.push_back({box->windowTitle().toStdString(), box->Label1->text().toStdString(),
                              box->Label2->text().toStdString(), box->OKBtn->text().toStdString(),
                              box->Help->text().toStdString(), box->Help->isEnabled()});
        // The box is never run: OK is clicked, and its result is handed back in place of what exec
        // would have returned.
        box->OKBtn->click();
        return box->result();
    });
}

TIdeBench::~TIdeBench()
{
    // The window goes first, so any dialog or prompt raised while it is destroyed still meets the
    // runner and the scripted prompt.
    form.reset();
    modal.reset();
    scoped.reset();
}

std::string TIdeBench::DemoProject()
{
    std::string error;
    // On failure the path is empty and error says why; the EXPECT does not stop the test, so
    // callers may receive an empty path.
    const std::string p = WriteDemoProject((dir / "demo").string(), error);
    EXPECT_FALSE(p.empty()) << error;
    return p;
}

TIdeBench::TDemoStart TIdeBench::StartOnDemoSource(int line)
{
    TDemoStart d;
    d.project = DemoProject();
    d.dir = std::filesystem::path(d.project).parent_path();
    d.source = (d.dir / DemoSourceName).string();
    d.form = &Start(true, d.project);
    d.form->OpenSource(d.source, line, 1, -1);
    d.window = d.form->FindSource(d.source);
    return d;
}

TMANForm &TIdeBench::Start(bool simulator, const std::string &projectPath, bool layoutFile, bool keepBounds)
{
    // The old window is destroyed before common is reset and reinitialised, so each start begins
    // from fresh state.
    form.reset();
    common = TCommonState{};
    InitStartValues(common);
    TIdeOptions o;
    o.ProjectPath = projectPath;
    o.Simulator = simulator ? 1 : 0;
    o.NoLayoutFile = !layoutFile;
    o.Chinese = startLanguage;
    o.LinkTiming = orlo::test::SuiteLinkTiming();
    // The hook runs after the fields above are set, so it can override any of them.
    if (Options)
        Options(o);
    // Only information boxes shown from this start onward are kept.
    AboutBoxes.clear();
    form = std::make_unique<TMANForm>(common, TIdePaths::FromExeFolder((dir / "bin").string()), o);
    form->StartUp();
    // Read before SetLanguage below can switch the window to English.
    StartedInChinese = form->Chinese();
    if (AfterStartUp)
        AfterStartUp(*form);
    if (!keepLanguage)
        form->SetLanguage(false);
    // Small enough that Qt paints it without its thread pool, whose threads
    // ThreadSanitizer cannot follow into the uninstrumented Qt libraries.
    if (!keepBounds)
        form->resize(240, 240);
    form->show();
    // The first refresh is taken as the window being ready; a timeout is reported, but the form is
    // still returned.
    EXPECT_TRUE(WaitFor([&] { return form->RefreshCount() > 0; })) << "the main window never refreshed";
    return *form;
}

bool TIdeBench::Close()
{
    if (!form)
        return true;
    // The close query can refuse, and then the form is kept so the test can inspect it; no window
    // at all counts as closed.
    const bool closed = form->close();
    if (closed)
        form.reset();
    return closed;
}

std::string TIdeBench::MonitorFile()
{
    const auto monitor = RunProgram(ProgramPath("orlotool"),
                                    {"pod", "monitor", "--chip", std::to_string(DemoChipIndex), "file"});
    if (monitor.exitCode != 0) {
        ADD_FAILURE() << "orlotool pod monitor file: " << monitor.err;
        return {};
    }
    // For example, "file /t/mon.hex\r\n" becomes "/t/mon.hex"; output without the "file " prefix
    // is kept as printed, minus its line ends.
    std::string path = monitor.out.starts_with("file ") ? monitor.out.substr(5) : monitor.out;
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r'))
        path.pop_back();
    return path;
}

void TIdeBench::OnPodSim(const std::function<void()> &body, const std::vector<std::string> &extra)
{
    const std::string path = MonitorFile();
    ASSERT_FALSE(path.empty());
    // Set before the pod and the window start, so both use the bench's folder for their ports.
    setenv("ORLO_PORT_DIR", dir.path().c_str(), 1);
    std::vector<std::string> options{"--chip", std::to_string(DemoChipIndex), "--isp", path, "--preload", "current"};
    options.insert(options.end(), extra.begin(), extra.end());
    PodSimProcess pod(dir.path(), options);
    // A failed ASSERT returns from this function before body runs; the pod's stop output and
    // stderr go into the message.
    ASSERT_TRUE(pod.Ready()) << pod.Stop() << pod.Err();
    body();
    // The window is destroyed while the pod process is still running, and only then is the pod
    // stopped.
    form.reset();
    pod.Stop();
    // Any "host error" in the pod's stderr fails the test, even if body passed.
    EXPECT_EQ(pod.Err().find("host error"), std::string::npos) << pod.Err();
    unsetenv("ORLO_PORT_DIR");
}

void TIdeBench::OnPodSimDemo(const std::function<void(TMANForm &)> &body, const std::vector<std::string> &extra)
{
    OnPodSim(
        [&] {
            TMANForm &f = Start(false, DemoProject());
            // A failed ASSERT leaves only this lambda, so OnPodSim still stops the pod and checks
            // its errors.
            ASSERT_FALSE(f.Debug.Session().LinkDown()) << "the pod did not answer";
            body(f);
        },
        extra);
}

bool TIdeBench::WaitFor(const std::function<bool()> &cond, int ms) { return RunEventsUntil(cond, ms); }

bool TIdeBench::WaitForStop(int refreshesBefore)
{
    return WaitFor([&] {
        // The refresh count guards against a false early success: just after a command is issued,
        // the control and refresh state can still read idle from before it.
        return form->Debug.Control()->IsIdle() && form->Debug.State().RefreshState == RefreshIdle &&
               form->RefreshCount() > refreshesBefore;
    });
}

bool TIdeBench::WaitForTargetStop(int refreshesBefore)
{
    return WaitFor([&] {
        // On the pod the control goes idle while the chip still runs, so TargetRunning must also
        // be false.
        return form->Debug.Control()->IsIdle() && !form->Debug.State().TargetRunning &&
               form->Debug.State().RefreshState == RefreshIdle && form->RefreshCount() > refreshesBefore;
    });
}

bool TIdeBench::Make()
{
    // Taken before the click, so only a refresh caused by this Make can end the wait.
    const int before = form->RefreshCount();
    form->MakeBtnClick();
    return WaitForStop(before);
}

QMenu *TIdeBench::BarMenuOf(QAction *item) const
{
    QMenu *menu = nullptr;
    // Only the bar's top-level menus are searched; if several hold the item, the last one wins.
    for (QAction *a : form->menuBar()->actions())
        if (a->menu() && a->menu()->actions().contains(item))
            menu = a->menu();
    return menu;
}

bool TIdeBench::ChooseFromMenu(QAction *item, int ms, bool noModalLeft)
{
    TMANForm &f = *form;
    QMenu *menu = BarMenuOf(item);
    if (!menu)
        return false;
    // The menu opened from the bar, as a click on its title does. A window
    // manager still giving the keyboard to the main window can take the menu
    // down again as it comes up: as a user would, the title is clicked again
    // while no menu shows.
    auto open = [&f, menu] { f.menuBar()->setActiveAction(menu->menuAction()); };
    // A zero timer opens the menu from inside the event loop that WaitFor runs below, not from
    // here.
    QTimer::singleShot(0, &f, open);
    QElapsedTimer shown;
    shown.start();
    int opens = 1;
    bool clicked = false, done = false;
    QTimer clicker;
    // Every 30 ms, the menu is reopened if it has been hidden for over 2 s without a click;
    // otherwise the item is clicked once, as soon as the menu shows it.
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        if (!clicked && !menu->isVisible() && shown.elapsed() > 2000) {
            open();
            ++opens;
            shown.restart();
            return;
        }
        // An empty rectangle means the item is not laid out yet, so its centre would miss it.
        if (clicked || !menu->isVisible() || menu->actionGeometry(item).isEmpty())
            return;
        clicked = true;
        clicker.stop();
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        done = true;
    });
    clicker.start(30);
    // done is set only after mouseClick has returned, so the command the item runs has finished by
    // the time it is checked.
    const bool ok = WaitFor(
        [&] { return done && !menu->isVisible() && (!noModalLeft || !QApplication::activeModalWidget()); }, ms);
    if (!ok) {
        QWidget *modal = QApplication::activeModalWidget();
        ADD_FAILURE() << "menu " << menu->objectName().toStdString() << ", item " << item->objectName().toStdString()
                      << (item->isEnabled() ? "" : " (disabled)") << ": opened " << opens << " times, "
                      << (clicked ? "clicked" : "never clicked")
                      << ", " << (menu->isVisible() ? "still open" : "closed")
                      << (modal ? ", a modal window is open: " + std::string(modal->metaObject()->className())
                                : std::string());
    }
    return ok;
}

bool TIdeBench::ClickWindowTab(const std::string &caption)
{
    QTabBar *tabs = form->MdiTabs->HostTab();
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i).toStdString() == caption) {
            // The first tab whose caption matches exactly is clicked; no match returns false
            // without waiting.
            QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(i).center());
            return WaitFor([&] { return tabs->currentIndex() == i && form->MDIHost->activeSubWindow(); });
        }
    return false;
}

TSRCForm *TIdeBench::RunToDemoLine(int line)
{
    form->OpenSource(form->Project.ProjectDir + DemoSourceName, line, 1, -1);
    const int before = form->RefreshCount();
    form->RuntoCursor1Click();
    // Null when no stop arrives within WaitFor's default 60 s.
    return WaitForStop(before) ? form->ActiveSource() : nullptr;
}

std::string TIdeBench::Registers()
{
    auto &d = *form;
    // These are the 8051 SFR addresses: PSW 0xD0, ACC 0xE0, B 0xF0, SP 0x81, DPH 0x83 and DPL
    // 0x82, read from data space.
    const uint8_t psw = d.Debug.ReadData(0xD0);
    std::ostringstream o;
    o << "PC=" << HexWord(d.Debug.State().TargetPC) << " A=" << HexByte(d.Debug.ReadData(0xE0))
      << " B=" << HexByte(d.Debug.ReadData(0xF0)) << " PSW=" << HexByte(psw) << " SP=" << HexByte(d.Debug.ReadData(0x81))
      << " DPTR=" << HexByte(d.Debug.ReadData(0x83)) << HexByte(d.Debug.ReadData(0x82));
    for (int r = 0; r < 8; ++r)
        o << " R" << r << "=" << HexByte(d.Debug.ReadData(uint8_t((psw & 0x18) + r)));
    return o.str();
}

int TIdeBench::DemoLine(const std::string &text)
{
    std::istringstream in(DemoSource());
    std::string line;
    // Line numbers start at 1, the first line holding text is returned, and -1 means no line holds
    // it.
    for (int n = 1; std::getline(in, line); ++n)
        if (line.find(text) != std::string::npos)
            return n;
    return -1;
}

std::string Told(const TIdeBench &b)
{
    std::string s;
    for (const auto &r : b.prompt.records)
        s += r.what + ": " + r.text + "\n";
    if (b.form)
        for (const auto &g : b.form->Messages.Groups()) {
            s += g.Node.FileName + " " + g.Node.Text + "\n";
            for (const auto &i : g.Items)
                s += i.FileName + " " + i.Text + "\n";
        }
    return s;
}

void FindInFiles(TMANForm &f, const QString &text, const QString &mask)
{
    // The runner fills in the find dialog and accepts it without showing it; any other dialog
    // opened meanwhile is rejected.
    ScopedModalRunner runner([&](QDialog &d) {
        auto *form = qobject_cast<TFindF *>(&d);
        if (!form)
            return int(QDialog::Rejected);
        form->ComboBox1->setCurrentText(text);
        // The third radio item searches the project's folder.
        form->RadioItems[2]->setChecked(true);
        form->ComboBox2->setCurrentText(mask);
        return int(QDialog::Accepted);
    });
    f.ActionOf("FindTF1")->trigger();
}

void NoteAndCancel(QMessageBox &box, bool zh, const QString &picture, std::string &text, QStringList &buttons)
{
    text = box.text().toStdString();
    const QByteArray pictures = qgetenv("ORLO_SCREENSHOT_DIR");
    // A picture is saved only when ORLO_SCREENSHOT_DIR is set, named with a -zh or -en suffix.
    if (!pictures.isEmpty())
        SaveWindowPicture(box, QString::fromLocal8Bit(pictures) + "/" + picture + (zh ? "-zh" : "-en") + ".png");
    for (QAbstractButton *button : box.buttons())
        buttons << button->text();
    // Every button whose caption equals Cancel in the box's language is clicked; if none matches,
    // nothing is clicked.
    for (QAbstractButton *button : box.buttons())
        if (button->text() == QString::fromStdString(GetMessageText(MsgCancel, zh)))
            button->click();
}

} // namespace orlo::test
