// Find in files against GNU grep's own output for the same options.
#include "tests/support/TestSupport.h"
#include "builder/FindInFiles.h"

#include <gtest/gtest.h>

#include <sstream>

namespace fs = std::filesystem;
using namespace orlo;

namespace {

// Builds a small tree with spaces in folder and file names and "counter" in several letter cases.
// The search is checked against file name handling and case handling, and the sink collects group
// headings along with the hit items.
struct FindFixture : ::testing::Test {
    orlo::test::TempDir temp;
    fs::path src = temp / "src tree";
    RecordingMessageSink sink;
    TFindInFiles find{sink};

    void SetUp() override
    {
        fs::create_directories(src / "sub dir");
        // main.c holds "Counter", "counter" and "counterX" on different lines, so the case and
        // whole-word options give it different hit counts.
        orlo::test::WriteFileText(src / "main.c", "int Counter;\nvoid main(void)\n{\n    counter++; /* counterX */\n}\n");
        orlo::test::WriteFileText(src / "with blank.c", "  COUNTER = 1;\nx: y\n");
        orlo::test::WriteFileText(src / "sub dir" / "util.c", "static int counter2;\nint counter;\n");
        // skip.h and notes.txt lie outside a *.c mask; a hit from either of them would show the
        // mask is not applied.
        orlo::test::WriteFileText(src / "sub dir" / "skip.h", "int counter;\n");
        orlo::test::WriteFileText(src / "notes.txt", "counter in a note\n");
    }

