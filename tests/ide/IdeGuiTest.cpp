// The main window offscreen: the refresh of a stop (one before the next
// input, two collapse), the window tags, the message window, the language
// switch, the layout and desktop files across a fresh main window, the
// recent lists, the navigation buttons and the close query.
#include "IdeBench.h"
#include "common/Platform.h"
#include "ide/forms/MessageForm.h"
#include "editor/forms/SourceWindow.h"
#include "editor/forms/DasmWindow.h"
#include "ide/forms/MainSource.h"
#include "views/forms/TracerForm.h"
#include "ide/forms/IdeViews.h"
#include "debuginfo/forms/WatchWindow.h"
#include "support/IdeDebugAccess.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDockWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <thread>

namespace orlo {
namespace {

using test::TIdeBench;

// Records the refresh count when a key reaches the widget.
class KeySpy : public QObject {
public:
    // Holds the main window by reference, so the spy has to be taken off the widget before that
    // window goes; the test removes it once the key has been checked.
    explicit KeySpy(TMANForm &f) : f_(f) {}
    // Stays -1 until a key press arrives; after that it holds the refresh count seen at the last
    // press, so a value of -1 in a check means no press reached the widget.
    int atKey = -1;
    // Only KeyPress is recorded, so the release that QTest::keyClick also sends does not overwrite
    // the value. Returning false lets every event go on to the widget as usual.
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::KeyPress)
            atKey = f_.RefreshCount();
        return false;
    }

private:
    TMANForm &f_;
};

// The step ends on the worker with no event handled, so the count must not move yet. The refresh
// has to happen before the key press is delivered (the spy sees before + 1), and the worker's own
// posted wake-up must then find nothing left, keeping the count at before + 1.
TEST(IdeRefresh, AStopIsShownOnceBeforeTheNextInputAndTwoStopsCollapse)
{
    TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    ASSERT_TRUE(b.Make());

    // A step, with no event handled until the worker has published.
    int before = f.RefreshCount();
    f.Debug.Control()->TraceBtnClick();
    // WaitForIdle blocks without running the event loop, so the stop the worker publishes cannot
    // be applied during this wait.
    ASSERT_TRUE(f.Debug.Control()->WaitForIdle(std::chrono::seconds(30)));
    EXPECT_EQ(f.RefreshCount(), before);
    KeySpy spy(f);
    // The filter goes on the active source's editor when there is one, and otherwise on the main
    // window, so it sits on whatever widget gets the key.
    QWidget *editor = f.ActiveSource() ? f.ActiveSource()->Memo1() : nullptr;
    QWidget *target = editor ? static_cast<QWidget *>(editor) : &f;
    target->installEventFilter(&spy);
    // A modifier key, so the editor's text is left as it was while the input still passes through
    // the event queue.
    QTest::keyClick(target, Qt::Key_Shift);
    EXPECT_EQ(spy.atKey, before + 1); // refreshed before the key arrived
    QCoreApplication::processEvents();
    EXPECT_EQ(f.RefreshCount(), before + 1); // the worker's wake-up found nothing left
    target->removeEventFilter(&spy);

    // Two stops published between two events (from another thread, as the
    // worker does) collapse into one refresh.
    before = f.RefreshCount();
    // Both stops and both wakes are published before the thread is joined, so the two wakes are
    // already queued when the event loop runs.
    std::thread worker([&] {
        for (int i = 0; i < 2; ++i) {
            SessionOf(f.Debug).State().RefreshState = RefreshStopped;
            f.PostWake();
        }
    });
    worker.join();
    // Several passes drain both posted wakes. The first applies RefreshStopped and leaves
    // RefreshIdle, so the second finds nothing and the count rises by exactly one.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(f.RefreshCount(), before + 1);
    EXPECT_EQ(f.Debug.State().RefreshState, RefreshIdle);

    // The hook's body may be called directly; a pending state is applied
    // once, none does nothing.
    SessionOf(f.Debug).State().RefreshState = RefreshStatus;
    before = f.RefreshCount();
    // The first call applies the pending RefreshStatus and clears it; the second sees no pending
    // state and must not refresh again.
    f.applyPendingRefresh();
    f.applyPendingRefresh();
    EXPECT_EQ(f.RefreshCount(), before + 1);
    // The counter is expected to stay at zero through all of the above, including the stops set
    // from the extra thread, because only the hook on the GUI thread touches widgets.
    EXPECT_EQ(TMANForm::OffThreadWidgetCalls(), 0);

    // The trace list asks for the simulator's ring (tracer kind): the hook
    // copies it once the request has ended.
    f.Common().DesktopSettings.LAKind = TLAKind::Tracer;
    // The flag is raised and a wake is posted. The wait ends when the hook has cleared the flag
    // after copying the ring.
    SessionOf(f.Debug).State().TraceSnapshotDue = 1;
    f.PostWake();
    EXPECT_TRUE(b.WaitFor([&] { return f.Debug.State().TraceSnapshotDue == 0; }, 10000));
    // The last request (a collapsed stop later) was one step: one frame, the
    // instruction it executed.
    ASSERT_EQ(f.Trace.TraceFrameCount, 1);
    // With a single frame, the front entry is the address of the one instruction executed, which
    // the session keeps as PrevPC.
    EXPECT_EQ(f.Trace.TracePC.front(), f.Debug.State().PrevPC.load());
}

