/*
 * Checks that PL/M and assembler listing files change what an object module loads into. PL/M
 * statement numbers become source lines and code addresses, and PL/M listing declarations give
 * symbols their type and space, including arrays, structures and based variables. Assembler
 * sections add their segment's base to line addresses. ListingFixture copies the listing fixtures
 * beside the object file and maps module names to languages; most tests build an object with
 * OmfBuilder, load it through LoadFixture and inspect scopes, line tables and the type table. The
 * last two tests call ReadPlmListing and ReadAsmListing directly on one-line listings written for
 * each case.
 */
#include "LoadHelper.h"
#include "OmfBuilder.h"

#include "debuginfo/omf/Loader.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace orlo;
using namespace orlo::test;
using B = OmfBuilder;

namespace {

// The hand-made PL/M and assembler modules of tests/fixtures/omf/listings.
struct ListingFixture : LoadFixture {
    // The "../PMOD" entry gives a language to a name that climbs out of the project folder, which
    // the folder-only test relies on.
    ListingFixture()
        : LoadFixture({{"PMOD", LanguagePlm}, {"AMOD", LanguageAsm}, {"LOST", LanguagePlm}, {"M", LanguageC},
                       {"../PMOD", LanguagePlm}})
    {
        // Copies every fixture file flat into the temporary project folder, so each listing sits
        // beside the object file DEMO under its own name.
        for (const auto &e : std::filesystem::directory_iterator(Fixture("omf/listings")))
            std::filesystem::copy_file(e.path(), dir / e.path().filename().string());
    }
    // The object symbols all carry type 0, so every type checked later must come from the listing.
    // NOTLISTED has no listing entry, and the two local PT symbols let the second find its listing
    // entry already used.
    static B PlmModule()
    {
        B b;
        // The line records hold PL/M statement numbers 6 to 11, not source lines; the loader is
        // expected to move each onto the source line that carries that statement.
        b.ModuleBegin("PMOD")
            .Symbols(1, {{0, 0, 0x21, 0, "COUNT"}, {0, 0, 0x10, 0, "INC"}, {0, 0, 0x24, 0, "REC"},
                         {0, 0, 0x05, 0, "RB"}, {0, 0, 0x30, 0, "BUF"}, {0, 0, 0x40, 0, "NOTLISTED"}})
            .Symbols(0, {{0, 0, 0x22, 0, "PT"}, {0, 0, 0x50, 0, "PT"}})
            .ProcBegin("INC")
            .ProcEnd("INC")
            .Lines({{6, 0x10}, {7, 0x12}, {8, 0x18}, {9, 0x1E}, {10, 0x20}, {11, 0x23}})
            .ModuleEnd("PMOD");
        return b;
    }
    // Only info 0 segments count as code, so A_CODE at 0x0200 and b_code at 0x0300 are the bases;
    // the symbols' info bytes 0, 5, 2 and 9 select the types checked in
    // LinesTakeTheirSectionsBase.
    static B AsmModule()
    {
        B b;
        b.ModuleBegin("AMOD")
            .Segment(0, 0x0200, "A_CODE")
            .Segment(0, 0x0300, "b_code")
            .Segment(1, 0x0400, "A_CODE") // not a code segment
            .Symbols(1, {{0, 0, 0x0200, 0, "START"}, {0, 5, 7, 0, "K"}, {0, 2, 0x30, 0, "V"}, {0, 9, 1, 0, "ODD"}})
            .ModuleEnd("AMOD");
        return b;
    }
};

} // namespace