    // grep's own lines for the arguments without -Z.
    std::vector<std::string> GrepLines(std::vector<std::string> args)
    {
        // Drops -Z, which would make grep end each file name with a NUL byte. The arguments must
        // contain -Z, because erase is given what std::find returns.
        args.erase(std::find(args.begin(), args.end(), "-Z"));
        auto r = orlo::test::RunProgram("/usr/bin/grep", args);
        std::vector<std::string> lines;
        std::istringstream in(r.out);
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        // Both sides are sorted before comparison, so the order in which files are visited does
        // not matter.
        std::sort(lines.begin(), lines.end());
        return lines;
    }
    std::vector<std::string> ItemLines()
    {
        std::vector<std::string> lines;
        // Entries with group set are headings such as "Find in file: 'counter'"; only the hit
        // items are compared with grep.
        for (const auto &e : sink.entries)
            if (!e.group)
                lines.push_back(e.text);
        std::sort(lines.begin(), lines.end());
        return lines;
    }
};

TEST_F(FindFixture, ResultsEqualGrep)
{
    if (!orlo::test::HaveProgram("grep"))
        GTEST_SKIP();
    struct Case {
        TFindOptions options;
        std::string entry;
    };
    std::string dir = src.string();
    // The four flags after the text drive the -i, -w, -r and -d switches, in the way
    // FindInFileSwitches shows further down. The cases cover plain search, case-sensitive search,
    // whole words, subfolders, a regular expression with subfolders, and a text holding a colon
    // and a space.
    const Case cases[] = {
        {{"counter", false, false, false, false}, dir + "/main.c"},
        {{"counter", true, false, false, false}, dir + "/*.c"},
        {{"counter", false, true, false, false}, dir + "/*.c"},
        {{"counter", false, false, false, true}, dir + "/*.c"},
        {{"count.r[0-9]", false, false, true, true}, dir + "/*.c"},
        {{"x: y", true, false, false, true}, dir + "/*"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.options.Text + " " + c.entry);
        sink.entries.clear();
        find.FindInFileList = {c.entry};
        find.FindInFiles(c.options);
        // The expected lines come from grep run with the same arguments GrepArguments builds, so
        // this checks how grep's output is read. The non-empty check stops two empty lists from
        // passing.
        auto expected = GrepLines(GrepArguments(c.options, c.entry));
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(ItemLines(), expected);
        for (const auto &e : sink.entries) {
            if (e.group)
                continue;
            // Each hit must name a file that exists and carry a file link, so that opening it from
            // the message window works.
            EXPECT_TRUE(fs::exists(e.fileName)) << e.fileName;
            EXPECT_EQ(e.kind, MsgKindToolOutput);
            EXPECT_EQ(e.link, MsgLinkFile);
        }
    }
}

TEST_F(FindFixture, FileLineAndColumn)
{
    TFindOptions o{"counter", false, false, false, false};
    find.FindInFileList = {(src / "with blank.c").string()};
    find.FindInFiles(o);
    // One heading and one hit: the file has a single line with "counter" in any case.
    ASSERT_EQ(sink.entries.size(), 2u);
    EXPECT_EQ(sink.entries[0].text, "Find in file: 'counter'");
    EXPECT_EQ(sink.entries[1].fileName, (src / "with blank.c").string());
    EXPECT_EQ(sink.entries[1].line, 1);
    // "  COUNTER" starts after two spaces, so with 1-based columns the match is at column 3; case
    // is ignored because the first flag is false.
    EXPECT_EQ(sink.entries[1].column, 3);

    // Lines in the tool's plain form, and a heading without a number.
    sink.entries.clear();
    find.ParseGrepOutput("C:\\SRC\\MAIN.C 12: int counter;\r\n\r\nFile list:\n", o);
    ASSERT_EQ(sink.entries.size(), 2u);
    EXPECT_EQ(sink.entries[0].fileName, "C:\\SRC\\MAIN.C");
    EXPECT_EQ(sink.entries[0].line, 12);
    EXPECT_EQ(sink.entries[0].column, 6);
    EXPECT_EQ(sink.entries[1].fileName, "");
    EXPECT_EQ(sink.entries[1].line, 1);
}

// The mask ignores letter case, as the file system the projects come from
// does: the files searched are those that GNU find's -iname picks, and the
// hits equal grep's own over exactly those files.
TEST_F(FindFixture, MaskIgnoresCaseLikeFindIname)
{
    if (!orlo::test::HaveProgram("grep") || !orlo::test::HaveProgram("find"))
        GTEST_SKIP();
    orlo::test::WriteFileText(src / "UPPER.C", "int COUNTER;\n");
    orlo::test::WriteFileText(src / "sub dir" / "Mixed Case.c", "counter = 2;\n");
    orlo::test::WriteFileText(src / "sub dir" / "deep.Cpp", "counter = 3;\n");
    orlo::test::WriteFileText(src / "a1.h", "counter = 4;\n");
    orlo::test::WriteFileText(src / "B2.H", "counter = 5;\n");
    const std::string dir = src.string();
    struct Case {
        std::string mask;
        bool subdirectories;
    };
    const Case cases[] = {
        {"*.C", false}, {"*.C", true}, {"*.c", true}, {"*.[ch]", false},
        {"[A-B]?.h", false}, {"*.CPP", true}, {"M*", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mask + (c.subdirectories ? " with subfolders" : ""));
        // find is limited to the top folder with -maxdepth 1 unless subfolders are asked for;
        // -iname applies the mask without regard to letter case.
        std::vector<std::string> findArgs{dir};
        if (!c.subdirectories)
            findArgs.insert(findArgs.end(), {"-maxdepth", "1"});
        findArgs.insert(findArgs.end(), {"-type", "f", "-iname", c.mask});
        auto found = orlo::test::RunProgram("find", findArgs);
        ASSERT_EQ(found.exitCode, 0) << found.err;
        std::vector<std::string> files;
        std::istringstream in(found.out);
        for (std::string l; std::getline(in, l);)
            files.push_back(l);
        // An empty file list would make the comparison below say nothing, so each mask must match
        // at least one file.
        ASSERT_FALSE(files.empty());

        TFindOptions o{"counter", false, false, false, c.subdirectories};
        sink.entries.clear();
        // The entry is the folder followed by the mask; the search splits them again in the way
        // SplitFindEntry shows.
        find.FindInFileList = {dir + "/" + c.mask};
        find.FindInFiles(o);
        // grep runs over exactly the files find listed, with the -i and -F switches the program
        // uses for these options.
        std::vector<std::string> grepArgs{"-n", "-H", "-Z", "-i", "-F", "-e", "counter", "--"};
        grepArgs.insert(grepArgs.end(), files.begin(), files.end());
        auto expected = GrepLines(grepArgs);
        EXPECT_EQ(ItemLines(), expected);
    }
}

// A project of more than a hundred files is searched whole, with one
// progress step per file.
TEST_F(FindFixture, EveryFileOfALongListIsSearched)
{
    if (!orlo::test::HaveProgram("grep"))
        GTEST_SKIP();
    find.FindInFileList.clear();
    for (int i = 0; i < 130; ++i) {
        const fs::path p = src / ("MOD" + std::to_string(i) + ".C");
        orlo::test::WriteFileText(p, "int counter" + std::to_string(i) + ";\n");
        find.FindInFileList.push_back(p.string());
    }
    int maximum = 0, steps = 0;
    find.StartProgress = [&](const std::string &, int m) { maximum = m; };
    find.StepProgress = [&] { ++steps; };
    find.FindInFiles({"counter", false, false, false, false});
    EXPECT_EQ(ItemLines().size(), 130u);
    // The progress maximum is 131 for 130 files, one more than the 130 steps taken.
    EXPECT_EQ(maximum, 131);
    EXPECT_EQ(steps, 130);
}

// A search whose output passes the limit shows the hits read until grep was
// stopped, and says that it was stopped.
TEST_F(FindFixture, StoppedSearchSaysSo)
{
    if (!orlo::test::HaveProgram("grep"))
        GTEST_SKIP();
    std::string many;
    for (int i = 0; i < 500; ++i)
        many += "counter " + std::to_string(i) + "\n";
    const fs::path big = src / "BIG.C";
    orlo::test::WriteFileText(big, many);
    // 500 lines of output go far past 2000, so grep is stopped while it reads BIG.C.
    find.OutputLimit = 2000;
    find.FindInFileList = {big.string(), (src / "main.c").string()};
    find.FindInFiles({"counter", false, false, false, false});
    std::vector<RecordingMessageSink::Entry> warnings, hits;
    for (const auto &e : sink.entries)
        if (!e.group)
            (e.kind == MsgKindWarning ? warnings : hits).push_back(e);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].text, "Tool output too long, tool stopped: " + big.string());
    // Between 10 and 500 hits means the lines read before the stop were kept, but not all 500.
    EXPECT_GT(hits.size(), 10u);
    EXPECT_LT(hits.size(), 500u);
    // The next entry is searched all the same.
    EXPECT_EQ(hits.back().fileName, (src / "main.c").string());
}