// Answers every box after checking, from another thread, that neither lock
// is held meanwhile.
class LockCheckingPrompt : public ScriptedPrompt {
public:
    // Keeps the main window by reference so that each box can probe that window's two locks.
    explicit LockCheckingPrompt(TMANForm &f) : f_(f) {}
    // Counts, across all boxes, every probe that found one of the locks taken; zero means no box
    // was shown while either lock was held.
    int heldDuringBox = 0;
    PromptButton Message(PromptKind kind, const std::string &caption, const std::string &text,
                         unsigned buttons) override
    {
        // The probe runs on a separate thread, so a lock held by the GUI thread that is showing
        // the box makes try_lock fail there, whatever the lock would do for its own holder.
        std::thread t([&] {
            if (!f_.RunLock.try_lock())
                ++heldDuringBox;
            else
                f_.RunLock.unlock();
            // Each lock that is taken is released at once, so the probe itself leaves nothing held
            // for the code that continues after the box.
            if (!f_.Debug.LinkLock().try_lock())
                ++heldDuringBox;
            else
                f_.Debug.LinkLock().unlock();
        });
        // Joined before the scripted answer is returned, so heldDuringBox is final by the time the
        // box closes.
        t.join();
        return ScriptedPrompt::Message(kind, caption, text, buttons);
    }

private:
    TMANForm &f_;
};

TEST(IdeRefresh, BoxesOfTheHookShowWithBothLocksReleased)
{
    TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    // The build's refresh count is kept so that the wait below ends at the first stop after the
    // make.
    const int made = f.RefreshCount();
    f.MakeBtnClick();
    ASSERT_TRUE(b.WaitForStop(made));
    // The lock-checking prompt is installed only after the build has stopped, so only boxes from
    // the hook's later work are recorded by it.
    LockCheckingPrompt prompt(f);
    ScopedPrompt scoped(prompt);
    // A pause that could not stop the target: message 1914, then the reset.
    SessionOf(f.Debug).State().PauseFailed = 1;
    f.PostWake();
    EXPECT_TRUE(b.WaitFor([&] { return !prompt.records.empty(); }, 10000));
    ASSERT_EQ(prompt.records.size(), 1u);
    EXPECT_EQ(prompt.records[0].text, GetMessageText(1914, false));
    // A file the refresh cannot open (the execution point in a file that is
    // gone) is reported after the refresh, not inside it.
    ASSERT_TRUE(b.WaitForStop(0));
    // With every window closed, the refresh has to open the source of the execution point itself,
    // which is what fails here.
    f.MDIHost->closeAllSubWindows();
    // The second entry of the assembler's file list is pointed at a path that was never written;
    // at() throws if the list has fewer than two entries.
    f.Assembler.AsmSourceFiles.at(1).FileName = (b.dir / "gone.asm").string();
    SessionOf(f.Debug).State().RefreshState = RefreshStopped;
    f.PostWake();
    EXPECT_TRUE(b.WaitFor([&] { return prompt.records.size() >= 2; }, 10000));
    ASSERT_EQ(prompt.records.size(), 2u);
    EXPECT_NE(prompt.records[1].text.find("gone.asm"), std::string::npos) << prompt.records[1].text;
    // Both boxes, the pause failure and the missing file, were shown with neither lock held.
    EXPECT_EQ(prompt.heldDuringBox, 0);
}

TEST(IdeWindowTags, OpenSubFormAndViewIfVisible)
{
    TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    // A tag with no window behind it gives a single box and opens nothing.
    f.OpenSubForm(14);
    ASSERT_EQ(b.prompt.records.size(), 1u);
    EXPECT_EQ(b.prompt.records[0].text, " Undefined Windows ");

    // ViewIfVisible returns null for a view that exists but is hidden, and View returns it either
    // way; the two agree once the watch window is shown.
    EXPECT_EQ(f.ViewIfVisible(TagWatch), nullptr); // hidden
    f.OpenSubForm(TagWatch);
    EXPECT_EQ(f.ViewIfVisible(TagWatch), f.View(TagWatch));
    EXPECT_EQ(f.ViewIfVisible(TagSource), nullptr);
    EXPECT_EQ(f.View(TagMessages)->objectName(), "MessageF");

    // Asking for the disassembly twice must not make a second child; the children are counted by
    // their "Tag" property.
    f.OpenSubForm(TagDisassembly);
    f.OpenSubForm(TagDisassembly);
    int dasm = 0;
    for (QMdiSubWindow *w : f.MDIHost->subWindowList())
        dasm += w->property("Tag").toInt() == TagDisassembly;
    EXPECT_EQ(dasm, 1);

    // The same file twice: one window, activated.
    const std::string source = f.Project.ProjectDir + DemoSourceName;
    // The file to open is passed to OpenSubForm through OpenFileName, so it has to be set before
    // each call.
    f.OpenFileName = source;
    f.OpenSubForm(TagSource);
    // Another window is made active first, so the second open has to find the existing source
    // window and bring it forward. The two children are the disassembly and this source.
    f.MDIHost->setActiveSubWindow(f.MDIHost->subWindowList().front());
    f.OpenSubForm(TagSource);
    EXPECT_EQ(f.ActiveSource()->FileName(), source);
    EXPECT_EQ(f.MDIHost->subWindowList().size(), 2);

    // The 100th child is refused with message 504.
    for (int i = 0; f.MDIHost->subWindowList().size() < 99; ++i) {
        f.OpenFileName = "/n/f" + std::to_string(i);
        f.OpenSubForm(TagSource);
    }
    // Cleared so that only the refusal of the next window is counted.
    b.prompt.records.clear();
    f.OpenFileName = "/n/one-more";
    f.OpenSubForm(TagSource);
    EXPECT_EQ(f.MDIHost->subWindowList().size(), 99);
    ASSERT_EQ(b.prompt.records.size(), 1u);
    EXPECT_EQ(b.prompt.records[0].text, "Too many windows");
}

