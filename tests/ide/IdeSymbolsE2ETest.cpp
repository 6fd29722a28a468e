// A user's first own program in the real main window, offscreen: an ordinary
// 8051 source with the chip's register and bit names builds only with the
// project's predefine option on; after Make the program's labels are known
// to Search > Goto address/label, to the memory view's Goto, to a watch and
// to the hint; the SFR view's "Add to watch" shows the register's value; the
// trace list names the source line and file of the executed instructions.
#include "CProject.h"
#include "IdeBench.h"
#include "S51Stop.h"
#include "support/IdeDebugAccess.h"
#include "tests/run/Programs.h"
#include "tests/run/RunPrograms.h"

#include "common/Helpers.h"
#include "common/forms/ModalRunner.h"
#include "builder/forms/ProjectOptionsDialog.h"
#include "debuginfo/expr/WatchTree.h"
#include "debuginfo/forms/WatchWindow.h"
#include "editor/forms/SourceWindow.h"
#include "ide/forms/IdeViews.h"
#include "ide/forms/MainSource.h"
#include "views/forms/MemoryViewForm.h"
#include "views/forms/RegisterForms.h"
#include "views/forms/TracerForm.h"
#include "toolchain/hex/IntelHex.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace orlo {
namespace {

using test::TIdeBench;

const char *const FirstProgram = R"(; A first program: timer 1 clocks the serial port, a byte goes out on
; every pass and P1.0 toggles; LOOP runs for ever.
        ORG     0
        LJMP    START

        ORG     100H
START:  MOV     SP,#60H
        MOV     TMOD,#20H
        MOV     TH1,#0FDH
        MOV     SCON,#50H
        SETB    TR1
        CLR     EA
        MOV     R7,#0
LOOP:   MOV     A,R7
        ACALL   DOUBLE
        MOV     SBUF,A
        CLR     TI
        CPL     P1.0
        INC     R7
        MOV     DPTR,#TABLE
        ANL     A,#7
        MOVC    A,@A+DPTR
        MOV     R6,A
        SJMP    LOOP

DOUBLE: RL      A
        RET

TABLE:  DB      1,2,3,5,8,13,21,34
        END
)";

int LineOf(const std::string &text)
{
    std::istringstream in(FirstProgram);
    std::string line;
    for (int n = 1; std::getline(in, line); ++n)
        if (line.find(text) != std::string::npos)
            return n;
    return -1;
}

std::string AllMessages(TMANForm &f)
{
    std::string s;
    for (const auto &g : f.Messages.Groups()) {
        s += g.Node.Text + "\n";
        for (const auto &i : g.Items)
            s += "  " + i.Text + "\n";
    }
    return s;
}

int SymbolAddress(const TAssembler &a, const std::string &name)
{
    for (const TAsmScopeSymbol &s : a.AsmGlobalSymbols)
        if (s.Name.substr(0, s.Name.find_last_not_of(' ') + 1) == name)
            return s.Address;
    for (const TAsmProcedureScope &p : a.AsmProcedures)
        for (const TAsmScopeSymbol &s : p.Symbols)
            if (s.Name.substr(0, s.Name.find_last_not_of(' ') + 1) == name)
                return s.Address;
    return -1;
}

bool SaidErrorInExpression(const ScriptedPrompt &p)
{
    for (const auto &r : p.records)
        if (r.what == "message" && r.text.find("Error in expression") != std::string::npos)
            return true;
    return false;
}

// The user watch of an expression at the top of the watch window (null: none).
TWatchNode *TopWatch(TWatchTree &tree, const std::string &expression)
{
    for (const auto &n : tree.Top)
        if (n->Item && n->Item->Expression == expression)
            return n.get();
    return nullptr;
}

// The text of a node as the watch window shows it.
std::string NodeText(TWatchTree &tree, TWatchNode *node)
{
    uint8_t changed = 0;
    std::string text;
    tree.WatchNodeText(node, changed, text);
    return text;
}

