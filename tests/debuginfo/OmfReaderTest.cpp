/*
 * Tests for loading OMF-51 object files through LoadDebugInfo. Content records fill the code
 * image, and scope records build modules and procedures, with block scopes merged away. Symbol and
 * line records fill symbol lists and line tables. Modules the project does not list load only
 * their code, and malformed input is refused with a numbered error while DebugInfoLoaded stays 0.
 * Each test builds the object with OmfBuilder and loads it through LoadFixture, and several probe
 * the limits on nesting depth, type references, line numbers and symbols per module.
 */
#include "LoadHelper.h"
#include "OmfBuilder.h"

#include "common/Messages.h"

#include <gtest/gtest.h>

using namespace orlo;
using namespace orlo::test;
using B = OmfBuilder;

namespace {

// A small C module: main with a body block, a local and a public symbol.
B SmallCModule()
{
    B b;
    b.Header("M").Content(0x0000, {0x02, 0x01, 0x00}).Content(0x0100, {0x74, 0x01, 0x22, 0x00})
        .ModuleBegin("m")
        .Symbols(1, {{0, 2, 0x30, 5, "count"}, {1, 0, 0x0100, 0, "main"}})
        .ProcBegin("main")
        .Lines({{10, 0x0100}})
        .BlockBegin()
        .Symbols(0, {{0, 2, 0x31, 3, "local"}})
        .Lines({{11, 0x0100}, {12, 0x0100}, {13, 0x0102}})
        .BlockEnd()
        .ProcEnd("main")
        .ModuleEnd("m")
        .End();
    return b;
}

} // namespace

TEST(OmfReader, LoadsCodeScopesSymbolsAndLines)
{
    LoadFixture f;
    ASSERT_TRUE(f.Load(SmallCModule().data));
    EXPECT_EQ(f.sink.Errors(), 0);
    EXPECT_EQ(f.info.DebugInfoLoaded, 1);
    EXPECT_EQ(f.code.CodeLow, 0x0000);
    // CodeHigh is the last byte written, 0x0100 + 4 - 1 = 0x0103, and CodeLow the first.
    EXPECT_EQ(f.code.CodeHigh, 0x0103);
    EXPECT_EQ(f.image[0x0101], 0x01);
    EXPECT_EQ(f.image[0x0103], 0x00);

    // The root scope takes the project file's name.
    EXPECT_EQ(f.info.ScopeRoot->Name, "DEMO.PRJ");
    TScopeNode *m = f.Module("m");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Kind, 1);
    // Module and procedure names keep their case; symbol names are upper case.
    TScopeNode *main = LoadFixture::Child(m, "main");
    ASSERT_NE(main, nullptr);
    // The body block merged into the function, with its symbols.
    EXPECT_EQ(main->FirstChild, nullptr);
    EXPECT_EQ(LoadFixture::SymbolNames(main), std::vector<std::string>{"LOCAL"});
    EXPECT_EQ(main->Entry, 0x0100);
    EXPECT_EQ(main->Lowest, 0x0100);
    EXPECT_EQ(main->Highest, 0x0102);
    // The procedure's own name is shown as the scope, not as a symbol.
    EXPECT_EQ(LoadFixture::SymbolNames(f.info.ScopeRoot), std::vector<std::string>{});
    EXPECT_EQ(LoadFixture::SymbolNames(m), std::vector<std::string>{"COUNT"});
    const TSymbolNode *count = LoadFixture::Symbol(m, "COUNT");
    EXPECT_EQ(count->Space, 2);
    EXPECT_EQ(count->Address, 0x30);
    EXPECT_EQ(count->TypeIndex, 5);
    EXPECT_EQ(count->Language, LanguageC);
    EXPECT_EQ(count->SymbolIndex, 1);

    // Lines 10, 11 and 12 share an address: only 12 keeps it.
    ASSERT_EQ(m->LineCount, 13);
    EXPECT_EQ(m->Lines[10], 0xFFFF);
    EXPECT_EQ(m->Lines[11], 0xFFFF);
    EXPECT_EQ(m->Lines[12], 0x0100);
    EXPECT_EQ(m->Lines[13], 0x0102);
    EXPECT_EQ(m->Entry, 0x0100);
    EXPECT_EQ(m->Highest, 0x0102);
    // A progress item names the module's source file.
    ASSERT_FALSE(f.sink.reports.empty());
    EXPECT_EQ(f.sink.reports[0].number, 501);
    EXPECT_EQ(f.sink.reports[0].kind, 2);
    // The progress item is number 501 of kind 2, and its file is the module name kept in its case
    // with the C extension added.
    EXPECT_EQ(f.sink.reports[0].file, "m.C");
    EXPECT_EQ(f.steps, 1);
}