TEST(IdeMessageWindow, ClickLeadsToTheSourceLineAndCopyAndClearWork)
{
    TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    const std::string source = f.Project.ProjectDir + DemoSourceName;
    // A group holding one item linked to a file and one item linked to nothing; closing the group
    // hands it to the tree.
    f.Messages.AddMessageGroup(MsgKindInformation, MsgLinkNote, "", "Check");
    f.Messages.AddMessageItem(MsgKindError, MsgLinkFile, source, 12, 3, "bad operand");
    f.Messages.AddMessageItem(MsgKindInformation, MsgLinkNone, "", -1, -1, "nothing to open");
    f.Messages.CloseMessageGroup(false);
    EXPECT_TRUE(f.ViewIfVisible(TagMessages)); // an error shows the window
    QTreeWidget *tree = f.MessageForm->Tree();
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem *group = tree->topLevelItem(0);
    EXPECT_TRUE(group->isExpanded());

    // Activating a group that has items, or an item with no link, must leave no source window
    // open.
    f.MessageForm->Activate(group, false); // a group with items: nothing
    EXPECT_EQ(f.ActiveSource(), nullptr);
    f.MessageForm->Activate(group->child(1), false); // no file: nothing
    EXPECT_EQ(f.ActiveSource(), nullptr);
    f.MessageForm->Activate(group->child(0), false);
    ASSERT_NE(f.ActiveSource(), nullptr);
    EXPECT_EQ(f.ActiveSource()->CaretLine(), 12);
    EXPECT_EQ(f.ActiveSource()->CaretColumn(), 3);

    // With no item under the mouse, the popup's first action is disabled and carries a placeholder
    // caption; with a file item it names that file.
    f.MessageForm->PreparePopup(nullptr);
    EXPECT_FALSE(f.MessageForm->Popup()->actions()[0]->isEnabled());
    EXPECT_EQ(f.MessageForm->Popup()->actions()[0]->text(), "No correspond item");
    f.MessageForm->PreparePopup(group->child(0));
    EXPECT_EQ(f.MessageForm->Popup()->actions()[0]->text().toStdString(), "Open file: " + source);

    // A long path leads to that very file, not to a name cut short.
    const std::filesystem::path deep =
        b.dir / "a folder with a rather long name" / "and another one below it" / "LONG NAME MODULE.ASM";
    std::filesystem::create_directories(deep.parent_path());
    test::WriteFileText(deep, "        NOP\n        NOP\n        END\n");
    f.Messages.AddMessageGroup(MsgKindInformation, MsgLinkNote, "", "Deep");
    f.Messages.AddMessageItem(MsgKindWarning, MsgLinkFile, deep.string(), 2, 1, "second line");
    f.Messages.CloseMessageGroup(false);
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    // The second top-level group is the one just added; its only child is the warning.
    f.MessageForm->Activate(tree->topLevelItem(1)->child(0), false);
    ASSERT_NE(f.ActiveSource(), nullptr);
    EXPECT_EQ(f.ActiveSource()->FileName(), deep.string());
    EXPECT_EQ(f.ActiveSource()->CaretLine(), 2);

    // The copied text must contain the item's message text.
    f.MessageForm->CopyToClipboard();
    EXPECT_TRUE(QApplication::clipboard()->text().contains("bad operand"));
    f.Messages.ClearMessages();
    EXPECT_EQ(tree->topLevelItemCount(), 0);
}

TEST(IdeMessageWindow, EverySinkReachesIt)
{
    // The project core reports into the same list.
    TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    // The list is emptied first, so the single group counted below is the one wrapped around the
    // project report.
    f.Messages.ClearMessages();
    f.Messages.AddMessageGroup(MsgKindInformation, MsgLinkNote, "", "Project");
    // The project core's report goes into the group left open by AddMessageGroup and lands in the
    // same tree that the message window shows.
    f.Project.ReportProjectFiles();
    f.Messages.CloseMessageGroup(false);
    ASSERT_EQ(f.Messages.Groups().size(), 1u);
    EXPECT_FALSE(f.Messages.Groups()[0].Items.empty());
    EXPECT_FALSE(f.Messages.Groups().empty());
    EXPECT_GT(f.MessageForm->Tree()->topLevelItemCount(), 0);
}