TEST(IdeSymbolsEndToEnd, FirstProgramKnowsItsNamesInEveryView)
{
    TIdeBench b;
    std::string error;
    const std::string project =
        WriteAsmProject((b.dir / "first").string(), "FIRST.PRJ", "first.asm", FirstProgram, error);
    ASSERT_FALSE(project.empty()) << error;
    TMANForm &f = b.Start(true, project);
    auto &views = *f.ViewSet;

    // Predefine off: the chip's names are unknown identifiers.
    f.Project.ProjectSettings.PredefineSfr = 0;
    // (A failed build resets nothing, so no refresh follows it.)
    f.ActionOf("Make1")->trigger();
    EXPECT_TRUE(f.Messages.BuildFailed);
    EXPECT_NE(AllMessages(f).find("Unknow identifier"), std::string::npos) << AllMessages(f);
    EXPECT_EQ(f.Debug.State().DebugInfoLoaded, 0);

    // Predefine on (the new project's default): it builds, and the program's
    // symbols are loaded.
    f.Project.ProjectSettings.PredefineSfr = 1;
    ASSERT_TRUE(b.Make());
    ASSERT_FALSE(f.Messages.BuildFailed) << AllMessages(f);
    ASSERT_EQ(f.Debug.State().DebugInfoLoaded, 1);
    // The steps' line tables stay with the symbols.
    EXPECT_TRUE(f.Debug.Control()->BuiltinAsmBuild());
    EXPECT_FALSE(f.Debug.Lines.Modules.empty());
    const int loop = SymbolAddress(f.Assembler, "LOOP");
    const int twice = SymbolAddress(f.Assembler, "DOUBLE");
    const int table = SymbolAddress(f.Assembler, "TABLE");
    ASSERT_GT(loop, 0x100);
    ASSERT_GT(twice, loop);
    ASSERT_GT(table, twice);

    // The watch window's symbol tree: the main source on top, the labels under it.
    TWatchTree &tree = f.Code->Watch()->Tree;
    ASSERT_NE(tree.SymbolTreeNode, nullptr);
    EXPECT_NE(tree.SymbolTreeNode->Text.find("first.asm"), std::string::npos) << tree.SymbolTreeNode->Text;
    std::string names;
    for (const auto &c : tree.SymbolTreeNode->Children)
        names += c->Text + " ";
    for (const char *name : {"LOOP", "DOUBLE", "TABLE", "START"})
        EXPECT_NE(names.find(name), std::string::npos) << names;

    // Search > Goto address/label with LOOP: the source window at LOOP's line.
    b.prompt.textAnswers.push_back(std::string("LOOP"));
    f.ActionOf("GotoAddress1")->trigger();
    EXPECT_FALSE(SaidErrorInExpression(b.prompt));
    TSRCForm *w = f.ActiveSource();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Memo1()->Core().CaretLine(), LineOf("LOOP:"));

    // A breakpoint on LOOP's line: a plain ball until debugging starts.
    f.ToggleBreakpoint();
    ASSERT_EQ(f.Lists().BreakList.size(), 1u);
    EXPECT_EQ(w->Memo1()->Core().MarginGlyphs(LineOf("LOOP:")).Column1, 19);

    // The caret on DOUBLE in a comment-free line with code: the hint of the
    // name; the memory view's Goto offers it and goes there.
    const int callLine = LineOf("ACALL   DOUBLE");
    w->Memo1()->GotoLineCol(callLine, 19);
    QTest::keyRelease(w->Memo1(), Qt::Key_Right);
    EXPECT_EQ(w->CaretExpr(), "DOUBLE");
    TDataBase *code = views.Memory[TagCode];
    f.OpenSubForm(TagCode);
    b.prompt.records.clear();
    b.prompt.textAnswers.push_back(std::string("DOUBLE"));
    code->Goto1->trigger();
    ASSERT_FALSE(b.prompt.records.empty());
    EXPECT_EQ(b.prompt.records.front().text, "|DOUBLE");
    EXPECT_FALSE(SaidErrorInExpression(b.prompt));
    EXPECT_EQ(code->DataGrid->currentIndex().row(), twice / 16);
    EXPECT_EQ(code->DataGrid->currentIndex().column(), twice % 16 + 1);

    // A line without code ("LOOP runs for ever" in the comment): the hint
    // evaluates LOOP all the same.
    w->Memo1()->GotoLineCol(2, 34);
    QTest::keyRelease(w->Memo1(), Qt::Key_Right);
    EXPECT_EQ(w->CaretExpr(), "LOOP");
    const std::string hint = w->HintText().toStdString();
    EXPECT_EQ(hint.rfind("LOOP: ", 0), 0u) << hint;

    // A watch on TABLE: its value, not error 303.
    f.OpenSubForm(TagWatch);
    f.Code->Watch()->AddToWatch("TABLE");
    TWatchNode *watch = TopWatch(tree, "TABLE");
    ASSERT_NE(watch, nullptr);
    const std::string watched = NodeText(tree, watch);
    EXPECT_EQ(watch->Item->Error, 0) << watched;
    EXPECT_EQ(watched.find("303"), std::string::npos) << watched;

    // Run a few instructions past LOOP: the trace list shows their source
    // lines and the file.
    for (int i = 0; i < 12; ++i) {
        const int before = f.RefreshCount();
        f.TraceBtnClick();
        ASSERT_TRUE(b.WaitForStop(before));
    }
    ASSERT_GE(f.Trace.TraceFrameCount, 1);
    // Debugging has started: the ball with the tick on a line with code.
    EXPECT_EQ(w->Memo1()->Core().MarginGlyphs(LineOf("LOOP:")).Column1, 17);
    f.OpenSubForm(TagTrace);
    QTableWidget *grid = views.Tracer->TracerGrid;
    ASSERT_TRUE(b.WaitFor([&] { return grid->rowCount() >= 1 && grid->item(0, 3); }));
    const std::string source = grid->item(0, 3)->text().toStdString();
    const std::string file = grid->item(0, 4)->text().toStdString();
    EXPECT_NE(source.find_first_not_of(' '), std::string::npos) << "no source line";
    EXPECT_NE(std::string(FirstProgram).find(source.substr(source.find_first_not_of(' '))), std::string::npos)
        << source;
    EXPECT_NE(file.find("first.asm"), std::string::npos) << file;

    // The SFR view's "Add to watch" on P1: a top-level watch with P1's value.
    f.OpenSubForm(TagSfr);
    TRegisterForm *sfr = views.SfrView;
    int p1 = 0;
    for (int r = 0; r < sfr->View().RowCount(); ++r)
        if (sfr->View().Rows()[size_t(r)].Name == "P1")
            p1 = r + 1;
    ASSERT_GT(p1, 0);
    sfr->View().SelectRow(p1);
    sfr->AddSFRWatchClick();
    TWatchNode *reg = TopWatch(tree, "P1");
    ASSERT_NE(reg, nullptr);
    const uint8_t port = f.Debug.ReadData(0x90);
    const std::string regText = NodeText(tree, reg);
    EXPECT_NE(regText.find(HexByte(port) + "H"), std::string::npos) << regText;

    // Make again: the trace list of the old code is empty.
    ASSERT_TRUE(b.Make());
    EXPECT_EQ(grid->rowCount(), 0);
    EXPECT_EQ(w->Memo1()->Core().MarginGlyphs(LineOf("LOOP:")).Column1, 19);
    w->Memo1()->Core().SetModified(false);
}