TEST(OmfReader, CModuleRangeCoversFunctionsPlacedBelowEachOther)
{
    // The linker placed the second function below the first: the module's
    // range still covers both, so an address inside the first that starts
    // no line is found in its function.
    LoadFixture f;
    B b;
    // Function B lies below A, at 0x0050 to 0x0080 against A's 0x0100 to 0x0150, so the module's
    // range must take the lowest and highest over both.
    b.ModuleBegin("M")
        .ProcBegin("A").Lines({{2, 0x0100}, {3, 0x0150}}).ProcEnd("A")
        .ProcBegin("B").Lines({{6, 0x0050}, {7, 0x0080}}).ProcEnd("B")
        .ModuleEnd("M")
        .End();
    ASSERT_TRUE(f.Load(b.data)) << f.sink.LastText();
    TScopeNode *m = f.Module("M");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Lowest, 0x0050);
    EXPECT_EQ(m->Highest, 0x0150);
    TScopeNode *a = LoadFixture::Child(m, "A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Highest, 0x0150);
    // 0x0120 starts no line but falls inside A's range, so the address search returns A.
    EXPECT_EQ(ScopeOfAddress(f.info, f.info.ScopeRoot, 0x0120), a);
}

TEST(OmfReader, PublicSymbolsOfScopeByteOrKindGoToTheRoot)
{
    LoadFixture f;
    B b;
    // In 12h records the scope byte decides: inmodule has kind 1 yet stays in the module.
    // ExtSymbols always writes scope byte 0, so there the kind byte decides.
    b.ModuleBegin("M")
        .Symbols(1, {{1, 2, 0x10, 3, "inroot"}, {0, 2, 0x11, 3, "inmodule"}})
        .ExtSymbols(1, {{0, 2, 0x12, 3, "extpublic"}})
        .ExtSymbols(0, {{0, 2, 0x13, 3, "extlocal"}})
        .ModuleEnd("M")
        .End();
    ASSERT_TRUE(f.Load(b.data));
    EXPECT_EQ(LoadFixture::SymbolNames(f.info.ScopeRoot), (std::vector<std::string>{"INROOT", "EXTPUBLIC"}));
    EXPECT_EQ(LoadFixture::SymbolNames(f.Module("M")), (std::vector<std::string>{"INMODULE", "EXTLOCAL"}));
}

TEST(OmfReader, IncludedFileLinesInExtendedRecordChangeNothing)
{
    LoadFixture f;
    B b;
    b.ModuleBegin("M")
        .Lines({{20, 0x0010}, {21, 0x0014}}, true)
        .Lines({{3, 0x0018}, {4, 0x001C}}, true) // below the highest line: an included file
        .Lines({{22, 0x0020}}, true)
        .ModuleEnd("M")
        .End();
    ASSERT_TRUE(f.Load(b.data));
    TScopeNode *m = f.Module("M");
    EXPECT_EQ(m->LineCount, 22);
    EXPECT_EQ(m->Lines[3], 0xFFFF);
    EXPECT_EQ(m->Lines[4], 0xFFFF);
    EXPECT_EQ(m->Lines[21], 0x0014);
    // The included lines' addresses 0x0018 and 0x001C are not counted, but they sit inside the
    // 0x0010 to 0x0020 range anyway.
    EXPECT_EQ(m->Highest, 0x0020);
    EXPECT_EQ(m->Lowest, 0x0010);
}

TEST(OmfReader, UnknownItemKindSkipsOnlyItsRecord)
{
    LoadFixture f;
    B b;
    // An item kind of 9 inside a 12h record and a whole record of type 24h are both skipped, and
    // the symbol record after them is still read.
    b.ModuleBegin("M")
        .Record(0x12, {0x09, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06})
        .Record(0x24, {0x01, 0x02})
        .Symbols(1, {{0, 2, 0x40, 3, "after"}})
        .ModuleEnd("M")
        .End();
    ASSERT_TRUE(f.Load(b.data));
    EXPECT_NE(LoadFixture::Symbol(f.Module("M"), "AFTER"), nullptr);
}

