// Source windows whose files change on disk: offered for reload on
// application activation, once per change; Yes reloads keeping the caret;
// a deleted file is not asked about. A save over a file changed outside
// asks first: reload, overwrite or save under another name.
#include "IdeBench.h"
#include "editor/forms/SourceWindow.h"
#include "ide/forms/MainSource.h"
#include "ide/forms/IdeMain.h"
#include "support/MessageBoxAnswer.h"
#include "common/Messages.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <QTest>

#include <filesystem>
#include <fstream>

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

// A file changed into one that cannot be read (here UTF-16 of an odd
// length): Yes to the reload question, in a box of the program's own
// prompt chain, is followed by a box that names the file and why; the
// window keeps its text. The same through a save's question.
TEST(IdeReload, AFileThatCannotBeReadIsToldAtItsReload)
{
    TIdeBench b;
    const std::string project = b.DemoProject();
    const std::string file = std::filesystem::path(project).parent_path().string() + "/R.ASM";
    test::WriteFileText(file, "; one\n\tNOP\n");
    TMANForm &f = b.Start(true, project);
    f.OpenSource(file, 1, 1, -1);
    TSRCForm *w = TMainCodeViews::SourceOf(f.MDIHost->activeSubWindow());
    ASSERT_TRUE(w);
    const std::string why = GetMessageText(2532, false);
    {
        std::unique_ptr<IPrompt> chain = MakeIdePrompt(&f);
        SetPrompt(chain.get());
        test::TMessageBoxAnswers answers([](QMessageBox &box) {
            box.button(box.button(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok)->click();
        });
        Touch(file, std::string("\xFF\xFE" "a", 3));
        Activate();
        SetPrompt(&b.prompt);
        ASSERT_EQ(answers.Texts.size(), 2u);
        EXPECT_EQ(answers.Texts[0], file + GetMessageText(1379, false));
        EXPECT_TRUE(answers.Texts[1].starts_with(GetMessageText(102, false) + file)) << answers.Texts[1];
        EXPECT_NE(answers.Texts[1].find(why), std::string::npos) << answers.Texts[1];
    }
    EXPECT_EQ(w->Memo1()->Core().GetLineText(1), "; one");

    // F2 over it asks; Reload cannot read it either and says why.
    Touch(file, std::string("\xFF\xFE" "abc", 5));
    w->Memo1()->Core().InsertText("; typed ");
    b.prompt.records.clear();
    b.prompt.choiceAnswers = {0}; // Reload
    QTest::keyClick(w->ActiveEditor(), Qt::Key_F2);
    ASSERT_EQ(b.prompt.records.size(), 2u);
    EXPECT_EQ(b.prompt.records[1].kind, PromptKind::Error);
    EXPECT_NE(b.prompt.records[1].text.find(why), std::string::npos) << b.prompt.records[1].text;
    EXPECT_TRUE(w->Modified());
    w->SetModified(false);
}

// A line appended from a shell while the file is open: same inode, same
// second perhaps, another size.
void AppendOutside(const std::string &file, const std::string &line)
{
    std::ofstream(file, std::ios::app) << line;
}

// The last prompt, when it is the question about a file changed outside.
const ScriptedPrompt::Record *OutsideQuestion(const ScriptedPrompt &p)
{
    return !p.records.empty() && p.records.back().what == "ask" ? &p.records.back() : nullptr;
}

TEST(IdeReload, SavingOverAFileChangedOutsideAsksFirst)
{
    enum Choice { Reload, Overwrite, SaveAs, Cancel };
    const struct {
        Choice choice;
        const char *name;
    } cases[] = {{Reload, "reload"}, {Overwrite, "overwrite"}, {SaveAs, "save as"}, {Cancel, "cancel"}};
    TIdeBench b;
    const std::string project = b.DemoProject();
    const std::string dir = std::filesystem::path(project).parent_path().string() + "/";
    TMANForm &f = b.Start(true, project);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir + "OUT.ASM", other = dir + "OTHER.ASM";
        std::filesystem::remove(other);
        test::WriteFileText(file, "; loaded\n");
        f.OpenSource(file, 1, 1, -1);
        TSRCForm *w = f.FindSource(file);
        ASSERT_TRUE(w);
        QWidget *editor = w->ActiveEditor();
        // Typed and saved with F2, nothing changed outside: no question.
        QTest::keyClicks(editor, "; typed ");
        b.prompt.records.clear();
        QTest::keyClick(editor, Qt::Key_F2);
        EXPECT_EQ(OutsideQuestion(b.prompt), nullptr);
        // (The editor writes its lines with CR LF.)
        const std::string saved = "; typed ; loaded\n";
        EXPECT_EQ(test::ReadFileText(file), saved);
        // A line from outside, a line typed, F2.
        AppendOutside(file, "; from outside\n");
        QTest::keyClicks(editor, "; more ");
        b.prompt.choiceAnswers.push_back(int(c.choice));
        if (c.choice == SaveAs)
            b.prompt.textAnswers.push_back(other);
        QTest::keyClick(editor, Qt::Key_F2);
        const ScriptedPrompt::Record *q = OutsideQuestion(b.prompt);
        if (c.choice == SaveAs) {
            // The save dialog came after the question.
            ASSERT_GE(b.prompt.records.size(), 2u);
            q = &b.prompt.records[b.prompt.records.size() - 2];
            EXPECT_EQ(b.prompt.records.back().what, "file");
        }
        ASSERT_TRUE(q && q->what == "ask");
        EXPECT_NE(q->text.find(file), std::string::npos) << q->text;
        EXPECT_EQ(q->captions, (std::vector<std::string>{"&Reload", "&Overwrite", "Save &as...", "Cancel"}));
        const std::string onDisk = test::ReadFileText(file);
        const std::string edited = "; typed ; more ; loaded\n";
        switch (c.choice) {
        case Reload:
            // The file as it is now, in the window; the typing gone.
            EXPECT_EQ(onDisk, saved + "; from outside\n");
            EXPECT_EQ(w->Memo1()->Core().GetLineText(2), "; from outside");
            EXPECT_FALSE(w->Modified());
            break;
        case Overwrite:
            EXPECT_EQ(onDisk, edited);
            EXPECT_FALSE(w->Modified());
            break;
        case SaveAs:
            // The outside line stays in its file; the window goes with the
            // new one.
            EXPECT_EQ(onDisk, saved + "; from outside\n");
            EXPECT_EQ(test::ReadFileText(other), edited);
            EXPECT_EQ(w->FileName(), other);
            EXPECT_FALSE(w->Modified());
            break;
        case Cancel:
            EXPECT_EQ(onDisk, saved + "; from outside\n");
            EXPECT_TRUE(w->Modified());
            break;
        }
        // After the answer the file counts as seen: the next F2 asks nothing.
        if (c.choice != Cancel) {
            b.prompt.records.clear();
            QTest::keyClicks(editor, "; again ");
            QTest::keyClick(editor, Qt::Key_F2);
            EXPECT_EQ(OutsideQuestion(b.prompt), nullptr);
            EXPECT_FALSE(w->Modified());
        }
        w->SetModified(false);
        delete f.MDIHost->activeSubWindow();
        ASSERT_TRUE(b.WaitFor([&] { return f.MDIHost->subWindowList().isEmpty(); }));
    }
}