TEST(PlmListing, StatementsBecomeLinesAndTheSymbolTableTypes)
{
    ListingFixture f;
    B b = ListingFixture::PlmModule();
    b.End();
    ASSERT_TRUE(f.Load(b.data)) << f.sink.LastText();
    TScopeNode *m = f.Module("PMOD");
    ASSERT_NE(m, nullptr);
    // The first report is the progress item, and it names the module's PL/M source file.
    EXPECT_EQ(f.sink.reports.front().file, "PMOD.PLM");

    // Statement numbers became source lines, then code addresses.
    ASSERT_EQ(m->LineCount, 13);
    const uint16_t expected[14] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
                                   0x10,   0x12,   0x18,   0x1E,   0xFFFF, 0x20,   0x23};
    for (int line = 0; line <= 13; ++line)
        EXPECT_EQ(m->Lines[line], expected[line]) << "line " << line;

    // Symbols take space and type from the listing.
    const TSymbolNode *count = LoadFixture::Symbol(f.info.ScopeRoot, "COUNT");
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->Space, 2);
    EXPECT_EQ(count->TypeIndex, TypeUnsignedChar);
    EXPECT_EQ(count->Language, LanguagePlm);
    const TSymbolNode *pt = LoadFixture::Symbol(m, "PT");
    ASSERT_NE(pt, nullptr);
    EXPECT_EQ(pt->TypeIndex, TypeUnsignedInt);
    // The address comes from the first PT object symbol (0x22); the second PT at 0x50 is dropped.
    EXPECT_EQ(pt->Address, 0x22);
    // A name whose listing entry is used, or that has none, adds nothing.
    // Symbols without PUBLIC stay in the module; the second PT finds its
    // listing entry used and adds nothing.
    EXPECT_EQ(LoadFixture::SymbolNames(m), (std::vector<std::string>{"REC", "RB", "BUF", "PT"}));
    // Public in the object file, but with no listing entry it gets no node anywhere.
    EXPECT_EQ(LoadFixture::Symbol(f.info.ScopeRoot, "NOTLISTED"), nullptr);
    EXPECT_EQ(LoadFixture::Symbol(m, "RB")->Space, 2); // BYTE REGISTER
    // The procedure's own public symbol becomes the INC scope, not a symbol of the root.
    EXPECT_EQ(LoadFixture::Symbol(f.info.ScopeRoot, "INC"), nullptr); // shown as the scope

    // BUF: an array of 10 bytes.
    const TTypeEntry &buf = f.info.TypeTable[LoadFixture::Symbol(m, "BUF")->TypeIndex];
    EXPECT_EQ(buf.Kind, TypeArray);
    EXPECT_EQ(buf.Size, 10);
    EXPECT_EQ(buf.Base, TypeUnsignedChar);
    // REC: a structure of 6 bytes with its members in offset order.
    const TTypeEntry &rec = f.info.TypeTable[LoadFixture::Symbol(m, "REC")->TypeIndex];
    ASSERT_EQ(rec.Kind, TypeStructure);
    EXPECT_EQ(rec.Size, 6);
    // For a structure, PoolOffset holds a type table index, and that entry's PoolOffset is where
    // the name is read; here the name read is NULL.
    EXPECT_EQ(f.info.PoolName(f.info.TypeTable[rec.PoolOffset].PoolOffset), "NULL");
    const TTypeEntry &list = f.info.TypeTable[rec.Base];
    ASSERT_EQ(list.Kind, TypeMemberList);
    ASSERT_EQ(list.Size, 3);
    std::vector<std::pair<uint16_t, std::string>> members;
    // Each member is read as a 16-bit offset at p and a length-prefixed name at p + 4, and the
    // next member starts 5 + name length bytes on; a one-letter name moves p by 6.
    uint32_t p = list.PoolOffset;
    for (int i = 0; i < 3; ++i) {
        members.emplace_back(f.info.PoolWord(p), f.info.PoolName(p + 4));
        p += 5 + f.info.PoolByte(p + 4);
    }
    // Members come out ordered by offset, 0, 2 and 4 inside the 6-byte structure, not by name.
    EXPECT_EQ(members, (std::vector<std::pair<uint16_t, std::string>>{{0, "B"}, {2, "C"}, {4, "A"}}));
    EXPECT_EQ(f.info.PlmTypeCount, 4);

    // The procedure's range: entry from its symbol, end where the level drops.
    TScopeNode *inc = LoadFixture::Child(m, "INC");
    ASSERT_NE(inc, nullptr);
    // Entry and Lowest come from INC's object symbol. Highest 0x20 is the address of statement 10,
    // where the listing's nesting level falls back.
    EXPECT_EQ(inc->Entry, 0x10);
    EXPECT_EQ(inc->Lowest, 0x10);
    EXPECT_EQ(inc->Highest, 0x20);

    // VAL is based on PT: a symbol of the procedure that encloses its uses.
    const TSymbolNode *val = LoadFixture::Symbol(inc, "VAL");
    ASSERT_NE(val, nullptr);
    // VAL exists only in the listing, so it has neither an address nor an object symbol index;
    // 0xFFFF marks both, and Ref links it to the PT it is based on.
    EXPECT_EQ(val->Address, 0xFFFF);
    EXPECT_EQ(val->SymbolIndex, 0xFFFF);
    EXPECT_EQ(val->Language, LanguagePlm);
    EXPECT_EQ(val->TypeIndex, TypeUnsignedChar);
    EXPECT_EQ(val->Ref, pt);
}

