// The debugger's view of a built-in assembly: scope tree, watch tree,
// predefined registers and the project's include list.
#include "asm/AsmTestSupport.h"

#include "debuginfo/asmdebug/AsmDebugInfo.h"
#include "debuginfo/expr/WatchTree.h"
#include "mcs51/MemoryImages.h"
#include "sim51/TargetModel.h"
#include "toolchain/project/Project.h"

#include <gtest/gtest.h>

using namespace orlo;
using namespace orlo::test;

// Assembles two named procedures that each have their own label L, one unnamed procedure and some
// globals, then loads the assembly's debug information and checks the scope tree, lookup by PC and
// the watch tree built from it.
TEST(AsmDebugInfo, ScopesSymbolsAndTheWatchTree)
{
    AsmRun r;
    ASSERT_TRUE(r.Run("DSEG AT 30H\nCOUNT: DS 1\nCSEG\n"
                      "PROC P1\nP1: SJMP L\nL: RET\nEND\n"
                      "PROC P2\nP2: MOV COUNT,#5\nL: RET\nEND\n"
                      "PROC\nX: NOP\nEND\n"
                      "START: CALL P1\nLIMIT EQU 10\n"))
        << r.Describe();
    TDebugInfo info;
    TMemoryImages images;
    TTargetModel target(images);
    TRegisterDefState regs;
    TExpressionEvaluator eval(info, regs, target);
    TWatchTree tree(eval);
    // The tree is attached to info before the load and the build, so it is joined to the same
    // TDebugInfo when BuildAsmWatchTree adds its items.
    tree.Attach(info);
    const std::string main = (r.Dir / "MAIN.ASM").string();
    LoadAsmDebugInfo(info, r.Asm, main);
    ASSERT_TRUE(info.DebugInfoLoaded);
    TScopeNode *root = info.ScopeRoot;
    ASSERT_TRUE(root->FirstChild);
    EXPECT_EQ(root->FirstChild->Name, "P1");
    EXPECT_EQ(root->FirstChild->NextSibling->Name, "P2");
    // The third child comes from the bare PROC. Its name is empty and its Entry equals its Lowest
    // address.
    const TScopeNode *anon = root->FirstChild->NextSibling->NextSibling;
    ASSERT_TRUE(anon);
    EXPECT_EQ(anon->Name, "");
    EXPECT_EQ(anon->Entry, anon->Lowest);
    // The expected list is in name order, not source order: LIMIT is defined after START but comes
    // second. The procedure-local symbols L and X are not among the root's symbols.
    std::vector<std::string> globals;
    for (const TSymbolNode *s = root->Symbols; s; s = s->Next) {
        globals.push_back(s->Name);
        EXPECT_EQ(s->Language, LanguageAsm);
    }
    EXPECT_EQ(globals, (std::vector<std::string>{"COUNT", "LIMIT", "P1", "P2", "START"}));

    // The evaluator finds them: a local of P2 from inside P2, globals anywhere.
    images.DataImage[0x30] = 0x42;
    TExprValue v;
    ASSERT_TRUE(eval.EvaluateText("COUNT", v));
    EXPECT_EQ(v.Value, 0x42);
    ASSERT_TRUE(eval.EvaluateText("LIMIT", v));
    EXPECT_EQ(v.Kind, 10);
    EXPECT_EQ(v.Value, 10);
    // With the PC at P2's lowest address the evaluator is inside P2, so L means P2's L, not P1's.
    // P2 is MOV COUNT,#5 (3 bytes) and then L: RET, so L is Lowest + 3, which is P2's Highest.
    eval.TargetPC = root->FirstChild->NextSibling->Lowest;
    ASSERT_TRUE(eval.EvaluateText("L", v));
    EXPECT_EQ(v.Kind, 15);
    EXPECT_EQ(v.Value, root->FirstChild->NextSibling->Highest);

    // The root of the built tree is a local-root item whose text is the main path as
    // ShortDebugPath gives it.
    BuildAsmWatchTree(info, main);
    ASSERT_TRUE(tree.SymbolTreeNode);
    EXPECT_EQ(tree.SymbolTreeNode->Item->Kind, WatchKindLocalRoot);
    EXPECT_EQ(tree.SymbolTreeNode->Text, ShortDebugPath(main));
    // Procedures and their symbols side by side under the root, then the globals.
    std::vector<std::string> nodes;
    for (const auto &n : tree.SymbolTreeNode->Children)
        nodes.push_back(n->Text);
    // Each procedure heading is followed by the symbols of its scope, which for P1 include the
    // label P1 itself. The unnamed procedure has an empty heading, and the five globals come last.
    EXPECT_EQ(nodes, (std::vector<std::string>{"P1", "P1", "L", "P2", "P2", "L", "", "X", "COUNT", "LIMIT", "P1",
                                               "P2", "START"}));
    EXPECT_EQ(tree.Top.size(), 2u); // the symbol tree and the local variables
}