// sdcc's program and OMF file as a user has them: no file named after the
// project, so Load OMF file offers its dialog (cancelled: the error names
// the expected file; then prog.omf is picked). Goto main, a watch on a
// global, a breakpoint on a C line, run, the stop and the values there
// against s51.
TEST(IdeSymbolsEndToEnd, SdccProgramLoadedThroughTheOmfDialog)
{
    if (!test::HaveProgram("sdcc") || !test::HaveProgram("s51"))
        GTEST_SKIP() << "sdcc and s51 are needed";
    test::TProgram p;
    std::string project;
    ASSERT_NO_FATAL_FAILURE(test::CompileCProjectFile(test::CProgram, p, project));
    const auto &cl = p.CLines.at("prog.c");
    TIdeBench b;
    ASSERT_FALSE(std::filesystem::exists(p.Folder / "PROG"));
    TMANForm &f = b.Start(true, project);
    f.Project.ProjectSettings.CompilerSelect = 1; // outside tools: the object file is loaded

    // The dialog cancelled: a failed load whose error names the file looked for.
    f.ActionOf("OMF")->trigger();
    EXPECT_TRUE(f.Messages.BuildFailed);
    EXPECT_EQ(f.Debug.State().DebugInfoLoaded, 0);
    const std::string said = AllMessages(f);
    EXPECT_NE(said.find((p.Folder / "PROG").string()), std::string::npos) << said;
    EXPECT_NE(said.find("project's name without an extension"), std::string::npos) << said;
    ASSERT_FALSE(b.prompt.records.empty());
    EXPECT_EQ(b.prompt.records.back().what, "file");
    EXPECT_EQ(b.prompt.records.back().caption, "Load OMF file");

    // prog.omf picked in the dialog.
    b.prompt.textAnswers.push_back((p.Folder / "prog.omf").string());
    int before = f.RefreshCount();
    f.ActionOf("OMF")->trigger();
    ASSERT_TRUE(b.WaitForStop(before));
    ASSERT_FALSE(f.Messages.BuildFailed) << AllMessages(f);
    ASSERT_EQ(f.Debug.State().DebugInfoLoaded, 1);

    // Search > Goto address/label with main: the C source at main's line.
    b.prompt.records.clear();
    b.prompt.textAnswers.push_back(std::string("main"));
    f.ActionOf("GotoAddress1")->trigger();
    EXPECT_FALSE(SaidErrorInExpression(b.prompt));
    TSRCForm *w = f.ActiveSource();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(std::filesystem::path(w->FileName()).filename(), "prog.c");
    uint32_t mainAddress = 0;
    ASSERT_TRUE(f.ViewSet->EvaluateText("main", mainAddress));
    EXPECT_EQ(mainAddress, p["main"]);

    // A watch on the global s: sdcc gives no type, so it reads as its
    // address (as a label does), with no error.
    f.OpenSubForm(TagWatch);
    TWatchTree &tree = f.Code->Watch()->Tree;
    f.Code->Watch()->AddToWatch("S");
    TWatchNode *watch = TopWatch(tree, "S");
    ASSERT_NE(watch, nullptr);
    const std::string watched = NodeText(tree, watch);
    EXPECT_EQ(watch->Item->Error, 0) << watched;
    EXPECT_NE(watched.find(HexByte(uint8_t(p["s"])) + "H"), std::string::npos) << watched;

    // A breakpoint on line 16 ("r = s + 1;") by Ctrl+F8, run: the stop there.
    f.OpenSource("prog.c", 1, 1, -1);
    w = f.ActiveSource();
    ASSERT_NE(w, nullptr);
    f.activateWindow();
    w->Memo1()->setFocus();
    w->Memo1()->GotoLineCol(16, 1);
    QTest::keyClick(w->Memo1(), Qt::Key_F8, Qt::ControlModifier);
    ASSERT_EQ(f.Lists().BreakList.size(), 1u);
    EXPECT_EQ(f.Lists().BreakList[0].Address, cl.at(16));
    before = f.RefreshCount();
    f.RunBtnClick();
    ASSERT_TRUE(b.WaitFor([&] {
        return f.Debug.Control()->IsIdle() && !f.Debug.State().TargetRunning &&
               f.Debug.State().RefreshState == RefreshIdle && f.RefreshCount() > before;
    }));
    const uint16_t stop = f.Debug.State().TargetPC;
    EXPECT_EQ(stop, cl.at(16));
    const uint8_t s = f.Debug.ReadData(uint8_t(p["s"]));
    const uint8_t r = f.Debug.ReadData(uint8_t(p["r"]));
    const test::TS51Stop theirs = test::S51StopAt(b.dir.path(), p.Folder / "prog.ihx", stop);
    EXPECT_EQ(theirs.pc, stop);
    EXPECT_EQ(theirs.iram[p["s"]], s);
    EXPECT_EQ(theirs.iram[p["r"]], r);
    w->Memo1()->Core().SetModified(false);
}