TEST(PlmListing, StatementsWithoutLineRecordsKeepNoAddress)
{
    // The last statement (END PMOD, line 13) gets no line record: its
    // statement number must not stand as an address, nor push out the
    // addresses of the lines before it.
    ListingFixture f;
    B b;
    b.ModuleBegin("PMOD")
        .Symbols(1, {{0, 0, 0x10, 0, "INC"}})
        .ProcBegin("INC")
        .ProcEnd("INC")
        .Lines({{6, 0x10}, {7, 0x12}, {8, 0x18}, {9, 0x1E}, {10, 0x20}})
        .ModuleEnd("PMOD")
        .End();
    ASSERT_TRUE(f.Load(b.data)) << f.sink.LastText();
    TScopeNode *m = f.Module("PMOD");
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->LineCount, 13);
    const uint16_t expected[14] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
                                   0x10,   0x12,   0x18,   0x1E,   0xFFFF, 0x20,   0xFFFF};
    for (int line = 0; line <= 13; ++line)
        EXPECT_EQ(m->Lines[line], expected[line]) << "line " << line;
}

TEST(PlmListing, FloatTypeOfAnObjectSymbolSwapsBytes)
{
    // The object file's type is not the symbol's (the listing gives that),
    // but type 12 still says how floats are stored.
    ListingFixture f;
    B b;
    b.ModuleBegin("PMOD").Symbols(1, {{0, 0, 0x21, 12, "COUNT"}}).ModuleEnd("PMOD").End();
    ASSERT_TRUE(f.Load(b.data)) << f.sink.LastText();
    // Object type 12 sets the float byte order for the whole load, while COUNT's type still comes
    // from the listing.
    EXPECT_EQ(f.info.SwapFloatBytes, 1);
    const TSymbolNode *count = LoadFixture::Symbol(f.info.ScopeRoot, "COUNT");
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->TypeIndex, TypeUnsignedChar);
}

TEST(AsmListing, LinesTakeTheirSectionsBase)
{
    ListingFixture f;
    B b = ListingFixture::AsmModule();
    b.End();
    ASSERT_TRUE(f.Load(b.data)) << f.sink.LastText();
    TScopeNode *m = f.Module("AMOD");
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->LineCount, 8);
    EXPECT_EQ(m->Lines[3], 0x0200);
    EXPECT_EQ(m->Lines[4], 0x0202);
    EXPECT_EQ(m->Lines[6], 0x0300);
    EXPECT_EQ(m->Lines[8], 0x0100);
    for (int line : {0, 1, 2, 5, 7})
        EXPECT_EQ(m->Lines[line], 0xFFFF) << line;
    struct {
        const char *name;
        uint16_t type;
    } types[] = {{"START", TypeLabel}, {"K", TypeConstant}, {"V", TypeUnsignedChar}, {"ODD", 0}};
    for (auto t : types)
        EXPECT_EQ(LoadFixture::Symbol(m, t.name)->TypeIndex, t.type) << t.name;
}

