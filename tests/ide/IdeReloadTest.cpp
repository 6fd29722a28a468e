// Source windows whose files change on disk: offered for reload on
// application activation, once per change; Yes reloads keeping the caret;
// a deleted file is not asked about.
#include "IdeBench.h"
#include "editor/forms/SourceWindow.h"
#include "ide/forms/MainSource.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <filesystem>

namespace orlo {
namespace {

using test::TIdeBench;

void Activate()
{
    QEvent e(QEvent::ApplicationActivate);
    QApplication::sendEvent(qApp, &e);
}

void Touch(const std::string &file, const std::string &text)
{
    const auto before = std::filesystem::last_write_time(file);
    test::WriteFileText(file, text);
    std::filesystem::last_write_time(file, before + std::chrono::seconds(10));
}

TEST(IdeReload, ChangedFileOfferedOnceAndReloaded)
{
    TIdeBench b;
    const std::string project = b.DemoProject();
    const std::string file = std::filesystem::path(project).parent_path().string() + "/R.ASM";
    test::WriteFileText(file, "; one\n\tNOP\n\tNOP\n\tNOP\n");
    TMANForm &f = b.Start(true, project);
    f.OpenSource(file, 3, 2, -1);
    TSRCForm *w = TMainCodeViews::SourceOf(f.MDIHost->activeSubWindow());
    ASSERT_TRUE(w);
    w->GotoLineCol(3, 2);
    b.prompt.records.clear();
    Activate();
    EXPECT_TRUE(b.prompt.records.empty()); // unchanged: no question

    // No: not asked again until the file changes once more.
    Touch(file, "; two\n\tNOP\n\tNOP\n\tNOP\n");
    b.prompt.buttonAnswers.push_back(BtnNo);
    Activate();
    ASSERT_EQ(b.prompt.records.size(), 1u);
    EXPECT_EQ(b.prompt.records[0].text, file + GetMessageText(1379, false));
    EXPECT_TRUE(w->Memo1()->Core().GetLineText(1).starts_with("; one"));
    Activate();
    EXPECT_EQ(b.prompt.records.size(), 1u);

    // Yes: the text again, the caret on its line and column.
    Touch(file, "; three\n\tMOV A,#1\n\tMOV A,#2\n\tNOP\n");
    b.prompt.buttonAnswers.push_back(BtnYes);
    Activate();
    ASSERT_EQ(b.prompt.records.size(), 2u);
    EXPECT_TRUE(w->Memo1()->Core().GetLineText(1).starts_with("; three"));
    EXPECT_EQ(w->CaretLine(), 3);
    EXPECT_EQ(w->CaretColumn(), 2);
    EXPECT_FALSE(w->Modified());

    // Unsaved edits: the question warns of them.
    w->Memo1()->GotoLineCol(1, 1);
    w->Memo1()->Core().InsertText("; edit\n");
    Touch(file, "; four\n");
    b.prompt.buttonAnswers.push_back(BtnNo);
    Activate();
    ASSERT_EQ(b.prompt.records.size(), 3u);
    EXPECT_NE(b.prompt.records[2].text.find("unsaved"), std::string::npos);

    // A deleted file is not asked about and keeps its text.
    std::filesystem::remove(file);
    Activate();
    EXPECT_EQ(b.prompt.records.size(), 3u);
    EXPECT_TRUE(w->Memo1()->Core().GetLineText(1).starts_with("; edit"));
}

} // namespace
} // namespace orlo