// Load OMF after another program: the simulator's code memory holds the new
// program's bytes and FFh everywhere else, the image a download leaves in
// the chip's erased flash; nothing of the program loaded before (here an
// AJMP left at 000CH and a block above the new program) stays.
TEST(IdeSymbolsEndToEnd, LoadOmfLeavesNothingOfThePreviousProgram)
{
    if (!test::HaveProgram("sdcc"))
        GTEST_SKIP() << "sdcc is needed";
    test::TProgram p;
    std::string project;
    ASSERT_NO_FATAL_FAILURE(test::CompileCProjectFile(test::CProgram, p, project));
    THexParseResult hex;
    ASSERT_TRUE(ParseIntelHex(test::ReadFileText(p.Folder / "prog.ihx"), 0x10000, hex)) << hex.Error;
    std::vector<uint8_t> expected(0x10000, 0xFF);
    for (const THexRecord &r : hex.Records)
        std::copy(r.Data.begin(), r.Data.end(), expected.begin() + r.Address);

    TIdeBench b;
    TMANForm &f = b.Start(true, project);
    f.Project.ProjectSettings.CompilerSelect = 1;
    auto &code = SessionOf(f.Debug).Images().CodeImage;
    code[0x0C] = 0x01; // the previous program's AJMP 0026H
    code[0x0D] = 0x26;
    std::fill(code.begin() + 0x7000, code.begin() + 0x7100, 0x5A);
    code[0xFFFF] = 0x00;

    b.prompt.textAnswers.push_back((p.Folder / "prog.omf").string());
    const int before = f.RefreshCount();
    f.ActionOf("OMF")->trigger();
    ASSERT_TRUE(b.WaitForStop(before));
    ASSERT_EQ(f.Debug.State().DebugInfoLoaded, 1) << AllMessages(f);
    int differing = 0;
    for (size_t a = 0; a < expected.size(); ++a)
        if (code[a] != expected[a] && ++differing <= 5)
            ADD_FAILURE() << "code memory " << std::hex << a << "h: " << int(code[a]) << "h, the program's image "
                          << int(expected[a]) << "h";
    EXPECT_EQ(differing, 0);
}

