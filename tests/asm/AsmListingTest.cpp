// Listing file, line table and its queries, and the report of symbols that
// were never defined.
#include "AsmTestSupport.h"

#include <gtest/gtest.h>

#include <regex>

using namespace orlo;
using namespace orlo::test;

namespace {

// Replaces each three-digit token in braces, such as "{373}", with that message's English text, so
// golden files hold no language text; text outside the tokens is copied unchanged.
std::string WithMessages(std::string text)
{
    static const std::regex token(R"(\{(\d{3})\})");
    std::string out;
    std::sregex_iterator it(text.begin(), text.end(), token), end;
    size_t last = 0;
    for (; it != end; ++it) {
        out += text.substr(last, it->position() - last);
        out += GetMessageText(static_cast<uint16_t>(std::stoi((*it)[1])), false);
        last = it->position() + it->length();
    }
    return out + text.substr(last);
}

// Drops a CR only where an LF follows it, so CR LF text compares as LF text while a lone CR stays
// visible.
std::string Lf(const std::string &crlf)
{
    std::string s;
    for (size_t i = 0; i < crlf.size(); ++i)
        if (!(crlf[i] == '\r' && i + 1 < crlf.size() && crlf[i + 1] == '\n'))
            s += crlf[i];
    return s;
}

// Writes every LF as the given line end, letting one fixture be assembled with LF, CR LF or bare
// CR endings.
std::string WithLineEnds(const std::string &lf, const std::string &eol)
{
    std::string s;
    for (char c : lf)
        s += c == '\n' ? eol : std::string(1, c);
    return s;
}

// The golden sources, assembled as "MAIN.ASM" from their folder so that the
// paths in the listing do not depend on the temporary folder.
struct GoldenRun : AsmRun {
    // Copies both golden sources into the temporary folder with the chosen line end, then
    // assembles from inside that folder so the listing holds relative names; the old working
    // folder is then restored so later tests resolve paths as before.
    explicit GoldenRun(const std::string &eol = "\n", bool listing = true)
    {
        Asm.Options.ListingEnabled = listing;
        WriteFileText(Dir / "MAIN.ASM", WithLineEnds(ReadFileText(Fixture("asm/golden/MAIN.ASM")), eol));
        WriteFileText(Dir / "TABLE.INC", WithLineEnds(ReadFileText(Fixture("asm/golden/TABLE.INC")), eol));
        std::filesystem::path cwd = std::filesystem::current_path();
        std::filesystem::current_path(Dir.path());
        Ok = Asm.Assemble("MAIN.ASM", Code);
        std::filesystem::current_path(cwd);
    }
};

TEST(AsmListing, GoldenPagedListingWithIncludeAndProcedure)
{
    GoldenRun r;
    ASSERT_TRUE(r.Ok) << r.Describe();
    std::string listing = ReadFileText(r.Dir / "MAIN.LST");
    EXPECT_EQ(r.Asm.ListingPath, "MAIN.LST");
    // Every line ends in CR LF.
    EXPECT_EQ(listing.find("\r\r"), std::string::npos);
    // at > 0 keeps the look-back at listing[at - 1] in range for an LF at the very start.
    for (size_t at = listing.find('\n'); at != std::string::npos; at = listing.find('\n', at + 1))
        ASSERT_TRUE(at > 0 && listing[at - 1] == '\r') << at;
    // The expected file keeps LF endings and message tokens, so both sides are normalized before
    // comparing.
    std::string expected = WithMessages(ReadFileText(Fixture("asm/golden/MAIN.LST.expected")));
    EXPECT_EQ(Lf(listing), expected);
}

TEST(AsmListing, LineEndingsDoNotChangeTheLineTableOrTheListing)
{
    // Three runs of the same golden sources that differ only in line ends: LF, CR LF and lone CR.
    GoldenRun lf("\n"), crlf("\r\n"), cr("\r");
    ASSERT_TRUE(lf.Ok && crlf.Ok && cr.Ok) << lf.Describe() << crlf.Describe() << cr.Describe();
    for (GoldenRun *r : {&crlf, &cr}) {
        // Line ends must not add or drop source lines, so each run's line table must match the LF
        // run entry by entry in address and file number.
        ASSERT_EQ(r->Asm.AsmLineTable.size(), lf.Asm.AsmLineTable.size());
        for (size_t i = 0; i < lf.Asm.AsmLineTable.size(); ++i) {
            EXPECT_EQ(r->Asm.AsmLineTable[i].Address, lf.Asm.AsmLineTable[i].Address) << i;
            EXPECT_EQ(r->Asm.AsmLineTable[i].FileNo, lf.Asm.AsmLineTable[i].FileNo) << i;
        }
        EXPECT_EQ(ReadFileText(r->Dir / "MAIN.LST"), ReadFileText(lf.Dir / "MAIN.LST"));
    }

    struct AddrCase {
        uint16_t address;
        uint8_t file;
        uint32_t line;
    };
    const AddrCase addrs[] = {
        {0x0100, 1, 5},  {0x0102, 1, 6},  {0x0108, 2, 1},  {0x010C, 2, 2},  {0x010D, 1, 11},
        {0x0111, 1, 13}, {0x0113, 1, 14}, {0x0114, 1, 17}, {0x0121, 1, 18}, {0x0112, 0, 0xFFFF}, // inside TRAP
        {0x0109, 0, 0xFFFF}, {0x0122, 0, 0xFFFF}, {0x0000, 0, 0xFFFF}, {0x0200, 0, 0xFFFF},
    };
    struct LineCase {
        const char *file;
        uint32_t line;
        bool exact;
        uint32_t address;
    };
    const LineCase lines[] = {
        {"MAIN.ASM", 5, true, 0x100},     {"MAIN.ASM", 1, true, 0xFFFF},   {"MAIN.ASM", 1, false, 0x100},
        {"MAIN.ASM", 9, true, 0xFFFF},    {"MAIN.ASM", 17, true, 0x114},   {"MAIN.ASM", 13, true, 0x111},
        {"main.asm", 14, true, 0x113},    {"MAIN.ASM", 100, true, 0xFFFF}, {"MAIN.ASM", 100, false, 0x100},
        {"TABLE.INC", 2, true, 0x10C},    {"TABLE.INC", 1, false, 0x108},  {"NOPE.ASM", 1, false, 0xFFFF},
    };
    for (GoldenRun *r : {&lf, &crlf, &cr}) {
        for (const AddrCase &c : addrs) {
            // Seeding 9 in both outputs makes a query that leaves them untouched fail the check.
            uint8_t file = 9;
            uint32_t line = 9;
            r->Asm.AsmAddrToLine(c.address, file, line);
            EXPECT_EQ(file, c.file) << std::hex << c.address;
            EXPECT_EQ(line, c.line) << std::hex << c.address;
        }
        for (const LineCase &c : lines)
            EXPECT_EQ(r->Asm.AsmLineToAddr(c.file, c.line, c.exact), c.address) << c.file << ":" << c.line;
        // A full path and a path with the other separator name the same file.
        EXPECT_EQ(r->Asm.AsmLineToAddr((r->Dir / "TABLE.INC").string(), 1, true), 0x108u);
    }
}

TEST(AsmListing, UnpagedListingHasNoHeadersAndDbLinesSpreadOverSeveralLines)
{
    AsmRun r;
    r.Asm.Options.ListingEnabled = true;
    r.Asm.Options.ListingPaged = false;
    // DB with seven values is listed in rows of three bytes with the source text only on the last
    // row, and DW 1,2 takes one row per word.
    ASSERT_TRUE(r.Run("NOP\nL: DB 1,2,3,4,5,6,7\n\tDW 1,2\nEND\n")) << r.Describe();
    std::string expected = "0000 00     NOP\n"
                           "0001 010203 \n"
                           "0004 040506 \n"
                           "0007 07     L: DB 1,2,3,4,5,6,7\n"
                           "0008 0001   \n"
                           "000A 0002   \tDW 1,2\n"
                           "            END\n"
                           "\n\n{373}\n\n"
                           "            L                        = 0001H CODE  {379}\n"
                           "\n\n{376}   1\n{377}   0\n";
    EXPECT_EQ(Lf(ReadFileText(r.Dir / "MAIN.LST")), WithMessages(expected));
    // One line-table entry per source line, the DB line at its first byte.
    ASSERT_EQ(r.Asm.AsmLineTable.size(), 4u);
    // Entry 1 is the DB line at its first byte 1, entry 2 the DW line at 1+7 = 8, and END has no
    // code, so its address is -1.
    EXPECT_EQ(r.Asm.AsmLineTable[1].Address, 1);
    EXPECT_EQ(r.Asm.AsmLineTable[2].Address, 8);
    EXPECT_EQ(r.Asm.AsmLineTable[3].Address, -1);
}

TEST(AsmListing, LinesOfCodePlacedBelowEarlierCodeAreFoundByAddress)
{
    // Interrupt vectors written after the main program, as CSEG AT allows.
    AsmRun r;
    // The main code at 100H comes before the vectors at 0 and 0BH in the source, so line-table
    // addresses do not rise in source order.
    ASSERT_TRUE(r.Run("CSEG AT 100H\nMAIN: SJMP MAIN\nT0: RETI\nCSEG AT 0\nLJMP MAIN\nCSEG AT 0BH\nLJMP T0\n"))
        << r.Describe();
    struct AddrCase {
        uint16_t address;
        uint8_t file;
        uint32_t line;
    };
    // Each LJMP starts its own line (5 and 7), while address 1 inside the first LJMP, address 3
    // just past it and 101H inside SJMP map to no line.
    const AddrCase cases[] = {
        {0x0000, 1, 5}, {0x000B, 1, 7}, {0x0100, 1, 2}, {0x0102, 1, 3},
        {0x0001, 0, 0xFFFF}, {0x0003, 0, 0xFFFF}, {0x0101, 0, 0xFFFF},
    };
    for (const AddrCase &c : cases) {
        uint8_t file = 9;
        uint32_t line = 9;
        r.Asm.AsmAddrToLine(c.address, file, line);
        EXPECT_EQ(file, c.file) << std::hex << c.address;
        EXPECT_EQ(line, c.line) << std::hex << c.address;
    }
    EXPECT_EQ(r.Asm.AsmLineToAddr("MAIN.ASM", 7, true), 0x0Bu);
}

TEST(AsmListing, TrapLinesCountBothTheirBytes)
{
    AsmRun r;
    // TRAP #1 takes two bytes, so the entries are 0 and 2, then 3 and 4 for the one-byte lines
    // that follow.
    ASSERT_TRUE(r.Run("TRAP #1\nNOP\nDEC DPTR\nNOP\n")) << r.Describe();
    ASSERT_EQ(r.Asm.AsmLineTable.size(), 4u);
    const int32_t want[] = {0, 2, 3, 4};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(r.Asm.AsmLineTable[i].Address, want[i]) << i;
}

TEST(AsmListing, TitleShowsFromTheNextPageAndCommentAndLabelLinesHaveNoAddress)
{
    AsmRun r;
    r.Asm.Options.ListingEnabled = true;
    // The source mixes a comment line, two TITLE lines, a label-only line and PAGE breaks between
    // NOPs.
    ASSERT_TRUE(r.Run("; comment\nNOP\nTITLE 'First'\nL:\nPAGE\nTITLE \"Second\"\nNOP\nPAGE\nNOP\n")) << r.Describe();
    std::string listing = Lf(ReadFileText(r.Dir / "MAIN.LST"));
    // TITLE and PAGE directive lines are not printed as listing lines.
    EXPECT_EQ(listing.find("TITLE"), std::string::npos);
    EXPECT_EQ(listing.find("PAGE\n"), std::string::npos);
    // Page 1 already has the first title of the source; page 2 has the second.
    size_t p1 = listing.find("First");
    size_t p2 = listing.find("Second");
    ASSERT_NE(p1, std::string::npos);
    ASSERT_NE(p2, std::string::npos);
    // The first title must precede the comment line on page 1, and the second must come after the
    // first NOP and before the second, so it heads the page that the earlier PAGE starts.
    EXPECT_LT(p1, listing.find("            ; comment"));
    EXPECT_GT(p2, listing.find("0000 00     NOP"));
    EXPECT_LT(p2, listing.find("0001 00     NOP"));
    // The comment line (entry 0) and the label-only line L: (entry 3) have no address and are
    // recorded as -1.
    ASSERT_EQ(r.Asm.AsmLineTable.size(), 9u);
    EXPECT_EQ(r.Asm.AsmLineTable[0].Address, -1);
    EXPECT_EQ(r.Asm.AsmLineTable[3].Address, -1);
}

TEST(AsmListing, WithoutListingNoFileIsWrittenButTheLineTableIsTheSame)
{
    GoldenRun with("\n", true), without("\n", false);
    ASSERT_TRUE(with.Ok && without.Ok);
    // With the listing off, no MAIN.LST is written, yet the line table, the procedure WORK and the
    // seven global symbols are still collected.
    EXPECT_FALSE(std::filesystem::exists(without.Dir / "MAIN.LST"));
    ASSERT_EQ(with.Asm.AsmLineTable.size(), without.Asm.AsmLineTable.size());
    for (size_t i = 0; i < with.Asm.AsmLineTable.size(); ++i)
        EXPECT_EQ(with.Asm.AsmLineTable[i].Address, without.Asm.AsmLineTable[i].Address);
    ASSERT_EQ(without.Asm.AsmProcedures.size(), 1u);
    EXPECT_EQ(without.Asm.AsmProcedures[0].Name, "WORK");
    EXPECT_EQ(without.Asm.AsmGlobalSymbols.size(), 7u);
}

TEST(AsmListing, AListingThatCannotBeWrittenIsReportedButTheAssemblySucceeds)
{
    AsmRun r;
    r.Asm.Options.ListingEnabled = true;
    // A folder named MAIN.LST makes the listing file impossible to create.
    std::filesystem::create_directories(r.Dir / "MAIN.LST" / "x");
    // The failure is reported as item 101, yet Run returns true and debug information is still
    // loaded.
    EXPECT_TRUE(r.Run("NOP\n"));
    ASSERT_EQ(r.Items().size(), 1u);
    EXPECT_EQ(r.Items()[0].number, 101);
    EXPECT_TRUE(r.Asm.DebugInfoLoaded);
    EXPECT_EQ(r.Asm.AsmLineTable.size(), 1u);
}

TEST(AsmListing, EachUseOfAnUndefinedSymbolIsReportedAtItsLine)
{
    AsmRun r;
    // NOWHERE is used twice in MAIN.ASM and once in the included I.ASM, and ZZ once after the
    // include; none is defined.
    EXPECT_FALSE(r.Run("NOP\nLJMP NOWHERE\nNOP\nMOV A,#NOWHERE\nINCLUDE 'I.ASM'\nDB ZZ\n",
                       {{"I.ASM", "NOP\nSJMP NOWHERE\n"}}));
    ASSERT_EQ(r.Items().size(), 4u) << r.Describe();
    struct Want {
        const char *file;
        int line;
        const char *symbol;
    };
    // In the order of the lines, included files where they are included.
    const Want want[] = {{"MAIN.ASM", 2, "NOWHERE"}, {"MAIN.ASM", 4, "NOWHERE"}, {"I.ASM", 2, "NOWHERE"},
                         {"MAIN.ASM", 6, "ZZ"}};
    for (int i = 0; i < 4; ++i) {
        const auto item = r.Items()[i];
        EXPECT_EQ(item.number, 353);
        EXPECT_EQ(item.fileName, want[i].file) << i;
        EXPECT_EQ(item.line, want[i].line) << i;
        // Each message carries its line number and error 353, and the symbol is passed to the
        // message text as its argument.
        EXPECT_EQ(item.text, GetMessageText(326, false) + ": " + std::to_string(want[i].line) + ", " +
                                 GetMessageText(324, false) + " 353: " + GetMessageText(353, false, want[i].symbol));
    }
    // A failed build loads no debug information.
    EXPECT_FALSE(r.Asm.DebugInfoLoaded);
    // A use that no line-table entry reaches is reported without a place.
    AsmRun far;
    // FAR is the seventh DB value, at byte 6 of a line that begins at 0.
    EXPECT_FALSE(far.Run("DB 1,2,3,4,5,6,FAR\n"));
    ASSERT_EQ(far.Items().size(), 1u);
    EXPECT_EQ(far.Items()[0].line, -1);
    EXPECT_EQ(far.Items()[0].fileName, "");
}

TEST(AsmListing, TheLineTableIsLimited)
{
    AsmRun fits;
    // 65533 empty lines plus the NOP line make 65534 lines, which the table takes; one more line
    // is reported as item 406.
    EXPECT_TRUE(fits.Run(std::string(65533, '\n') + "NOP")) << fits.Describe();
    EXPECT_EQ(fits.Asm.AsmLineTable.size(), 65534u);
    AsmRun over;
    EXPECT_TRUE(over.Run(std::string(65534, '\n') + "NOP")); // a listing-pass error does not fail the build
    ASSERT_EQ(over.Items().size(), 1u);
    EXPECT_EQ(over.Items()[0].number, 406);
}

TEST(AsmListing, OrlotoolAssemblesAndPrintsMessages)
{
    TempDir dir;
    WriteFileText(dir / "prog.asm", "ORG 10H\nMOV A,#1\nSJMP $\n");
    // Runs the command-line tool on a real file; --lst asks for a listing beside the HEX file.
    ProcessResult ok = RunProgram(ProgramPath("orlotool"), {"asm", (dir / "prog.asm").string(), "--lst"});
    EXPECT_EQ(ok.exitCode, 0) << ok.out << ok.err;
    EXPECT_EQ(ok.out, "code 0010-0013 -> " + (dir / "prog.HEX").string() + "\nlisting -> " +
                          (dir / "prog.LST").string() + "\n");
    // One data record of four bytes at 0010H (MOV A,#1 and SJMP $), an end record and a trailing
    // 1AH byte.
    EXPECT_EQ(ReadFileText(dir / "prog.HEX"), ":04001000740180FEF9\r\n:00001001EF\r\n\x1a");
    EXPECT_TRUE(std::filesystem::exists(dir / "prog.LST"));

    WriteFileText(dir / "bad.asm", "NOP\nMOV A,#X+1\n");
    // A failing source must exit with code 1, print messages as file:line: number: text, and write
    // no output file.
    ProcessResult bad = RunProgram(ProgramPath("orlotool"), {"asm", (dir / "bad.asm").string(), "-o",
                                                             (dir / "out.hex").string()});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_TRUE(bad.out.starts_with("bad.asm:2: 303: ")) << bad.out;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.hex"));
}

} // namespace