TEST(OmfReader, ModulesOutsideTheProjectLoadCodeOnly)
{
    // Only KNOWN is in the project; "known" matches it ignoring case, while "other" contributes
    // its code byte but no scope and no error.
    LoadFixture f({{"KNOWN", LanguageC}});
    B b;
    b.ModuleBegin("other")
        .Content(0x0200, {0xAA})
        .Symbols(1, {{0, 2, 0x40, 3, "hidden"}})
        .ProcBegin("p")
        .ProcEnd("p")
        .ModuleEnd("other")
        .ModuleBegin("known")
        .Symbols(1, {{0, 2, 0x41, 3, "shown"}})
        .ModuleEnd("known")
        .End();
    ASSERT_TRUE(f.Load(b.data));
    EXPECT_EQ(f.image[0x0200], 0xAA);
    EXPECT_EQ(f.Module("other"), nullptr);
    ASSERT_NE(f.Module("known"), nullptr);
    EXPECT_NE(LoadFixture::Symbol(f.Module("known"), "SHOWN"), nullptr);
    EXPECT_EQ(f.sink.Errors(), 0);
}

TEST(OmfReader, MissingObjectFileIsAFailedLoad)
{
    LoadFixture f;
    // No DEMO file is written, so the load fails with error 405, yet an empty root scope is still
    // built.
    EXPECT_FALSE(LoadDebugInfo(f.info, f.project, f.code, &f.sink));
    EXPECT_EQ(f.info.DebugInfoLoaded, 0);
    EXPECT_TRUE(f.sink.HasError(405));
    ASSERT_NE(f.info.ScopeRoot, nullptr);
    EXPECT_EQ(f.info.ScopeRoot->FirstChild, nullptr);
}

TEST(OmfReader, ObjectFileNameFoundWithoutRegardToCase)
{
    LoadFixture f;
    // The project file name is lower case and the object file mixed case; DebugObjectFile is
    // expected to find Demo ignoring case.
    f.project.ProjectFileName = "demo.prj";
    std::vector<uint8_t> object = SmallCModule().data;
    WriteFileText(f.dir / "Demo", std::string(object.begin(), object.end()));
    EXPECT_EQ(DebugObjectFile(f.project).filename(), "Demo");
    EXPECT_TRUE(LoadDebugInfo(f.info, f.project, f.code, &f.sink));
}

TEST(OmfReader, ErrorTextNamesTheMessage)
{
    if (!IdeMessages().Has(405, false) || !IdeMessages().Has(324, false))
        GTEST_SKIP() << "messages 324 and 405 are not in the catalogue yet";
    LoadFixture f;
    B b;
    b.ModuleBegin("M").End();
    // Flips the name byte of the first record, which breaks its checksum; the record starts at
    // offset 0.
    b.data[5] ^= 1;
    EXPECT_FALSE(f.Load(b.data));
    ASSERT_FALSE(f.sink.reports.empty());
    EXPECT_EQ(f.sink.reports.back().text, "Error405: OMF file error (record 1 at offset 0)");
    // A damaged second record: its number and where it starts.
    LoadFixture g;
    B c;
    c.ModuleBegin("M").ModuleEnd("M").End();
    // The second record starts after the first one's three header bytes plus its length, and its
    // low length byte is enough for a record this small.
    const size_t second = c.data[1] + 3;
    c.data[second + 3] ^= 1;
    EXPECT_FALSE(g.Load(c.data));
    ASSERT_FALSE(g.sink.reports.empty());
    EXPECT_EQ(g.sink.reports.back().text,
              "Error405: OMF file error (record 2 at offset " + std::to_string(second) + ")");
}