TEST(AsmListing, SectionsEndBeforeTheNextDirective)
{
    ListingFixture f;
    // No message sink is passed, and ModuleLanguage is set by hand because no module record is
    // read before ReadAsmListing.
    TCodeTarget code{f.image};
    TDebugLoader loader(f.info, f.project, code, nullptr);
    loader.ModuleLanguage = LanguageAsm;
    loader.ReadAsmListing("AMOD");
    ASSERT_EQ(loader.AsmSections.size(), 2u);
    EXPECT_EQ(loader.AsmSections[0].Name, "A_CODE");
    EXPECT_EQ(loader.AsmSections[0].FirstLine, 3);
    EXPECT_EQ(loader.AsmSections[0].LastLine, 5);
    EXPECT_EQ(loader.AsmSections[1].Name, "B_CODE");
    EXPECT_EQ(loader.AsmSections[1].FirstLine, 6);
    EXPECT_EQ(loader.AsmSections[1].LastLine, 7);
}

TEST(Listing, MissingListingLeavesTheModuleUnread)
{
    ListingFixture f;
    B b;
    // LOST is declared PL/M but no listing for it exists, so its scope is not built. Its content
    // record still reaches the image, error 502 is reported, and the AMOD module that follows
    // loads normally.
    b.ModuleBegin("LOST").Content(0x0400, {0x22}).Symbols(1, {{0, 0, 0x0400, 0, "LOSTSYM"}}).ModuleEnd("LOST");
    b.Raw(ListingFixture::AsmModule().data).End();
    ASSERT_TRUE(f.Load(b.data));
    EXPECT_EQ(f.Module("LOST"), nullptr);
    EXPECT_EQ(f.image[0x0400], 0x22);
    EXPECT_TRUE(f.sink.HasError(502));
    EXPECT_NE(f.Module("AMOD"), nullptr);
    EXPECT_EQ(f.Module("AMOD")->Lines[3], 0x0200);
}

TEST(Listing, ModuleNamesNameFilesInTheProjectFolderOnly)
{
    ListingFixture f;
    std::filesystem::create_directories(f.dir / "sub");
    // The listings stay in f.dir while the project folder becomes sub, so "../PMOD" names a file
    // that exists but lies outside the project folder.
    f.project.ProjectDir = f.dir / "sub";
    B b;
    b.ModuleBegin("../PMOD").Symbols(1, {{0, 0, 0x21, 0, "COUNT"}}).ModuleEnd("../PMOD").End();
    WriteFileText(f.dir / "sub" / "DEMO", std::string(b.data.begin(), b.data.end()));
    // Loaded directly because f.Load would write DEMO to f.dir rather than sub. The module is
    // expected to be skipped with no error at all, unlike a missing listing.
    ASSERT_TRUE(LoadDebugInfo(f.info, f.project, f.code, &f.sink));
    EXPECT_EQ(f.info.ScopeRoot->FirstChild, nullptr);
    EXPECT_EQ(f.sink.Errors(), 0);
}