// The symbol tree's root names the main source by its path in at most 48
// bytes: a longer path keeps its start and the whole file name.
TEST(AsmDebugInfo, LongSourcePathKeepsItsFileName)
{
    const std::string folder40(40, 'f'), name50 = std::string(46, 'n') + ".asm";
    // Worked lengths: case 2 is 1 + 41 + 6 = 48 bytes and stays whole. Case 3 is 49 bytes, so it
    // becomes 1 + 38 + "..." + 6 = 48. In case 5 the 50-byte name does not fit, so "..." plus its
    // last 45 bytes is kept. In the "é" case the room for the start is 48 − 3 − 10 = 35 bytes; the
    // 34 bytes before "é" fit but the two-byte "é" would not, so the result is 47 bytes.
    const struct {
        std::string path, shown;
    } cases[] = {
        {"/tmp/a/first.asm", "/tmp/a/first.asm"},
        {"/" + std::string(41, 'd') + "/a.asm", "/" + std::string(41, 'd') + "/a.asm"}, // 48 bytes
        {"/" + std::string(42, 'd') + "/a.asm", "/" + std::string(38, 'd') + ".../a.asm"},
        {"/tmp/orlo-test-" + folder40 + "/first/first.asm", "/tmp/orlo-test-" + std::string(20, 'f') + ".../first.asm"},
        {"/x/" + name50, "..." + name50.substr(5)}, // a file name longer than the room keeps its end
        {"first-" + std::string(50, 'z') + ".asm", "..." + std::string(41, 'z') + ".asm"},
        // No character is cut in two: "é" is two bytes.
        {"/" + std::string(22, 'd') + std::string(11, 'e') + "\xC3\xA9" + "dddd/first.asm",
         "/" + std::string(22, 'd') + std::string(11, 'e') + ".../first.asm"},
    };
    // Every case must match its text exactly and never exceed MaxDebugName.
    for (const auto &c : cases) {
        const std::string shown = ShortDebugPath(c.path);
        EXPECT_EQ(shown, c.shown) << c.path;
        EXPECT_LE(shown.size(), MaxDebugName) << c.path;
    }
}

// All 1000 EQU symbols are loaded into the root scope, but the watch tree build adds at most 888
// symbol items.
TEST(AsmDebugInfo, AtMost888SymbolNodes)
{
    std::string src;
    for (int i = 0; i < 1000; ++i)
        src += "S" + std::to_string(i) + " EQU " + std::to_string(i) + "\n";
    AsmRun r;
    ASSERT_TRUE(r.Run(src)) << r.Describe();
    TDebugInfo info;
    size_t nodes = 0;
    // The counter stands in for the tree. Every item the build adds, the root included, increments
    // nodes, and the address of nodes is returned as the item's handle.
    info.AddSymbolTreeItem = [&](void *, const TSymbolTreeItem &) -> void * { return &++nodes; };
    LoadAsmDebugInfo(info, r.Asm, "MAIN.ASM");
    size_t symbols = 0;
    for (const TSymbolNode *s = info.ScopeRoot->Symbols; s; s = s->Next)
        ++symbols;
    EXPECT_EQ(symbols, 1000u);
    BuildAsmWatchTree(info, "MAIN.ASM");
    // One root item and 888 symbols; the other 112 symbols get no item.
    EXPECT_EQ(nodes, 1u + 888u);
}

