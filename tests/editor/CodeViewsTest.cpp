// The disassembly line window and window, the source window's record
// handling, splits, close query and bracket match, offscreen.
#include "CodeViewTestHost.h"

#include "common/Prompt.h"
#include "editor/BracketMatch.h"
#include "editor/forms/DasmWindow.h"
#include "editor/forms/SourceWindow.h"
#include "mcs51/Instructions.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace orlo {
namespace {

using test::TCodeViewTestHost;

TEST(DasmLines, WindowFromAnAddress)
{
    TCodeViewTestHost h;
    h.Code[0x100] = 0x02; // LJMP
    h.Code[0x103] = 0x74; // MOV A,#
    h.Code[0x105] = 0x00; // NOP
    auto &w = h.Lines;
    EXPECT_EQ(w.LineToAddr(5), -1); // empty window: the painter queues, never moves it
    EXPECT_EQ(w.TakePendingAnchor(), 4);
    EXPECT_TRUE(w.ShowAt(0x100));
    EXPECT_EQ(w.DasmLineToAddr(0x101), 0x100);
    EXPECT_EQ(w.DasmLineToAddr(0x102), 0x103);
    EXPECT_EQ(w.DasmLineToAddr(0x103), 0x105);
    EXPECT_EQ(w.Cells(), TDasmLines::MinCells);
    EXPECT_FALSE(w.ShowAt(0x105)); // one of the first ten: no rebuild
    EXPECT_EQ(w.WindowBase(), 0x100);
    // A painted line beyond the window only queues the re-anchor.
    EXPECT_EQ(w.LineToAddr(0x101 + 51), -1);
    EXPECT_EQ(w.WindowBase(), 0x100);
    EXPECT_EQ(w.TakePendingAnchor(), 0x100 + 51);
    // Outside the painter the window re-anchors at the line's index.
    EXPECT_EQ(w.DasmLineToAddr(0x101 + 51), 0x100 + 51);
    EXPECT_EQ(w.WindowBase(), 0x100 + 51);
    // Addresses wrap at FFFFh; line indexes of FFFFh and above show nothing.
    h.Code[0xFFFE] = 0x02;
    EXPECT_TRUE(w.ShowAt(0xFFFE));
    EXPECT_EQ(w.Cell(1), 0x0001);
    EXPECT_EQ(w.DasmLineToAddr(0x10000), -1);
    EXPECT_EQ(w.DasmLineToAddr(0), w.DasmLineToAddr(1));
    // The window grows with the view's rows.
    w.SetViewRows(60);
    EXPECT_EQ(w.Cells(), 61);
}

// Instruction starts and bytes of an sdas8051 listing.
struct Listing {
    std::vector<int> starts;
    std::map<int, uint8_t> bytes;
};

Listing AssembleMixed(const std::filesystem::path &dir)
{
    static const char *const ins[] = {"mov a,#0x12", "nop", "ljmp 0x1234", "inc r0", "mov 0x30,#0x5a",
                                      "sjmp .", "mov dptr,#0xbeef", "add a,r7", "lcall 0x0300", "mov r1,#7",
                                      "cjne a,#3,.", "rr a", "mov 0x40,0x41", "push acc", "movx @dptr,a"};
    std::ostringstream src;
    src << "\t.area CSEG (ABS,CODE)\n\t.org 0x100\n";
    for (int i = 0; i < 80; ++i)
        src << "\t" << ins[(i * 7) % 15] << "\n";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "mixed.asm") << src.str();
    auto r = test::RunProgram("/usr/bin/sdas8051", {"-l", (dir / "mixed.asm").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    Listing out;
    std::ifstream lst(dir / "mixed.lst");
    std::regex re(R"(^\s+([0-9A-F]{6}) ((?:[0-9A-F]{2} )+)\s*\[)");
    std::string line;
    while (std::getline(lst, line)) {
        std::smatch m;
        if (!std::regex_search(line, m, re))
            continue;
        int a = std::stoi(m[1], nullptr, 16);
        out.starts.push_back(a);
        std::istringstream b(m[2]);
        std::string x;
        while (b >> x)
            out.bytes[a++] = uint8_t(std::stoi(x, nullptr, 16));
    }
    return out;
}

TEST(DasmWindow, SixtyRowsStayPutAndFollowTheAssemblersListing)
{
    if (!test::HaveProgram("sdas8051"))
        GTEST_SKIP() << "sdas8051 not installed";
    TCodeViewTestHost h;
    test::TempDir dir;
    const Listing lst = AssembleMixed(dir.path());
    ASSERT_GE(lst.starts.size(), 60u);
    for (auto [a, b] : lst.bytes)
        h.Code[size_t(a)] = b;

    TDASMForm form(h);
    auto *ed = form.DASMemo();
    form.resize(700, 100);
    form.show();
    // Grow the window until the editor shows 60 rows.
    form.resize(700, 100 + (60 - ed->Core().Rows()) * ed->LineHeight());
    QApplication::processEvents();
    ASSERT_EQ(ed->Core().Rows(), 60);

    form.ShowDasmAt(0x100, true);
    for (int i = 0; i < 5; ++i) {
        ed->viewport()->repaint();
        QApplication::processEvents();
        EXPECT_EQ(ed->Core().TopLine(), 0x101);
        EXPECT_EQ(h.Lines.WindowBase(), 0x100);
    }
    EXPECT_GE(h.Lines.Cells(), 61);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(h.Lines.DasmLineToAddr(0x101 + i), lst.starts[size_t(i)]) << "row " << i;
    // Every painted row has its address: no row waits for a re-anchor.
    for (int row = 0; row < 60; ++row)
        EXPECT_EQ(h.Lines.LineToAddr(0x101 + row), lst.starts[size_t(row)]);
    EXPECT_EQ(h.Lines.TakePendingAnchor(), -1);

    // A page down: the window re-anchors at the new top once, after the paint.
    ed->SetTopLine(0x101 + 200);
    for (int i = 0; i < 5; ++i) {
        ed->viewport()->repaint();
        QApplication::processEvents();
    }
    EXPECT_EQ(ed->Core().TopLine(), 0x101 + 200);
    EXPECT_EQ(h.Lines.WindowBase(), 0x100 + 200);

    // Address breakpoint on the caret's line, toggled twice.
    ed->GotoLineCol(0x101 + 200, 1);
    form.ToggleBreakAtCaret();
    ASSERT_EQ(h.BreakLists.DasmBreakList.size(), 1u);
    EXPECT_EQ(h.BreakLists.DasmBreakList[0].Address, 0x100 + 200);
    form.ToggleBreakAtCaret();
    EXPECT_TRUE(h.BreakLists.DasmBreakList.empty());
    form.RunToHere();
    EXPECT_EQ(h.Log.back(), "run to " + std::to_string(0x100 + 200));
}

std::string WriteSource(const std::string &name, const std::string &text)
{
    // One folder for the process, which no other run of this test shares.
    static test::TempDir dir;
    std::ofstream(dir / name, std::ios::binary) << text;
    return (dir / name).string();
}

TEST(SourceWindow, BreakpointsFromTheKeyboardFollowEdits)
{
    TCodeViewTestHost h;
    const std::string file = WriteSource("main.c", "int a;\nvoid main(void)\n{\n  a = 1;\n  a = 2;\n  a = 3;\n}\n");
    h.LineTable[file] = {{4, 0x10}, {5, 0x13}, {6, 0x16}};
    TSRCForm w(h, file);
    w.resize(500, 300);
    w.show();
    auto *m = w.Memo1();
    for (int line : {4, 5, 6}) {
        m->GotoLineCol(line, 1);
        QTest::keyClick(m, Qt::Key_F8, Qt::ControlModifier);
    }
    ASSERT_EQ(h.BreakLists.BreakList.size(), 3u);
    EXPECT_EQ(h.BreakLists.BreakList[1].Address, 0x13);
    EXPECT_EQ(h.BreakLists.BreakAddresses(), (std::vector<uint16_t>{0x10, 0x13, 0x16}));
    m->Core().AddErrorMark(5, 1);

    // Deleting line 1 moves all three; deleting line 5 (the third) drops it.
    m->GotoLineCol(1, 1);
    m->Core().ProcessCommand(ccDelLine);
    m->GotoLineCol(5, 1);
    m->Core().ProcessCommand(ccDelLine);
    ASSERT_EQ(h.BreakLists.BreakList.size(), 2u);
    EXPECT_EQ(h.BreakLists.BreakList[0].Line, 3);
    EXPECT_EQ(h.BreakLists.BreakList[1].Line, 4);

    // Toggling again removes the record and the marker.
    m->GotoLineCol(3, 1);
    QTest::keyClick(m, Qt::Key_F8, Qt::ControlModifier);
    ASSERT_EQ(h.BreakLists.BreakList.size(), 1u);
    EXPECT_EQ(h.BreakLists.BreakList[0].Line, 4);

    // Records of a reopened window come back as markers.
    TSRCForm again(h, file);
    int marks = 0;
    for (const auto &mk : again.Memo1()->Core().MarkerList())
        marks += mk.Kind == MarkerBreak;
    EXPECT_EQ(marks, 1);

    // Run to here on a line without code says so; on a line with code it runs.
    m->GotoLineCol(1, 1);
    w.RuntoHere();
    EXPECT_EQ(h.Log.back(), "inform No code generated for this line");
    m->Core().SetModified(false);
}

TEST(SourceWindow, SplitsFollowThe58PixelRule)
{
    TCodeViewTestHost h;
    TSRCForm w(h, WriteSource("s.asm", "  nop\n"));
    w.resize(400, 300);
    w.show();
    w.DragHSplit(0, 30); // 30 px left of the splitter: too small
    EXPECT_EQ(w.SplitEditorB(), nullptr);
    w.DragHSplit(0, 360); // Memo1 would keep 40 px
    EXPECT_EQ(w.SplitEditorB(), nullptr);
    w.DragHSplit(0, 150);
    ASSERT_NE(w.SplitEditorB(), nullptr);
    EXPECT_EQ(w.Memo1Width(), 250);
    EXPECT_EQ(w.Memo1()->x() + w.Memo1()->width(), 400);
    // The split editor shares the text.
    w.SplitEditorB()->Core().TypeText("x");
    EXPECT_EQ(w.Memo1()->Core().GetLineText(1), "x  nop");
    w.DragVSplit(0, 100);
    ASSERT_NE(w.SplitEditorA(), nullptr);
    EXPECT_EQ(w.Memo1Height(), 200);
    // Resizing keeps the proportions.
    w.resize(800, 600);
    QApplication::processEvents();
    EXPECT_EQ(w.Memo1Width(), 500);
    EXPECT_EQ(w.Memo1Height(), 400);
    w.DragHSplit(300, 760); // Memo1 left with 40 px: the split goes
    EXPECT_EQ(w.SplitEditorB(), nullptr);
    EXPECT_EQ(w.ActiveEditor(), w.Memo1());
    w.Memo1()->Core().SetModified(false);
}

// A line longer than the editor holds is split at loading: the user is told
// then, and asked before a save writes the split lines; No leaves the file.
TEST(SourceWindow, SplitLongLinesAreToldAtLoadingAndAskedAtSaving)
{
    TCodeViewTestHost h;
    ScriptedPrompt prompt;
    ScopedPrompt scoped(prompt);
    const std::string text = "; " + std::string(40000, 'x') + "\n\tNOP\n";
    const std::string file = WriteSource("long.asm", text);
    TSRCForm w(h, file);
    ASSERT_EQ(prompt.records.size(), 1u);
    EXPECT_EQ(prompt.records[0].text, file + " has lines longer than 32767 characters. They were split into several "
                                             "lines; saving changes the file.");
    EXPECT_GT(w.Memo1()->Core().GetLineCount(), 3);
    prompt.buttonAnswers = {BtnNo};
    std::string error;
    EXPECT_FALSE(w.Save(&error));
    EXPECT_EQ(error, "not saved");
    EXPECT_EQ(prompt.records.back().kind, PromptKind::Confirmation);
    EXPECT_EQ(test::ReadFileText(file), text);
    prompt.buttonAnswers = {BtnYes};
    EXPECT_TRUE(w.Save(&error)) << error;
    EXPECT_NE(test::ReadFileText(file), text);
    const size_t asked = prompt.records.size();
    EXPECT_TRUE(w.Save(&error)) << "the file now holds what is shown";
    EXPECT_EQ(prompt.records.size(), asked);
}

TEST(SourceWindow, CloseQueryAndNonameNumbers)
{
    TCodeViewTestHost h;
    ScriptedPrompt prompt;
    SetPrompt(&prompt);
    {
        TSRCForm w(h, WriteSource("q.c", "int x;\n"));
        w.show();
        w.Memo1()->Core().TypeText("y");
        prompt.buttonAnswers = {BtnCancel};
        EXPECT_FALSE(w.close());
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(w.Memo1()->Core().GetLineText(1), "yint x;");
        ASSERT_EQ(prompt.records.size(), 1u);
        EXPECT_NE(prompt.records[0].text.find("q.c has changed"), std::string::npos);
        // Yes, and the save wrote nothing: the window stays with its text.
        prompt.buttonAnswers = {BtnYes};
        EXPECT_FALSE(w.close());
        EXPECT_NE(std::find(h.Log.begin(), h.Log.end(), "save " + w.FileName()), h.Log.end());
        EXPECT_EQ(w.Memo1()->Core().GetLineText(1), "yint x;");
        // Yes, and saved: it closes.
        h.Save = [&w](const std::string &) { w.Save(); };
        prompt.buttonAnswers = {BtnYes};
        EXPECT_TRUE(w.close());
        EXPECT_EQ(test::ReadFileText(w.FileName()).substr(0, 7), "yint x;");
    }
    SetPrompt(nullptr);
    struct Case {
        const char *caption;
        int number;
    };
    for (Case c : {Case{"NONAME3", 3}, Case{"NONAME255", 255}, Case{"NONAME256", -1}, Case{"NONAME", -1},
                   Case{"NONAME1x", -1}, Case{"/p/main.c", -1}})
        EXPECT_EQ(NonameNumber(c.caption), c.number) << c.caption;
}

TEST(SourceWindow, OperandHintWordOfAnAssemblerLine)
{
    const struct {
        const char *line;
        int caret;
        int word; // 0-based start of the mnemonic, -1 none
    } cases[] = {
        {"        MOV     A,R0", 10, 8},
        {"LOOP:   DJNZ R7,LOOP", 2, -1},  // the colon is after the caret
        {"LOOP:   DJNZ R7,LOOP", 10, 8},  // on DJNZ
        {"TABLE:  DB 1,2,3", 10, -1},     // a data directive
        {"        ; comment", 12, -1},
        {"", 1, -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(InstructionWordAt(c.line, c.caret), c.word) << c.line << " @" << c.caret;
}

TEST(BracketMatch, Cases)
{
    struct Case {
        std::vector<std::string> text;
        int line, col, cls;
        bool ok;
        int mline, mcol;
    };
    const std::vector<Case> cases = {
        {{"f(a(b)c)"}, 1, 2, 1, true, 1, 8},
        {{"f(a(b)c)"}, 1, 8, 1, true, 1, 2},
        {{"f(\")\")"}, 1, 2, 1, true, 1, 6},              // bracket in a string
        {{"x = (1 /* ) */", " + 2)"}, 1, 5, 1, true, 2, 5}, // in a block comment
        {{"mov a,#(3 ; )", " )"}, 1, 8, 2, true, 2, 2},     // assembler comment
        {{"(( a"}, 1, 1, 1, true, 1, 5},                  // no partner: end of text
        {{"a )"}, 1, 3, 1, true, 1, 1},                   // no opening one
        {{"abc"}, 1, 2, 1, false, 0, 0},
    };
    for (const auto &c : cases) {
        TBracketMatch m;
        auto text = [&](int l) { return c.text[size_t(l - 1)]; };
        const bool ok = MatchBracket(text, int(c.text.size()), c.line, c.col, c.cls, m);
        EXPECT_EQ(ok, c.ok) << c.text[0];
        if (ok) {
            EXPECT_EQ(m.Line, c.mline) << c.text[0];
            EXPECT_EQ(m.Col, c.mcol) << c.text[0];
        }
    }
    // Nesting beyond 155 gives no match instead of running off the stack.
    std::string deep(200, '(');
    TBracketMatch m;
    EXPECT_FALSE(MatchBracket([&](int) { return deep; }, 1, 1, 1, 1, m));
}

} // namespace
} // namespace orlo

// ---- disassemble-to-file dialog ----
#include "editor/forms/DisasmDialog.h"
#include <QLineEdit>
#include "toolchain/project/MessageSink.h"

namespace orlo {
namespace {

TEST(DisasmDialog, AddressTexts)
{
    struct Case {
        const char *text;
        long value; // -1: refused
    };
    for (Case c : {Case{"100", 100}, Case{"100H", 256}, Case{"100h", 256}, Case{"$100", 256}, Case{"FFFFH  ", 0xFFFF},
                   Case{"10000H", -1}, Case{"65536", -1}, Case{"12G", -1}, Case{"", -1}, Case{"H", -1}})
        EXPECT_EQ(ParseDisasmAddress(c.text) ? long(*ParseDisasmAddress(c.text)) : -1, c.value) << c.text;
}

std::string IntelHex(const std::vector<uint8_t> &bytes)
{
    std::string out;
    char buf[32];
    for (size_t at = 0; at < bytes.size(); at += 16) {
        const size_t n = std::min<size_t>(16, bytes.size() - at);
        unsigned sum = unsigned(n) + unsigned(at >> 8) + unsigned(at & 0xFF);
        std::snprintf(buf, sizeof buf, ":%02X%04X00", unsigned(n), unsigned(at));
        out += buf;
        for (size_t i = 0; i < n; ++i) {
            std::snprintf(buf, sizeof buf, "%02X", bytes[at + i]);
            out += buf;
            sum += bytes[at + i];
        }
        std::snprintf(buf, sizeof buf, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
        out += buf;
    }
    return out + ":00000001FF\n";
}

TEST(DisasmDialog, ExportMatchesOrlotoolAndRefusesARangeBeyondTheCodeSpace)
{
    test::TempDir dir;
    std::vector<uint8_t> code = {0x74, 0x12, 0x00, 0x02, 0x12, 0x34, 0x75, 0x30, 0x5A, 0x08, 0x80, 0xFE,
                                 0x90, 0xBE, 0xEF, 0x2F, 0x12, 0x03, 0x00, 0x79, 0x07, 0xB4, 0x03, 0xFD};
    test::WriteFileText(dir / "code.hex", IntelHex(code));
    code.resize(0x10000, 0xFF);

    TDisAsmSettings settings;
    TDisAsm dialog(settings, false);
    RecordingMessageSink messages;
    // A range beyond FFFFh is refused with message 665; the export does not run.
    auto okWith = [&](const char *start, const char *end) {
        return ExecuteDisassembleDialog(dialog, messages, [&](TDisAsm &d) {
            d.StartEdit()->setText(start);
            d.EndEdit()->setText(end);
            d.FileEdit()->setText(QString::fromStdString((dir / "ours.lst").string()));
            return true;
        });
    };
    EXPECT_FALSE(okWith("0", "10000H"));
    ASSERT_FALSE(messages.entries.empty());
    EXPECT_EQ(messages.entries.back().text, "Object file address error");
    EXPECT_FALSE(okWith("20H", "10H")); // end below start
    // Cancel: nothing reported.
    const size_t before = messages.entries.size();
    EXPECT_FALSE(ExecuteDisassembleDialog(dialog, messages, [](TDisAsm &) { return false; }));
    EXPECT_EQ(messages.entries.size(), before);

    ASSERT_TRUE(okWith("0", "17H"));
    EXPECT_EQ(settings.DisasmEnd, 0x17u);
    settings.UseOrloDef = false;
    TDisassembler dis([&code](uint16_t a) { return code[a]; });
    TDisasmControl control;
    TRegisterDefState registers;
    TDisasmExportContext ctx{dis, control, registers, settings, messages, false};
    ASSERT_TRUE(ExportDisassembly(ctx));

    const auto r = test::RunProgram(test::ProgramPath("orlotool"),
                                    {"dasm", "--export", "listing", (dir / "code.hex").string(), "0", "0x17",
                                     "--output", (dir / "theirs.lst").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(test::ReadFileText(dir / "ours.lst"), test::ReadFileText(dir / "theirs.lst"));
}

} // namespace
} // namespace orlo