// Malformed files: each refused with its error, without a crash, and with
// DebugInfoLoaded left clear.
TEST(OmfReader, MalformedFilesAreRefused)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> file;
        uint16_t error;
    };
    // Takes the builder by value, adds delta to one byte of the copy, and returns the copy's
    // bytes.
    auto withSum = [](B b, size_t at, uint8_t delta) {
        b.data[at] = uint8_t(b.data[at] + delta);
        return b.data;
    };
    B scopes;
    scopes.ModuleBegin("M");
    // With the module, scopes holds 31 open scopes. deep adds two more procedures, 33 scopes, for
    // error 401; deepest later adds one, 32 scopes, which must load.
    for (int i = 0; i < 30; ++i)
        scopes.ProcBegin("P" + std::to_string(i));
    B deep = scopes; // the module and 32 procedures
    deep.ProcBegin("P30").ProcBegin("P31").End();
    B deepest = scopes; // the module and 31 procedures: allowed
    // Every case ends in error 405 for a framing or structure fault, 401 for too deep nesting, or
    // 301 for a type that is unknown, out of range or refers to itself.
    std::vector<Case> cases = {
        {"checksum off by one", withSum(B().ModuleBegin("M").ModuleEnd("M").End(), 4, 1), 405},
        {"record length zero", B().ModuleBegin("M").Raw({0x12, 0x00, 0x00}).End().data, 405},
        {"length past the end", B().ModuleBegin("M").Raw({0x06, 0x40, 0x00, 0x00, 0x00, 0x00}).data, 405},
        {"no end record", B().ModuleBegin("M").ModuleEnd("M").data, 405},
        {"file cut inside a header", B().ModuleBegin("M").Raw({0x06, 0x05}).data, 405},
        {"empty file", {}, 405},
        {"content shorter than its offset", B().Record(0x06, {0x00, 0x10}).End().data, 405},
        {"symbol name past the record end", B().ModuleBegin("M").Record(0x12, {0x01, 0, 2, 0x10, 0, 0, 9, 'A'}).End().data, 405},
        {"symbol item cut short", B().ModuleBegin("M").Record(0x12, {0x01, 0, 2, 0x10}).End().data, 405},
        {"line item cut short", B().ModuleBegin("M").Record(0x12, {0x03, 0, 0x10, 0x00, 0x05}).End().data, 405},
        {"scope name past the record end", B().Record(0x10, {0x00, 0x05, 'M'}).End().data, 405},
        {"extended type escape cut short", B().ModuleBegin("M").Record(0x22, {0x01, 0, 2, 0x10, 0, 31, 0x40}).End().data, 405},
        {"procedure end without a procedure", B().ModuleBegin("M").ProcEnd("P").ModuleEnd("M").End().data, 405},
        {"block end without a block", B().ModuleBegin("M").BlockEnd().End().data, 405},
        {"module end without a module", B().ModuleEnd("M").End().data, 405},
        {"module end inside a procedure", B().ModuleBegin("M").ProcBegin("P").ModuleEnd("M").End().data, 405},
        {"33 nested scopes", deep.data, 401},
        {"unknown type leaf", B().ModuleBegin("M").Types({0x29, 0x00, 0x00}).End().data, 301},
        {"type leaf cut short", B().ModuleBegin("M").Types({0x22, 0x02, 0x01, 0x00}).End().data, 405},
        {"member list cut short", B().ModuleBegin("M").Types({0x20, 0x03, 0x00, 0x00, 0x00, 0x03}).End().data, 405},
        {"pointer to itself", B().ModuleBegin("M").Types(B::Pointer(32)).ModuleEnd("M").End().data, 301},
        {"two pointers to each other",
         B().ModuleBegin("M").Types(B::Cat({B::Pointer(33), B::Pointer(32)})).ModuleEnd("M").End().data, 301},
        {"array of itself", B().ModuleBegin("M").Types(B::Array({4}, 32)).ModuleEnd("M").End().data, 301},
        {"type beyond the table", B().ModuleBegin("M").Types(B::Pointer(500)).ModuleEnd("M").End().data, 301},
        {"symbol of a type beyond the table",
         B().ModuleBegin("M").ExtSymbols(1, {{0, 2, 0x10, 900, "X"}}).ModuleEnd("M").End().data, 301},
        {"symbol of a type beyond the table before any module",
         B().ExtSymbols(1, {{0, 2, 0x10, 0xFFFF, "X"}}).End().data, 301},
        {"symbol of a type beyond the table after the last module",
         B().ModuleBegin("M").ModuleEnd("M").ExtSymbols(0, {{0, 2, 0x10, 900, "X"}}).End().data, 301},
        {"symbol of a type beyond the table in a module left open",
         B().ModuleBegin("M").ExtSymbols(0, {{0, 2, 0x10, 0xFFFF, "X"}}).End().data, 301},
        {"array of 21 dimensions",
         B().ModuleBegin("M").Types(B::Array(std::vector<uint16_t>(21, 1), 3)).ModuleEnd("M").End().data, 301},
    };
    {
        // A chain of pointers deeper than readers may follow.
        B::Bytes leaves;
        // Type 32 points to type 3 and each later pointer to the one before, so the chain runs
        // MaxTypeNesting + 3 pointers deep.
        leaves = B::Pointer(3);
        for (uint16_t i = 0; i < MaxTypeNesting + 2; ++i)
            leaves = B::Cat({leaves, B::Pointer(uint16_t(32 + i))});
        cases.push_back({"pointer chain too deep", B().ModuleBegin("M").Types(leaves).ModuleEnd("M").End().data, 301});
    }
    {
        // A structure holding itself by value through a resolved tag.
        B b;
        // Types 32 to 34 declare S with no members; 35 to 37 declare S again with a member SELF of
        // type 34, an S held by value, and the load is expected to fail with 301.
        b.ModuleBegin("M").Types(B::Cat({B::Members({}), B::Tag("S"), B::Struct(2, 32, 33),
                                        B::Members({{0, 34, "SELF"}}), B::Tag("S"), B::Struct(2, 35, 36)}))
            .ModuleEnd("M").End();
        cases.push_back({"structure containing itself", b.data, 301});
    }
    // Each malformed file gets its own fixture, so one failure's reports cannot satisfy another
    // case's check.
    for (const Case &c : cases) {
        LoadFixture f;
        EXPECT_FALSE(f.Load(c.file)) << c.what;
        EXPECT_TRUE(f.sink.HasError(c.error)) << c.what;
        EXPECT_EQ(f.info.DebugInfoLoaded, 0) << c.what;
    }

    LoadFixture ok;
    // The end records all say P rather than the procedures' names, and the 32-scope file is still
    // expected to load.
    deepest.ProcBegin("last").Lines({{1, 0}});
    for (int i = 0; i < 30; ++i)
        deepest.ProcEnd("P");
    deepest.ProcEnd("last").ModuleEnd("M").End();
    EXPECT_TRUE(ok.Load(deepest.data)) << "32 nested scopes";
}

