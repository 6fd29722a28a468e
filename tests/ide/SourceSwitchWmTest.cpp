// Switching between source windows inside the real main window under a
// window manager, by their tabs and by a click into another window: each
// switch checks the files on disk, as a return from another program does. A
// file changed meanwhile is offered for reload once per change (Yes shows
// the new text, No keeps the old one), whichever window it belongs to.
#include "IdeBench.h"

#include "editor/forms/SourceWindow.h"
#include "ide/forms/MainSource.h"

#include "support/WindowExposed.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <optional>

namespace orlo {
namespace {

using test::TIdeBench;
namespace fs = std::filesystem;

// The file written anew with a time stamp that differs from the one before.
void ChangeOnDisk(const std::string &file, const std::string &text)
{
    const auto before = fs::last_write_time(file);
    test::WriteFileText(file, text);
    fs::last_write_time(file, before + std::chrono::seconds(10));
}

TEST(SourceSwitchWm, SwitchingSourceWindowsAsksAboutFilesChangedOnDisk)
{
    TIdeBench b;
    const std::string project = b.DemoProject();
    const fs::path dir = fs::path(project).parent_path();
    const std::string a = (dir / "A.ASM").string(), bFile = (dir / "B.ASM").string();
    test::WriteFileText(a, "; A one\n\tNOP\n");
    test::WriteFileText(bFile, "; B one\n\tNOP\n");
    TMANForm &f = b.Start(true, project, false, true);
    ASSERT_TRUE(orlo::test::WaitExposed(&f));
    f.OpenSource(a, 1, 1, -1);
    f.OpenSource(bFile, 1, 1, -1);
    TSRCForm *wa = f.FindSource(a), *wb = f.FindSource(bFile);
    ASSERT_TRUE(wa && wb);
    // Side by side, so that a click can land in either.
    for (QMdiSubWindow *w : f.MDIHost->subWindowList())
        w->showNormal();
    f.MDIHost->tileSubWindows();
    ASSERT_TRUE(b.ClickWindowTab("A.ASM"));

    // Waits until every check that the switch queued has run.
    auto settled = [&] {
        bool ran = false;
        QTimer::singleShot(0, &f, [&] { ran = true; });
        return b.WaitFor([&] { return ran; });
    };
    auto clickInto = [&](TSRCForm *w) {
        QWidget *view = w->ActiveEditor()->viewport();
        QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(view->width() / 2, 4));
        return b.WaitFor([&] { return f.ActiveSource() == w; });
    };
    struct Step {
        const char *name;
        std::string changed, text; // the file changed on disk first (none: "")
        std::function<bool()> switchTo;
        std::optional<PromptButton> answer; // the answer to the question (none expected: nullopt)
        std::string asked;     // the file asked about ("" : no question)
        TSRCForm *window;      // the window whose first line is then checked
        std::string firstLine; // its first line
    };
    const Step steps[] = {
        {"B changed, B's tab clicked: Yes reloads it", bFile, "; B two\n\tNOP\n",
         [&] { return b.ClickWindowTab("B.ASM"); }, BtnYes, bFile, wb, "; B two"},
        {"A changed, a click into A's window: No keeps the old text", a, "; A two\n\tNOP\n",
         [&] { return clickInto(wa); }, BtnNo, a, wa, "; A one"},
        {"back to B's tab: the change answered No is not asked again", "", "",
         [&] { return b.ClickWindowTab("B.ASM"); }, std::nullopt, "", wa, "; A one"},
        {"and to A's tab", "", "", [&] { return b.ClickWindowTab("A.ASM"); }, std::nullopt, "", wa, "; A one"},
        {"A changed once more while B is in front: asked on the switch to B", a, "; A three\n\tNOP\n",
         [&] { return clickInto(wb); }, BtnYes, a, wa, "; A three"},
        {"nothing changed: switching asks nothing", "", "", [&] { return b.ClickWindowTab("A.ASM"); }, std::nullopt, "", wb,
         "; B two"},
        {"A changed while the disassembly window is in front: asked on the way back to A", a,
         "; A four\n\tNOP\n",
         [&] {
             f.OpenSubForm(TagDisassembly);
             if (!b.WaitFor([&] { return f.MDIHost->activeSubWindow() && !f.ActiveSource(); }))
                 return false;
             return b.ClickWindowTab("A.ASM") && b.WaitFor([&] { return f.ActiveSource() == wa; });
         },
         BtnYes, a, wa, "; A four"},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        if (!s.changed.empty())
            ChangeOnDisk(s.changed, s.text);
        b.prompt.records.clear();
        if (s.answer)
            b.prompt.buttonAnswers.push_back(*s.answer);
        ASSERT_TRUE(s.switchTo());
        ASSERT_TRUE(settled());
        if (s.asked.empty()) {
            EXPECT_TRUE(b.prompt.records.empty()) << b.prompt.records.front().text;
        } else {
            ASSERT_EQ(b.prompt.records.size(), 1u);
            EXPECT_EQ(b.prompt.records[0].text, s.asked + GetMessageText(1379, false));
        }
        EXPECT_EQ(s.window->Memo1()->Core().GetLineRaw(1), s.firstLine);
        EXPECT_FALSE(s.window->Modified());
    }
}

} // namespace
} // namespace orlo