TEST(IdeLanguage, CaptionsAndMenusSwitchAtRunTime)
{
    TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    // Menus are looked up by object name, which stays the same in both languages while the titles
    // change.
    auto menuTitle = [&](const char *name) { return f.findChild<QMenu *>(name)->title().toStdString(); };
    EXPECT_EQ(menuTitle("File1"), GetMessageText(700, false));
    EXPECT_EQ(f.ActionOf("Run2")->text().toStdString(), GetMessageText(756, false));
    EXPECT_EQ(f.View(TagMessages)->windowTitle().toStdString(), GetMessageText(758, false));
    // The English title is kept so it can be compared after switching back.
    const QString english = f.windowTitle();
    EXPECT_TRUE(english.endsWith(QString::fromStdString(" [" + f.Project.ProjectDir + DemoProjectName + "]")));

    // Chinese1 toggles the language: the first trigger switches to Chinese, the second back to
    // English.
    f.findChild<QAction *>("Chinese1")->trigger();
    EXPECT_TRUE(f.Chinese());
    // Each of these menus must get a non-empty Chinese title, not just the menus checked by number
    // below.
    for (const char *m : {"File1", "Assemble1", "Run1", "View1", "Help1"})
        EXPECT_NE(menuTitle(m), "") << m;
    EXPECT_EQ(menuTitle("File1"), GetMessageText(700, true));
    EXPECT_EQ(menuTitle("Run1"), GetMessageText(741, true));
    EXPECT_EQ(f.ActionOf("Run2")->text().toStdString(), GetMessageText(756, true));
    EXPECT_EQ(f.ActionOf("MakeBtn")->toolTip().toStdString(), GetMessageText(772, true));
    EXPECT_EQ(f.View(TagMessages)->windowTitle().toStdString(), GetMessageText(758, true));
    EXPECT_NE(f.windowTitle(), english);
    EXPECT_TRUE(f.windowTitle().contains(QString::fromStdString(GetMessageText(889, true))));
    // Qt's own dialogs follow: its translation of "&Yes" is loaded.
    EXPECT_NE(QCoreApplication::translate("QPlatformTheme", "&Yes"), "&Yes");

    f.findChild<QAction *>("Chinese1")->trigger();
    EXPECT_EQ(menuTitle("File1"), GetMessageText(700, false));
    EXPECT_EQ(f.windowTitle(), english);
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), "&Yes");

    // In English the Help menu has no manual; in Chinese a missing manual
    // gives message 102 with its path.
    QMenu *help = f.findChild<QMenu *>("Help1");
    // aboutToShow is emitted by hand, so the Help menu's update runs without showing the menu.
    emit help->aboutToShow();
    EXPECT_FALSE(f.findChild<QAction *>("OrloIDEHelp")->isVisible());
    // SetLanguage switches the language directly, without the menu action; the manual item only
    // appears for Chinese.
    f.SetLanguage(true);
    emit help->aboutToShow();
    EXPECT_TRUE(f.findChild<QAction *>("OrloIDEHelp")->isVisible());
    b.prompt.records.clear();
    f.findChild<QAction *>("OrloIDEHelp")->trigger();
    ASSERT_EQ(b.prompt.records.size(), 1u);
    EXPECT_NE(b.prompt.records[0].text.find("Manual/PyxisII_EC.PDF"), std::string::npos);
    // English is set back before the bench closes the window.
    f.SetLanguage(false);
}