TEST(AsmDebugInfo, PredefinedRegisters)
{
    TRegisterDefState regs;
    // Only SHOWN lacks RegControlSymbol, and it is the one definition not counted in the six
    // results.
    regs.RegisterDefs = {{"ACC", 0xE0, RegKindByte, RegControlSymbol | RegControlDisplay},
                         {"CY", 0xD7, RegKindSbit, RegControlSymbol},
                         {"TI1", 0x9801, RegKindBit, RegControlSymbol},
                         {"F20", 0x2103, RegKindBit, RegControlSymbol},
                         {"BIG", 0x12345, RegKindConstant, RegControlSymbol},
                         {"SHOWN", 0x80, RegKindByte, RegControlDisplay},
                         {"MOV", 0x81, RegKindByte, RegControlSymbol}};
    const std::vector<TAsmPredefinedSymbol> p = PredefinedRegisterSymbols(regs);
    ASSERT_EQ(p.size(), 6u);
    // Byte and sbit addresses pass through unchanged. TI1 at 9801h gives 98h + 1 = 99h. F20 at
    // 2103h gives (21h − 20h) × 8 + 3 = 0Bh. BIG's 12345h is kept to its low 16 bits.
    EXPECT_EQ(p[0].Value, 0xE0);
    EXPECT_EQ(p[1].Value, 0xD7);
    EXPECT_EQ(p[2].Value, 0x99); // SCON bit 1
    EXPECT_EQ(p[3].Value, 0x0B); // RAM 21h bit 3
    EXPECT_EQ(p[4].Value, 0x2345);

    // With PredefineSfr the names are defined (a keyword is not); a label of
    // a register's name is then error 334; without it nothing is defined.
    AsmRun on;
    on.Asm.Options.PredefineSfr = true;
    on.Asm.Options.PredefinedSymbols = p;
    ASSERT_TRUE(on.Run("MOV A,ACC\nSETB TI1\n")) << on.Describe();
    // The predefined ACC and TI1 values reach the code: E5 E0 for MOV A,ACC and D2 99 for SETB
    // TI1.
    EXPECT_EQ(HexBytes(on.Program()), "E5 E0 D2 99");
    AsmRun label;
    label.Asm.Options.PredefineSfr = true;
    label.Asm.Options.PredefinedSymbols = p;
    EXPECT_FALSE(label.Run("ACC: NOP\n"));
    AsmRun off;
    off.Asm.Options.PredefinedSymbols = p;
    // Without PredefineSfr the same list is given but ACC stays undefined, so the line does not
    // assemble.
    EXPECT_FALSE(off.Run("MOV A,ACC\n"));
}

TEST(AsmDebugInfo, FilesReadAreAddedToTheProjectOnce)
{
    AsmRun r;
    // The two INCLUDE files and the USES file are supplied beside MAIN.ASM; one of them is in a
    // subdirectory.
    ASSERT_TRUE(r.Run("INCLUDE 'DEFS.INC'\nINCLUDE 'more/MACROS.INC'\nCSEG\nUSES 'table.bin'\nNOP\n",
                      {{"DEFS.INC", "X EQU 1\n"}, {"more/MACROS.INC", "Y EQU 2\n"}, {"table.bin", "AB"}}))
        << r.Describe();
    RecordingMessageSink sink;
    TProject project(sink);
    EXPECT_FALSE(AddAsmFilesToProject(project, r.Asm)); // no modules: nothing
    TProjectModule m;
    m.FileName = "MAIN.ASM";
    project.Modules.push_front(m);
    // The names are stored without their directory and in upper case: "more/MACROS.INC" becomes
    // "MACROS.INC" and "table.bin" becomes "TABLE.BIN".
    EXPECT_TRUE(AddAsmFilesToProject(project, r.Asm));
    std::vector<std::string> names;
    for (const TProjectInclude &i : project.Includes)
        names.push_back(i.FileName);
    // Sorted because the test does not fix the order of Includes.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"DEFS.INC", "MACROS.INC", "TABLE.BIN"}));
    EXPECT_TRUE(project.ProjectModified);
    ASSERT_TRUE(r.Again());
    // Cleared before the second call, so a false result with the flag still clear shows the repeat
    // run added nothing.
    project.ProjectModified = false;
    EXPECT_FALSE(AddAsmFilesToProject(project, r.Asm));
    EXPECT_EQ(project.Includes.size(), 3u);
    EXPECT_FALSE(project.ProjectModified);
}
