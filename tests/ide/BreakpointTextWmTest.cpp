// Breakpoints belong to the text they were set in, in the real main window
// under a window manager, reached with the keys and menus a user takes:
// edits given up at Exit take them back to their lines in the saved text
// (the restart shows them there), and a file changed by another program
// and reloaded carries them to the same statement, or drops them with a
// line in the message window; Run then stops where the user asked.
#include "IdeBench.h"

#include "common/Messages.h"
#include "editor/BreakRecords.h"
#include "editor/forms/SourceWindow.h"
#include "ide/forms/MainSource.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <filesystem>

namespace orlo {
namespace {

using test::TIdeBench;
namespace fs = std::filesystem;

std::vector<int> BreakLines(TMANForm &f, const std::string &file)
{
    std::vector<int> lines;
    for (const TBreakRec &r : f.Lists().BreakList)
        if (r.FileName == file)
            lines.push_back(r.Line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The lines of the breakpoint markers in the window's text.
std::vector<int> MarkerLines(TSRCForm &w)
{
    std::vector<int> lines;
    for (const TEditorMarker &m : w.Memo1()->Core().Text().Markers)
        if (m.Kind == MarkerBreak && m.IsSet())
            lines.push_back(m.Para);
    std::sort(lines.begin(), lines.end());
    return lines;
}

void ToggleBreakpointAt(TMANForm &f, TSRCForm &w, int line)
{
    f.activateWindow();
    w.Memo1()->setFocus();
    w.Memo1()->GotoLineCol(line, 1);
    QTest::keyClick(w.Memo1(), Qt::Key_F8, Qt::ControlModifier);
}

TSRCForm *ShownSource(TIdeBench &b, TMANForm &f, const std::string &file)
{
    f.showMaximized();
    if (!b.WaitFor([&] { return f.windowHandle() && f.windowHandle()->isExposed(); }))
        return nullptr;
    if (!f.FindSource(file))
        f.OpenSource(file, 1, 1, -1);
    return f.FindSource(file);
}

TEST(BreakpointTextWm, EditsGivenUpAtExitTakeTheBreakpointsBackToTheSavedLines)
{
    TIdeBench b;
    const std::string demo = b.DemoProject();
    const std::string source = (fs::path(demo).parent_path() / DemoSourceName).string();
    const std::string saved = test::ReadFileText(source);
    TMANForm *f = &b.Start(true, demo, false, true);
    TSRCForm *w = ShownSource(b, *f, source);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->Memo1()->Core().GetLineText(12).substr(0, 5), "LOOP:");

    ToggleBreakpointAt(*f, *w, 11);
    ToggleBreakpointAt(*f, *w, 13);
    ASSERT_EQ(BreakLines(*f, source), (std::vector<int>{11, 13}));
    // Line 11 deleted from the keyboard: its breakpoint goes, 13's moves up.
    w->Memo1()->GotoLineCol(11, 1);
    QTest::keyClick(w->Memo1(), Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(w->Memo1(), Qt::Key_Delete);
    ASSERT_TRUE(w->Modified());
    ASSERT_EQ(BreakLines(*f, source), (std::vector<int>{12}));

    // File > Exit, No to saving.
    b.prompt.records.clear();
    b.prompt.buttonAnswers = {BtnNo};
    ASSERT_TRUE(b.ChooseFromMenu(f->ActionOf("Exit1"), 30000, false));
    ASSERT_TRUE(b.WaitFor([&] { return !f->isVisible(); }));
    ASSERT_EQ(b.prompt.records.size(), 1u);
    EXPECT_EQ(b.prompt.records[0].text, FillMessageText(GetMessageText(798, false), source));
    EXPECT_EQ(test::ReadFileText(source), saved);

    // The restart: both breakpoints on the lines they were set on.
    f = &b.Start(true, demo, false, true);
    w = ShownSource(b, *f, source);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(BreakLines(*f, source), (std::vector<int>{11, 13}));
    EXPECT_EQ(MarkerLines(*w), (std::vector<int>{11, 13}));
}

// BLINK.ASM as the README types it: SJMP LOOP on line 8 at 0107H.
const char *const Blink = "; BLINK.ASM: toggles P1.0\n"
                          "        ORG     0\n"
                          "        LJMP    START\n"
                          "        ORG     100H\n"
                          "START:  MOV     SP,#60H\n"
                          "LOOP:   CPL     P1.0\n"
                          "        DJNZ    R7,$\n"
                          "        SJMP    LOOP\n"
                          "        END\n";

TEST(BreakpointTextWm, AReloadCarriesTheBreakpointToItsStatementOrSaysItWent)
{
    struct Case {
        const char *what;
        std::string outside;        // the text another program writes
        std::vector<int> breaks;    // after the reload
        std::string dropped;        // the message window's line, empty: none
        uint16_t stop;              // where Ctrl+F9 stops
    };
    std::string changed = Blink;
    changed.replace(changed.find("SJMP    LOOP"), 12, "AJMP    LOOP");
    const Case cases[] = {
        {"a line put before all", "; changed by another program\n" + std::string(Blink), {9}, "", 0x107},
        {"the breakpoint's statement changed", changed, {},
         FillMessageText(GetMessageText(2474, false), "8"), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TIdeBench b;
        std::string error;
        const std::string project = WriteAsmProject((b.dir / "blink").string(), "BLINK.PRJ", "BLINK.ASM", Blink, error);
        ASSERT_FALSE(project.empty()) << error;
        const std::string source = (fs::path(project).parent_path() / "BLINK.ASM").string();
        TMANForm &f = b.Start(true, project, false, true);
        TSRCForm *w = ShownSource(b, f, source);
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(b.Make());
        ToggleBreakpointAt(f, *w, 8);
        ASSERT_EQ(BreakLines(f, source), std::vector<int>{8});
        ASSERT_EQ(f.Lists().BreakList[0].Address, 0x107);

        // Another program writes the file; the user types a character and
        // saves with F2: Reload.
        test::WriteFileText(source, c.outside);
        b.prompt.records.clear();
        b.prompt.buttonAnswers = {BtnYes};
        b.prompt.choiceAnswers = {0};
        f.activateWindow();
        w->Memo1()->setFocus();
        w->Memo1()->GotoLineCol(1, 26);
        QTest::keyClick(w->Memo1(), Qt::Key_Period);
        QTest::keyClick(w->Memo1(), Qt::Key_F2);
        ASSERT_TRUE(b.WaitFor([&] { return !w->Modified(); }));
        EXPECT_EQ(test::ReadFileText(source), c.outside);
        EXPECT_EQ(BreakLines(f, source), c.breaks);
        EXPECT_EQ(MarkerLines(*w), c.breaks);
        std::vector<std::string> told;
        for (const auto &g : f.Messages.Groups())
            if (g.Node.Number == 2474)
                told.push_back(g.Node.Text);
        if (!c.dropped.empty()) {
            EXPECT_EQ(told, std::vector<std::string>{c.dropped + "  <" + source + ">"});
            continue;
        }
        EXPECT_TRUE(told.empty());

        // Run: the build the reload calls for, then the stop at the
        // breakpoint's statement.
        const int before = f.RefreshCount();
        b.prompt.buttonAnswers = {BtnYes};
        f.activateWindow();
        w->Memo1()->setFocus();
        QTest::keyClick(w->Memo1(), Qt::Key_F9, Qt::ControlModifier);
        ASSERT_TRUE(b.WaitForStop(before));
        ASSERT_TRUE(b.WaitFor([&] {
            return f.Debug.Control()->IsIdle() && f.Debug.State().RefreshState == RefreshIdle &&
                   f.Debug.State().TargetPC != 0;
        }));
        EXPECT_EQ(f.Debug.State().TargetPC, c.stop) << b.Registers();
        EXPECT_EQ(w->ExecLine(), c.breaks[0]);
    }
}

} // namespace
} // namespace orlo