// A program loaded through Load OMF, then an Emulator option changed (the
// debug information goes with the reset): the next step loads the same OMF
// file again by itself (no dialog) and steps; the project's outside
// compiler, which is not installed, is never started.
TEST(IdeSymbolsEndToEnd, AnOmfProgramIsLoadedAgainAfterAnOptionChange)
{
    if (!test::HaveProgram("sdcc"))
        GTEST_SKIP() << "sdcc is needed";
    test::TProgram p;
    std::string project;
    ASSERT_NO_FATAL_FAILURE(test::CompileCProjectFile(test::CProgram, p, project));
    TIdeBench b;
    TMANForm &f = b.Start(true, project);
    f.Project.ProjectSettings.CompilerSelect = 1;
    f.Project.ProjectSettings.CompilerPath = (b.dir / "no compiler here").string();

    b.prompt.textAnswers.push_back((p.Folder / "prog.omf").string());
    int before = f.RefreshCount();
    f.ActionOf("OMF")->trigger();
    ASSERT_TRUE(b.WaitForStop(before));
    ASSERT_EQ(f.Debug.State().DebugInfoLoaded, 1) << AllMessages(f);
    auto fileDialogs = [&] {
        return std::count_if(b.prompt.records.begin(), b.prompt.records.end(),
                             [](const auto &r) { return r.what == "file"; });
    };
    const auto dialogsBefore = fileDialogs();

    {
        ScopedModalRunner runner([](QDialog &d) {
            if (qobject_cast<TPrjOptF *>(&d))
                for (QCheckBox *c : d.findChildren<QCheckBox *>())
                    if (c->text() == "Generate HEX file")
                        c->click();
            for (QPushButton *button : d.findChildren<QPushButton *>())
                if (button->text() == "OK") {
                    button->click();
                    break;
                }
            return d.result();
        });
        f.ActionOf("ProjectOption")->trigger();
    }
    ASSERT_EQ(f.Debug.State().DebugInfoLoaded, 0);

    before = f.RefreshCount();
    f.ActionOf("TraceInto1")->trigger();
    ASSERT_TRUE(b.WaitForStop(before));
    const std::string said = AllMessages(f);
    EXPECT_EQ(f.Debug.State().DebugInfoLoaded, 1) << said;
    EXPECT_EQ(said.find("Compiler is not installed"), std::string::npos) << said;
    EXPECT_EQ(fileDialogs(), dialogsBefore);
    EXPECT_NE(f.Debug.State().TargetPC, 0); // the step ran
    uint32_t mainAddress = 0;
    EXPECT_TRUE(f.ViewSet->EvaluateText("main", mainAddress)); // the symbols are back
    EXPECT_EQ(mainAddress, p["main"]);
}

} // namespace
} // namespace orlo