// The language asked for at start (ORLO_LANG) wins over the one the
// reopened project's desktop file brings back; without one the saved
// language returns. The menus, the status bar and the connect's box speak it.
TEST(IdeLanguage, TheLanguageAskedAtStartWinsOverTheProjectsDesktopFile)
{
    // One row per combination of saved and asked language; shown is the language expected after
    // the second start.
    struct Case {
        const char *name;
        bool saved;  // the language of the session that wrote the desktop file
        int asked;   // -1: none asked
        bool shown;
    };
    // Whenever a language is asked for (asked not -1), shown follows it; otherwise shown equals
    // saved.
    const Case cases[] = {
        {"English saved, Chinese asked", false, 1, true},
        {"Chinese saved, English asked", true, 0, false},
        {"English saved, none asked", false, -1, false},
        {"Chinese saved, none asked", true, -1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh bench for each case, so no desktop file is left over from an earlier row.
        TIdeBench b;
        const std::string project = b.DemoProject();
        // A session in the saved language, chosen in the Language menu; its
        // exit writes the project's desktop file.
        TMANForm &saving = b.Start(true, project);
        if (c.saved)
            saving.findChild<QAction *>("Chinese1")->trigger();
        ASSERT_EQ(saving.Chinese(), c.saved);
        // Closing writes the project's desktop file in the language of this first session.
        ASSERT_TRUE(b.Close());

        // The language is asked for at the second start only; -1 leaves it to the desktop file.
        b.startLanguage = c.asked;
        b.keepLanguage = true;
        TMANForm &f = b.Start(true, project);
        ASSERT_EQ(f.Project.ProjectPath(), project);
        EXPECT_EQ(f.Chinese(), c.shown);
        auto text = [&](int n) { return GetMessageText(uint16_t(n), c.shown); };
        EXPECT_EQ(f.findChild<QMenu *>("File1")->title().toStdString(), text(700));
        EXPECT_EQ(f.findChild<QMenu *>("Run1")->title().toStdString(), text(741));
        EXPECT_EQ(f.ActionOf("Run2")->text().toStdString(), text(756));
        // The status panel is filled after the start, so the test waits for it rather than reading
        // it at once.
        EXPECT_TRUE(b.WaitFor([&] { return f.StatusPanel(0).toStdString().starts_with(text(787)); }))
            << f.StatusPanel(0).toStdString();
        // A single box is recorded at the start, and its mode text has to be in the expected
        // language.
        ASSERT_EQ(b.AboutBoxes.size(), 1u);
        EXPECT_EQ(b.AboutBoxes[0].mode, text(958));
    }
}

TEST(IdeLanguage, EveryOpenViewFollowsASwitch)
{
    TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    // Each view is opened through its menu action so that it exists and is visible before the
    // switch.
    for (const char *name : {"Watch1", "CPU1", "Trace1", "BreakPoints1", "Bookmarks1"})
        f.ActionOf(name)->trigger();
    ASSERT_NE(f.Code->Watch(), nullptr);
    ASSERT_NE(f.ViewSet, nullptr);
    auto text = [](int n, bool zh) { return QString::fromStdString(GetMessageText(uint16_t(n), zh)); };
    // A missing header item gives an empty string, so the comparison fails instead of
    // dereferencing null.
    auto header = [](QTableWidget *grid, int column) {
        QTableWidgetItem *item = grid->horizontalHeaderItem(column);
        return item ? item->text() : QString();
    };
    auto check = [&](bool zh) {
        SCOPED_TRACE(zh ? "Chinese" : "English");
        EXPECT_EQ(f.Chinese(), zh);
        // These two titles are the same in both languages.
        EXPECT_EQ(f.View(TagSfr)->windowTitle(), "SFR");
        EXPECT_EQ(f.View(TagRegisters)->windowTitle(), "REG");
        EXPECT_EQ(f.ViewSet->Peripherals->title(), text(1220, zh));
        EXPECT_EQ(f.ViewSet->Peripherals->actions().value(0)->text(), text(1221, zh));
        QTableWidget *tracer = f.ViewSet->Tracer->TracerGrid;
        EXPECT_EQ(header(tracer, 0), text(809, zh));
        EXPECT_EQ(header(tracer, 1), text(810, zh));
        EXPECT_EQ(header(tracer, 2), text(811, zh));
        QTableWidget *breaks = f.Code->Views().BreakListWindow()->Grid();
        EXPECT_EQ(header(breaks, 0), text(1326, zh));
        QTableWidget *marks = f.Code->Views().BookListWindow()->Grid();
        EXPECT_EQ(header(marks, 0), text(1326, zh));
        // The watch window's popup and its Edit watch dialog.
        TWatchForm *watch = f.Code->Watch();
        QMenu *popup = watch->BuildPopupMenu(nullptr);
        ASSERT_FALSE(popup->actions().isEmpty());
        EXPECT_EQ(popup->actions()[0]->text(), text(625, zh) + "...");
        EXPECT_EQ(popup->actions()[1]->text(), text(610, zh));
        // Opening the dialog sets its title, which is then checked in the current language.
        watch->InspectF->OpenWatchDialog(nullptr, "x", false, false);
        EXPECT_EQ(watch->InspectF->windowTitle(), text(620, zh));
    };
    // English, Chinese, English again, so the views are checked after a switch in both directions.
    check(false);
    QAction *chinese = f.findChild<QAction *>("Chinese1");
    chinese->trigger();
    check(true);
    chinese->trigger();
    check(false);
}

TEST(IdeFiles, LayoutAndDesktopSurviveAFreshMainWindow)
{
    TIdeBench b;
    // The user's layout file is removed so the first start reads no earlier state.
    std::filesystem::remove(UserConfigDir() / "OrloStc.INI");
    const std::string project = b.DemoProject();
    const std::string dir = std::filesystem::path(project).parent_path().string() + "/";
    test::WriteFileText(dir + "OTHER.ASM", "; another file\n\tNOP\n\tNOP\n");
    {
        // The first window is used only inside this block; after Close it must not be touched.
        TMANForm &f = b.Start(true, project, true);
        f.OpenSubForm(TagProject);
        f.OpenSubForm(TagRegisters);
        // OTHER.ASM is opened first and the demo source last, so the demo source is the active
        // window at exit.
        f.OpenSource(dir + "OTHER.ASM", 2, 1, -1);
        f.OpenSource(dir + DemoSourceName, 1, 1, -1);
        for (int line = 1; line <= 11; ++line)
            f.Lists().BreakList.push_back({dir + DemoSourceName, line, -1, 0});
        f.Lists().BookList.push_back({dir + "OTHER.ASM", 2, 3});
        f.Lists().BookList.push_back({dir + DemoSourceName, 9, 1});
        // A path that is not on disk is still kept in the list across the restart.
        f.MRUFileAdd("/gone/old.asm");
        ASSERT_TRUE(b.Close());
    }
    TMANForm &g = b.Start(true, project, true);
    EXPECT_TRUE(g.ViewIfVisible(TagProject));
    EXPECT_TRUE(g.ViewIfVisible(TagRegisters));
    EXPECT_FALSE(g.ViewIfVisible(TagWatch));
    std::vector<std::string> open;
    // Creation order matches the order in which the first session opened the files.
    for (QMdiSubWindow *w : g.MDIHost->subWindowList(QMdiArea::CreationOrder))
        if (TSRCForm *s = TMainCodeViews::SourceOf(w))
            open.push_back(std::filesystem::path(s->FileName()).filename().string());
    EXPECT_EQ(open, (std::vector<std::string>{"OTHER.ASM", DemoSourceName}));
    EXPECT_EQ(g.ActiveSource()->FileName(), dir + DemoSourceName); // the front window stays in front
    ASSERT_EQ(g.Lists().BreakList.size(), 11u);
    EXPECT_EQ(g.Lists().BreakList[10].Line, 11);
    ASSERT_EQ(g.Lists().BookList.size(), 2u);
    EXPECT_EQ(g.Lists().BookList[0].Mark, 3);
    EXPECT_EQ(g.MRUFiles.Items().front(), "/gone/old.asm");
    EXPECT_TRUE(b.Close());
}

TEST(IdeFiles, TheLayoutBesideTheProgramIsReadOnlyWhenTheUserHasNone)
{
    TIdeBench b;
    const std::filesystem::path user = UserConfigDir() / "OrloStc.INI";
    std::filesystem::remove(user);
    // A layout holding one recent project, with the desktop header the loader expects.
    TLayoutData d;
    d.MRUProjects = {"/shipped/a.prj"};
    d.Settings.Header = std::string(DesktopHeader);
    Bytes file;
    std::string error;
    ASSERT_TRUE(ComposeLayoutFile(d, file, error));
    std::filesystem::create_directories(b.dir / "bin");
    // The layout is placed in the bin folder of the bench directory, and there is no copy in the
    // user's folder.
    ASSERT_TRUE(WriteFileAtomic(b.dir / "bin" / "OrloStc.INI", file));
    TMANForm &f = b.Start(true, "", true);
    EXPECT_EQ(f.MRUProjects.Items(), std::vector<std::string>{"/shipped/a.prj"});
    // Adding a project makes the layout dirty, so Close has something to write.
    f.MRUProjectAdd("/mine/b.prj");
    ASSERT_TRUE(b.Close());
    // Written to the user's folder; the copy beside the program is unchanged.
    EXPECT_TRUE(std::filesystem::exists(user));
    std::vector<uint8_t> shipped;
    ASSERT_TRUE(ReadFileBytes(b.dir / "bin" / "OrloStc.INI", shipped));
    // The shipped copy is byte for byte what was written before the start.
    EXPECT_EQ(shipped, file);
    TMANForm &g = b.Start(true, "", true);
    // The next start reads the user's copy, whose newest entry is the one added.
    EXPECT_EQ(g.MRUProjects.Items().front(), "/mine/b.prj");
    ASSERT_TRUE(b.Close());
    std::filesystem::remove(user);
}

TEST(IdeFiles, DamagedFilesOpenWithDefaultsAndAMessage)
{
    TIdeBench b;
    const std::string project = b.DemoProject();
    const std::string desk = DesktopFileName(std::filesystem::path(project).parent_path().string() + "/", DemoProjectName);
    // Layout: a count past the end; desktop: truncated inside a record.
    std::vector<uint8_t> layout = {0xFF, 0xFF, 0, 0, 1, 2};
    const uint16_t ls = ByteSum(layout.data(), layout.size());
    layout.push_back(uint8_t(ls));
    layout.push_back(uint8_t(ls >> 8));
    ASSERT_TRUE(WriteFileAtomic(UserConfigDir() / "OrloStc.INI", layout));
    TDesktopData data;
    data.Settings.Header = std::string(DesktopHeader);
    data.Breaks.resize(3, {"/x.asm", 1, -1, 1});
    Bytes d;
    std::string error;
    ASSERT_TRUE(ComposeDesktopFile(data, d, error));
    // Three breakpoints are composed, then 300 bytes are cut from the end, and the sum over
    // everything but the last two bytes is written into those two bytes.
    d.resize(d.size() - 300);
    const uint16_t ds = ByteSum(d.data(), d.size() - 2);
    d[d.size() - 2] = uint8_t(ds);
    d[d.size() - 1] = uint8_t(ds >> 8);
    ASSERT_TRUE(WriteFileAtomic(desk, d));
    TMANForm &f = b.Start(true, project, true);
    // Both files are damaged, yet the project itself still opens.
    EXPECT_EQ(f.Project.ProjectFileName, DemoProjectName); // the project itself opened
    int warnings = 0;
    for (const auto &g : f.Messages.Groups())
        warnings += g.Node.Kind == MsgKindWarning;
    EXPECT_EQ(warnings, 2); // the layout file and the desktop file
    // Nothing from the damaged desktop file is kept, not even the breakpoints before the cut.
    EXPECT_TRUE(f.Lists().BreakList.empty());
    std::filesystem::remove(UserConfigDir() / "OrloStc.INI");
}

// A layout file that cannot be read warns in the language asked for at the
// start (ORLO_LANG), not in the defaults' Chinese.
TEST(IdeFiles, DamagedLayoutFileWarnsInTheLanguageAskedFor)
{
    // The same damaged file, once for each language asked for; each pass uses its own bench and
    // removes the file again.
    for (const int chinese : {0, 1}) {
        SCOPED_TRACE(chinese ? "zh" : "en");
        TIdeBench b;
        b.startLanguage = chinese;
        b.keepLanguage = true;
        std::vector<uint8_t> layout = {0xFF, 0xFF, 0, 0, 1, 2};
        const uint16_t sum = ByteSum(layout.data(), layout.size());
        layout.push_back(uint8_t(sum));
        layout.push_back(uint8_t(sum >> 8));
        ASSERT_TRUE(WriteFileAtomic(UserConfigDir() / "OrloStc.INI", layout));
        TMANForm &f = b.Start(true, "", true);
        std::vector<std::string> warnings;
        for (const auto &g : f.Messages.Groups())
            if (g.Node.Kind == MsgKindWarning)
                warnings.push_back(g.Node.Text);
        ASSERT_EQ(warnings.size(), 1u);
        // The one warning begins with the text of its message in the language that was asked for.
        EXPECT_TRUE(warnings[0].starts_with(GetMessageText(2430, chinese == 1))) << warnings[0];
        ASSERT_TRUE(b.Close());
        std::filesystem::remove(UserConfigDir() / "OrloStc.INI");
    }
}

TEST(IdeRecent, ReopenUsesTheItemsDataAndDropsMissingEntries)
{
    TIdeBench b;
    TMANForm &f = b.Start(true, "");
    const std::string project = b.DemoProject();
    const std::string source = std::filesystem::path(project).parent_path().string() + "/" + DemoSourceName;
    // The missing file is added first and the demo source second, so in the menu the source comes
    // before it.
    f.MRUFileAdd("/gone/x.asm");
    f.MRUFileAdd(source);
    f.MRUProjectAdd(project);
    QMenu menu;
    f.FillReopenMenu(&menu);
    const auto actions = menu.actions();
    // Four actions: the project, a separator, then the two files, newest first.
    ASSERT_EQ(actions.size(), 4); // 1 project, separator, 2 files
    EXPECT_EQ(actions[0]->text().toStdString(), "&A " + project);
    EXPECT_EQ(actions[2]->data().toString().toStdString(), source);
    // The caption is changed before the trigger, so the project has to be opened from the action's
    // data.
    actions[0]->setText("&A /caption/is/not/read.prj");
    actions[0]->trigger();
    EXPECT_EQ(f.Project.ProjectPath(), project);
    // Opening a project from the list takes it out of the list.
    EXPECT_TRUE(f.MRUProjects.Items().empty());

    // A file that is not there is dropped from the list with a warning, and only the demo source
    // remains.
    actions[3]->trigger(); // the missing file: dropped with a warning
    EXPECT_EQ(b.prompt.records.back().text, "The File /gone/x.asm does not exists!");
    EXPECT_EQ(f.MRUFiles.Items(), std::vector<std::string>{source});
    // Opening the last file empties the list.
    actions[2]->trigger(); // opening it takes it out of the list
    EXPECT_EQ(f.ActiveSource()->FileName(), source);
    EXPECT_TRUE(f.MRUFiles.Items().empty());
    QMenu empty;
    // With no recent files, the menu still gets one entry carrying the blank caption.
    f.FillRecentMenu(&empty, false);
    EXPECT_EQ(empty.actions().at(0)->text().toStdString(), BlankMenuCaption);
    // The Open-project button's drop-down offers the same list.
    f.MRUProjectAdd("/x/y.prj");
    QMenu *drop = f.findChild<QMenu *>("PRJDropDown");
    ASSERT_NE(drop, nullptr);
    // aboutToShow fills the drop-down with the recent projects, each one carrying its path as the
    // action's data.
    emit drop->aboutToShow();
    ASSERT_EQ(drop->actions().size(), 1);
    EXPECT_EQ(drop->actions()[0]->data().toString(), "/x/y.prj");
}

TEST(IdeFiles, OpeningAProjectSavesModifiedSourcesBeforeTheirWindowsClose)
{
    TIdeBench b;
    const std::string project = b.DemoProject();
    TMANForm &f = b.Start(true, project);
    const std::string source = f.Project.ProjectDir + DemoSourceName;
    f.OpenSource(source, 1, 1, -1);
    // The inserted text leaves the window modified.
    f.ActiveSource()->Memo1()->Core().InsertText("; kept\n");
    // "Save changes?" first; Yes saves.
    b.prompt.records.clear();
    b.prompt.buttonAnswers.push_back(BtnYes);
    // Reopening the same project still asks about the modified window and saves it before that
    // window closes.
    ASSERT_TRUE(f.OpenProject(project));
    ASSERT_FALSE(b.prompt.records.empty());
    // The first box is the save question with the source's path filled into the message text.
    EXPECT_EQ(b.prompt.records[0].text, FillMessageText(GetMessageText(798, false), source));
    EXPECT_NE(test::ReadFileText(source).find("; kept"), std::string::npos);
}

// Backup on save holds for the windows the project's desktop opens at start;
// a read-only source is not written over: Save offers Save as.
TEST(IdeFiles, BackupsForRestoredWindowsAndSaveAsForAReadOnlySource)
{
    TIdeBench b;
    const std::string project = b.DemoProject();
    const std::string dir = std::filesystem::path(project).parent_path().string() + "/";
    const std::string source = dir + DemoSourceName;
    {
        TMANForm &f = b.Start(true, project, true);
        // Backup is switched on and saved into the project file, so the second start reads it from
        // there.
        f.Project.ProjectSettings.BackupOnSave = 1;
        f.Project.ProjectModified = true;
        ASSERT_TRUE(f.Project.SaveProjectFile(project));
        // Left open at exit, so the desktop file reopens it at the next start.
        f.OpenSource(source, 1, 1, -1);
        ASSERT_TRUE(b.Close());
    }
    // The file as it is on disk before the edit; the backup must hold exactly this text.
    const std::string before = test::ReadFileText(source);
    TMANForm &f = b.Start(true, project, true);
    ASSERT_NE(f.ActiveSource(), nullptr);
    ASSERT_EQ(f.ActiveSource()->FileName(), source);
    f.ActiveSource()->Memo1()->Core().InsertText("; new\n");
    f.ActionOf("SaveFile1")->trigger();
    EXPECT_EQ(test::ReadFileText(source + ".BAK"), before);

    test::WriteFileText(dir + "LOCKED.ASM", "\tNOP\n");
    // Only the owner may read; no write permission is left.
    std::filesystem::permissions(dir + "LOCKED.ASM", std::filesystem::perms::owner_read);
    f.OpenSource(dir + "LOCKED.ASM", 1, 1, -1);
    f.ActiveSource()->Memo1()->Core().InsertText("; mine\n");
    // Yes accepts the offer of Save as, and the next text answer is the new name.
    b.prompt.buttonAnswers.push_back(BtnYes);
    b.prompt.textAnswers.push_back(dir + "MINE.ASM");
    f.ActionOf("SaveFile1")->trigger();
    EXPECT_EQ(test::ReadFileText(dir + "LOCKED.ASM"), "\tNOP\n");
    EXPECT_EQ(test::ReadFileText(dir + "MINE.ASM"), "; mine\n\tNOP\n");
    EXPECT_EQ(f.ActiveSource()->FileName(), dir + "MINE.ASM");
    bool asked = false;
    for (const auto &r : b.prompt.records)
        asked = asked || r.text == dir + "LOCKED.ASM is read-only and is not written over. Save it under another name?";
    EXPECT_TRUE(asked);
}

TEST(IdeNavigation, BackAndForwardButtons)
{
    TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    const std::string source = f.Project.ProjectDir + DemoSourceName;
    EXPECT_FALSE(f.btnBack->isEnabled());
    f.OpenSource(source, 3, 1, -1);
    f.TraceListAdd();
    f.OpenSource(source, 12, 1, -1);
    f.TraceListAdd();
    EXPECT_TRUE(f.btnBack->isEnabled());
    // Back from the second entry reaches index 0, where Back is disabled and Forward is enabled.
    f.btnBackClick();
    EXPECT_EQ(f.ActiveSource()->CaretLine(), 3);
    EXPECT_FALSE(f.btnBack->isEnabled()); // index 0
    EXPECT_TRUE(f.btnforward->isEnabled());
    f.btnForwardClick();
    EXPECT_EQ(f.ActiveSource()->CaretLine(), 12);
    f.FillTraceMenu(f.btnBack->menu(), true);
    EXPECT_EQ(f.btnBack->menu()->actions().size(), 2);
    f.btnBack->menu()->actions()[1]->trigger(); // "&A ... 3"
    EXPECT_EQ(f.ActiveSource()->CaretLine(), 3);
    // With no source window active nothing is pushed.
    const int count = f.TraceList.GetCount();
    // With every window closed, TraceListAdd must leave the count as it was.
    f.MDIHost->closeAllSubWindows();
    f.TraceListAdd();
    EXPECT_EQ(f.TraceList.GetCount(), count);
}

TEST(IdeClose, ModifiedFilesAndARunningProgram)
{
    TIdeBench b;
    const std::string project = b.DemoProject();
    const std::string dir = std::filesystem::path(project).parent_path().string() + "/";
    test::WriteFileText(dir + "OTHER.ASM", "\tNOP\n");
    TMANForm &f = b.Start(true, project);
    f.OpenSource(dir + "OTHER.ASM", 1, 1, -1);
    f.ActiveSource()->Memo1()->Core().InsertText("; changed\n");
    f.OpenSource(dir + DemoSourceName, 1, 1, -1);
    f.ActiveSource()->Memo1()->Core().InsertText("; changed\n");
    // The first question is answered No and the second Cancel, so the close is refused and both
    // windows stay modified.
    b.prompt.buttonAnswers = {BtnNo, BtnCancel};
    EXPECT_FALSE(f.close());
    for (QMdiSubWindow *w : f.MDIHost->subWindowList())
        EXPECT_TRUE(TMainCodeViews::SourceOf(w)->Modified());

    // During a run: message 858, the window stays.
    b.prompt.records.clear();
    // RunBusy refuses the close with a message even though both files are still modified.
    SessionOf(f.Debug).State().RunBusy = 1;
    EXPECT_FALSE(f.close());
    EXPECT_EQ(b.prompt.records.at(0).text, GetMessageText(858, false));
    SessionOf(f.Debug).State().RunBusy = 0;
    // No to both questions discards the edits, so the close goes through.
    b.prompt.buttonAnswers = {BtnNo, BtnNo};
    EXPECT_TRUE(b.Close());
}

TEST(IdeStatusBar, ACrystalOfZeroShowsADash)
{
    TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    // With a crystal of zero, the panel shows a dash after its label in place of a value.
    f.Project.ProjectSettings.CrystalHz = 0;
    f.UpdateMainStatus();
    EXPECT_EQ(f.StatusPanel(0).toStdString(), GetMessageText(787, false) + "-");
    // With a real crystal, the panel shows a time value.
    f.Project.ProjectSettings.CrystalHz = 12000000;
    f.UpdateMainStatus();
    EXPECT_EQ(f.StatusPanel(0).toStdString(), GetMessageText(787, false) + "0.000us");
    EXPECT_EQ(f.StatusPanel(1).toStdString(), "PC: 0000H");
    EXPECT_EQ(f.StatusPanel(5).toStdString(), "SP: 07H");
}

} // namespace
} // namespace orlo