// Single statements against single source texts.
TEST(PlmListing, StatementLinesAndMatches)
{
    // A line of 0 means the listing line matches no source line, and LineMax is expected to stay
    // 0.
    struct Case {
        const char *what;
        std::string listingLine;
        std::vector<std::string> source;
        uint32_t line;   // source line expected to carry the statement (0: none)
        uint16_t number; // its statement number
        uint8_t level;
    };
    // The source text must equal the listing text after tab expansion, or differ by a single added
    // character. The number and level columns must hold digits or blanks, and an equals sign in
    // column 11 or a form feed makes the line no statement.
    const Case cases[] = {
        {"statement 12 at level 1", "  12   1      X = 1;", {"Y = 2;", "X = 1;"}, 2, 12, 1},
        {"blank resets the number", "1 2    1      X = 1;", {"X = 1;"}, 1, 0xFFFF, 255},
        {"two-digit level", "   7  12      X = 1;", {"X = 1;"}, 1, 7, 12},
        {"blank level units", "   7  1       X = 1;", {"X = 1;"}, 1, 7, 0},
        {"one character added", "   3   1      X = 1;", {"X == 1;"}, 1, 3, 1},
        {"one character added at the end", "   3   1      X = 1;", {"X = 1;;"}, 1, 3, 1},
        {"two characters added", "   3   1      X = 1;", {"X === 1;"}, 0, 0, 0},
        {"tabs to four columns", "   4   2          X = 1;", {"\tX = 1;"}, 1, 4, 2},
        {"equals sign in column 11", "   5   1  =   X = 1;", {"X = 1;"}, 0, 0, 0},
        {"letters in the number columns", "   5 A 1      X = 1;", {"X = 1;"}, 0, 0, 0},
        {"form feed line", "\f  5   1      X = 1;", {"X = 1;"}, 0, 0, 0},
    };
    for (const Case &c : cases) {
        // Each case gets a fresh project folder so files from earlier cases cannot match.
        LoadFixture f({{"P", LanguagePlm}});
        std::string src;
        for (const auto &s : c.source)
            src += s + "\r\n";
        // The listing is written in lower case and with LF endings, the source in upper case with
        // CRLF, so both name case and line endings must be tolerated.
        f.Write("p.lst", c.listingLine + "\n");
        f.Write("P.PLM", src);
        TDebugLoader loader(f.info, f.project, f.code, nullptr);
        loader.ModuleLanguage = LanguagePlm;
        loader.ReadPlmListing("P");
        EXPECT_FALSE(loader.ListingMissing) << c.what;
        if (c.line == 0) {
            EXPECT_EQ(loader.LineMax, 0u) << c.what;
            continue;
        }
        EXPECT_EQ(loader.LineMax, c.line) << c.what;
        // LineWork and LineLevel are indexed by source line; the second case shows a blank inside
        // the number columns giving 0xFFFF with level 255.
        EXPECT_EQ(loader.LineWork[c.line], c.number) << c.what;
        EXPECT_EQ(loader.LineLevel[c.line], c.level) << c.what;
    }
}

TEST(AsmListing, StatementLinesAndMatches)
{
    struct Case {
        const char *what;
        std::string listingLine;
        std::string source;
        bool taken;
    };
    // The listing holds a four-digit hex address and the object bytes, and 22 spaces pad the text
    // to start at column 30. The short-line case has only three spaces, so its text never reaches
    // that column.
    const Case cases[] = {
        {"instruction", "0012 74" + std::string(22, ' ') + "MOV A,#1", "MOV A,#1", true},
        {"tabs to eight columns", "0012 74" + std::string(22, ' ') + "        MOV A,#1", "\tMOV A,#1", true},
        {"bit 7 ignored", "0012 74" + std::string(22, ' ') + "MOV A,#1 ; \xE9", "MOV A,#1 ; i", true},
        {"equals in the 17th column of the text", "0012 74" + std::string(22, ' ') + "X               = 5", "X               = 5", false},
        {"no hex address", "00G2 74" + std::string(22, ' ') + "MOV A,#1", "MOV A,#1", false},
        {"short line", "0012 74   MOV A,#1", "MOV A,#1", false},
    };
    for (const Case &c : cases) {
        LoadFixture f({{"A", LanguageAsm}});
        // The listing ends in a lone CR and the names differ in case from the module name, as in
        // the PL/M cases.
        f.Write("A.LST", c.listingLine + "\r");
        f.Write("a.ASM", c.source + "\n");
        TDebugLoader loader(f.info, f.project, f.code, nullptr);
        loader.ModuleLanguage = LanguageAsm;
        loader.ReadAsmListing("A");
        if (c.taken) {
            EXPECT_EQ(loader.LineMax, 1u) << c.what;
            EXPECT_EQ(loader.LineWork[1], 0x0012) << c.what;
        } else {
            EXPECT_EQ(loader.LineMax, 0u) << c.what;
        }
    }
}