TEST(OmfReader, LineNumberBeyondTheWorkTableIsIgnored)
{
    LoadFixture f;
    B b;
    b.ModuleBegin("M").Lines({{5, 0x10}, {0xFFFF, 0x20}, {6, 0x30}}).ModuleEnd("M").End();
    ASSERT_TRUE(f.Load(b.data));
    TScopeNode *m = f.Module("M");
    EXPECT_EQ(m->LineCount, 6);
    EXPECT_EQ(m->Lines[6], 0x30);
}

TEST(OmfReader, SymbolsBeyondTheModuleTableGetNoNode)
{
    LoadFixture f;
    B b;
    b.ModuleBegin("M");
    // Writes 6000 public symbols in 600 records of ten; the loader is expected to keep nodes for
    // the first 5957 only.
    for (int r = 0; r < 600; ++r) {
        std::vector<B::Sym> syms;
        for (int i = 0; i < 10; ++i)
            syms.push_back({0, 2, uint16_t(r * 10 + i), 3, "S" + std::to_string(r * 10 + i)});
        b.Symbols(1, syms);
    }
    b.ModuleEnd("M").End();
    ASSERT_TRUE(f.Load(b.data));
    auto names = LoadFixture::SymbolNames(f.Module("M"));
    EXPECT_EQ(names.size(), 5957u);
    EXPECT_EQ(names.back(), "S5956");
}

TEST(OmfReader, ContentAddressesWrapWithin64K)
{
    LoadFixture f;
    B b;
    // Four bytes at 0xFFFE wrap to 0x0000 and 0x0001, so CodeLow falls to 0 and CodeHigh reaches
    // 0xFFFF; the empty content record at 0x0010 writes nothing.
    b.Content(0xFFFE, {1, 2, 3, 4}).Content(0x0010, {}).End();
    ASSERT_TRUE(f.Load(b.data));
    EXPECT_EQ(f.image[0xFFFF], 2);
    EXPECT_EQ(f.image[0x0000], 3);
    EXPECT_EQ(f.image[0x0001], 4);
    EXPECT_EQ(f.code.CodeLow, 0x0000);
    EXPECT_EQ(f.code.CodeHigh, 0xFFFF);
}