namespace orlo {
namespace {

TEST(IdeSourceHint, AnAssemblerLineShowsItsOperandValues)
{
    test::TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    ASSERT_TRUE(b.Make());
    // The line number is looked up by the text of the line, so it follows any change to the demo.
    const int line = test::TIdeBench::DemoLine("MOV     P1,A");
    TSRCForm *w = b.RunToDemoLine(line);
    ASSERT_NE(w, nullptr);
    // Column 10 is on the mnemonic MOV.
    w->Memo1()->GotoLineCol(line, 10); // on MOV
    // Only a release is sent, so the caret stays on MOV while the editor handles the key.
    QTest::keyRelease(w->Memo1(), Qt::Key_Right);
    const std::string hint = w->HintText().toStdString();
    EXPECT_FALSE(hint.empty());
    // The same text as the disassembly window gives for the address.
    f.OpenSubForm(TagDisassembly);
    TDASMForm *d = f.Code->Views().DasmWindow();
    ASSERT_NE(d, nullptr);
    // The disassembly is shown at the current PC, and the caret line is then checked to map back
    // to that same address.
    d->ShowDasmAt(uint16_t(f.Debug.State().TargetPC), true);
    QApplication::processEvents();
    EXPECT_EQ(f.Code->Views().DasmLineToAddr(d->DASMemo()->Core().CaretLine()), int(f.Debug.State().TargetPC));
    // Stepping the caret in the disassembly sets its tooltip, which has to match the source hint
    // word for word.
    d->CaretStep(d->DASMemo()->Core().CaretLine());
    EXPECT_EQ(d->DASMemo()->toolTip().toStdString(), hint);
}

} // namespace
} // namespace orlo

namespace orlo {
namespace {

TEST(IdeWatch, AddToWatchTakesTheCaretExpression)
{
    test::TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    const std::string source = f.Project.ProjectDir + DemoSourceName;
    const int line = test::TIdeBench::DemoLine("MOV     P1,A");
    // Column 18 is on the operand P1.
    f.OpenSource(source, line, 18, -1); // on P1
    TSRCForm *w = f.ActiveSource();
    ASSERT_NE(w, nullptr);
    // A release alone leaves the caret in place and makes the window read the expression under it.
    QTest::keyRelease(w->Memo1(), Qt::Key_Right);
    EXPECT_EQ(w->CaretExpr(), "P1");
    // The caret expression becomes a watch and the watch window is shown.
    f.Code->AddWatch1Click();
    EXPECT_TRUE(f.ViewIfVisible(TagWatch));
    ASSERT_FALSE(f.Project.Watches.empty());
    EXPECT_EQ(f.Project.Watches.front().Expression, "P1");
}

} // namespace
} // namespace orlo