// Make saves the modified sources first: the same question, and a file
// replaced under the same name with the same size and time (a new inode,
// as editors that write a copy and rename it do) counts as changed too.
TEST(IdeReload, MakeAsksBeforeWritingOverAFileReplacedOutside)
{
    TIdeBench b;
    const std::string project = b.DemoProject();
    const std::string source = std::filesystem::path(project).parent_path().string() + "/" + DemoSourceName;
    TMANForm &f = b.Start(true, project);
    f.OpenSource(source, 1, 1, -1);
    TSRCForm *w = f.FindSource(source);
    ASSERT_TRUE(w);
    const std::string loaded = test::ReadFileText(source);
    const auto time = std::filesystem::last_write_time(source);
    std::string replaced = loaded;
    replaced[0] = '#'; // same length
    const std::string copy = source + ".new";
    test::WriteFileText(copy, replaced);
    std::filesystem::last_write_time(copy, time);
    std::filesystem::rename(copy, source);
    QTest::keyClicks(w->ActiveEditor(), ";");
    b.prompt.choiceAnswers.push_back(3); // Cancel: nothing written
    f.ActionOf("Make1")->trigger();
    const ScriptedPrompt::Record *q = nullptr;
    for (const auto &r : b.prompt.records)
        if (r.what == "ask")
            q = &r;
    ASSERT_TRUE(q);
    EXPECT_NE(q->text.find(source), std::string::npos);
    EXPECT_EQ(test::ReadFileText(source), replaced);
    EXPECT_TRUE(w->Modified());
}

} // namespace
} // namespace orlo