// A folder or file that is not there is said in the program's words (not
// grep's English line naming grep), in either language; the next entry is
// searched all the same.
TEST_F(FindFixture, AnEntryThatIsNotThereIsSaidInTheProgramsWords)
{
    if (!orlo::test::HaveProgram("grep"))
        GTEST_SKIP();
    // The error for the folder entry names the missing folder temp/none without its mask.
    const std::string missingFolder = (temp / "none" / "*.c").string();
    const std::string missingFile = (temp / "none.c").string();
    for (const bool chinese : {false, true}) {
        SCOPED_TRACE(chinese ? "zh" : "en");
        sink.entries.clear();
        // The second constructor argument tells the search whether the program's texts are in
        // Chinese.
        TFindInFiles search(sink, [chinese] { return chinese; });
        search.FindInFileList = {missingFolder, missingFile, (src / "main.c").string()};
        search.FindInFiles({"counter", false, false, false, false});
        std::vector<std::string> errors;
        for (const auto &e : sink.entries)
            if (!e.group && e.kind == MsgKindError)
                errors.push_back(e.text);
        const std::string none = chinese ? "文件或文件夹不存在: " : "No such file or directory: ";
        // Both entries that are not there are reported in order, each with the program's own text.
        // The search then goes on to main.c, which gives the last entry.
        EXPECT_EQ(errors, (std::vector<std::string>{none + (temp / "none").string(), none + missingFile}));
        EXPECT_EQ(sink.entries.back().fileName, (src / "main.c").string());
        for (const auto &e : sink.entries)
            EXPECT_EQ(e.text.find("grep"), std::string::npos) << e.text;
    }
}

TEST(FindInFilesText, CaseInsensitiveMask)
{
    // Each letter becomes a bracket holding both cases, and an existing bracket, range or negated
    // set gains the other case. A ']' right after '[' stays a member, an unclosed '[' is escaped,
    // and characters that are not letters pass through unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"*.C", "*.[Cc]"},
        {"main?.asm", "[mM][aA][iI][nN]?.[aA][sS][mM]"},
        {"[a-c]1.h", "[a-cA-C]1.[hH]"},
        {"[!x_]*", "[!x_X]*"},
        {"*.[", "*.\\["},
        {"[]a]", "[]aA]"},
        {"a b+1", "[aA] [bB]+1"},
    };
    for (const auto &[mask, expected] : cases)
        EXPECT_EQ(CaseInsensitiveMask(mask), expected) << mask;
}

TEST(FindInFilesText, SwitchesAndEntries)
{
    // Setting the first flag switches -i off; setting any of the other three switches -w, -r or -d
    // on.
    EXPECT_EQ(FindInFileSwitches({"x", true, false, false, false}), " -i- -w- -r- -d- ");
    EXPECT_EQ(FindInFileSwitches({"x", false, true, true, true}), " -i+ -w+ -r+ -d+ ");
    std::string folder, mask;
    SplitFindEntry("/a b/src/*.C", folder, mask);
    EXPECT_EQ(folder, "/a b/src");
    EXPECT_EQ(mask, "*.C");
    // A path without a wildcard is taken whole as the folder, with an empty mask.
    SplitFindEntry("/a/main.c", folder, mask);
    EXPECT_EQ(folder, "/a/main.c");
    EXPECT_EQ(mask, "");
    // The text is one argument whatever it holds.
    auto args = GrepArguments({"-v; rm *", false, false, false, false}, "/a/main.c");
    // The text goes after -e and the files after --, so a leading '-' or shell characters stay
    // plain data for grep.
    EXPECT_EQ(args, (std::vector<std::string>{"-n", "-H", "-Z", "-i", "-F", "-e", "-v; rm *", "--", "/a/main.c"}));
}

} // namespace
