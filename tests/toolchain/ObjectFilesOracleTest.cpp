// Intel HEX files checked against srec_cat and objcopy.
#include "toolchain/hex/ObjectFiles.h"

#include "common/Platform.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <regex>

namespace orlo {
namespace {

class HexOracle : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!test::HaveProgram("srec_cat") || !test::HaveProgram("objcopy"))
            GTEST_SKIP() << "srec_cat or objcopy missing";
    }
    std::string Path(const std::string &name) const { return (dir / name).string(); }

    test::TempDir dir;
    RecordingMessageSink sink;
};

TEST_F(HexOracle, OurHexIsReadByTheOutsideTools)
{
    struct Range {
        uint16_t start, end;
    } ranges[] = {{0x0000, 0x0040}, {0x1234, 0x1234}, {0x0100, 0x0FFF}, {0xF000, 0xFFFF}, {0x0000, 0xFFFF}};
    for (const auto &r : ranges) {
        SCOPED_TRACE(r.start);
        TMemoryImages images;
        for (size_t i = 0; i < 0x10000; ++i)
            images.CodeImage[i] = uint8_t((i * 131) ^ (i >> 7));
        TProjectSettings settings = DefaultProjectSettings();
        TObjectFiles files(images, settings, sink);
        ASSERT_TRUE(files.SaveHex(Path("ours.hex"), r.start, r.end, false));
        const Bytes expected(images.CodeImage.begin() + r.start, images.CodeImage.begin() + r.end + 1);

        auto info = test::RunProgram("srec_info", {Path("ours.hex"), "-intel"});
        EXPECT_EQ(info.exitCode, 0) << info.err;
        auto cat = test::RunProgram("srec_cat", {Path("ours.hex"), "-intel", "-offset", "-" + std::to_string(r.start),
                                                 "-o", Path("srec.bin"), "-binary"});
        ASSERT_EQ(cat.exitCode, 0) << cat.err;
        Bytes got;
        ASSERT_TRUE(ReadFileBytes(Path("srec.bin"), got));
        EXPECT_EQ(got, expected);

        auto obj = test::RunProgram("objcopy", {"-I", "ihex", "-O", "binary", Path("ours.hex"), Path("obj.bin")});
        ASSERT_EQ(obj.exitCode, 0) << obj.err;
        ASSERT_TRUE(ReadFileBytes(Path("obj.bin"), got));
        EXPECT_EQ(got, expected);
    }
}

TEST_F(HexOracle, FilesWrittenBySrecCatLoadToTheSameImage)
{
    // A binary at 0E00h..11FFFh (crossing into the second 64 KB), written by
    // srec_cat in several record forms.
    Bytes data(0x11200 - 0xE00);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 29 + (i >> 9));
    ASSERT_TRUE(WriteFileAtomic(Path("data.bin"), data));
    struct Form {
        const char *what;
        std::vector<std::string> options;
        bool lower;
    } forms[] = {
        {"16-byte records", {"-obs=16"}, false},
        {"32-byte records", {"-obs=32"}, false},
        {"lower case", {"-obs=32"}, true},
        {"255-byte records", {"-obs=255"}, false},
    };
    for (const auto &f : forms) {
        SCOPED_TRACE(f.what);
        std::vector<std::string> args = {Path("data.bin"), "-binary", "-offset", "0xE00", "-o", Path("srec.hex"),
                                         "-intel"};
        args.insert(args.end(), f.options.begin(), f.options.end());
        auto cat = test::RunProgram("srec_cat", args);
        ASSERT_EQ(cat.exitCode, 0) << cat.err;
        std::string text = test::ReadFileText(Path("srec.hex"));
        ASSERT_NE(text.find(":02000004"), std::string::npos) << "extended linear address records";
        if (f.lower) {
            for (char &c : text)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            test::WriteFileText(Path("srec.hex"), text);
        }
        TMemoryImages images;
        TProjectSettings settings = DefaultProjectSettings();
        TObjectFiles files(images, settings, sink);
        ASSERT_TRUE(files.LoadHex(Path("srec.hex"))) << files.LastError;
        EXPECT_TRUE(std::equal(data.begin(), data.end(), images.CodeImage.begin() + 0xE00));
        EXPECT_EQ(images.CodeImage[0xDFF], 0xFF);
        EXPECT_EQ(images.CodeImage[0x11200], 0xFF);
        EXPECT_EQ(files.CodeLow, 0xE00);
        EXPECT_EQ(files.CodeHigh, 0xFFFF);
    }
}

TEST_F(HexOracle, CorruptedSrecCatOutputIsRefused)
{
    Bytes data(100, 0x5A);
    ASSERT_TRUE(WriteFileAtomic(Path("data.bin"), data));
    auto cat = test::RunProgram("srec_cat", {Path("data.bin"), "-binary", "-o", Path("srec.hex"), "-intel"});
    ASSERT_EQ(cat.exitCode, 0) << cat.err;
    const std::string text = test::ReadFileText(Path("srec.hex"));
    const size_t second = text.find('\n') + 1;  // the first data record's line
    struct Damage {
        const char *what;
        size_t at;  // position in the first data record
        char with;
    } damages[] = {{"checksum digit", 0, 0}, {"data digit to a letter", 12, 'X'}, {"data digit changed", 12, 0}};
    for (const auto &d : damages) {
        std::string bad = text;
        size_t eol = bad.find('\n', second);
        size_t at = d.at == 0 ? eol - 2 - (bad[eol - 1] == '\r' ? 1 : 0) + 1 : second + d.at;
        bad[at] = d.with ? d.with : (bad[at] == '0' ? '1' : '0');
        test::WriteFileText(Path("bad.hex"), bad);
        TMemoryImages images;
        TProjectSettings settings = DefaultProjectSettings();
        RecordingMessageSink log;
        TObjectFiles files(images, settings, log);
        EXPECT_FALSE(files.LoadHex(Path("bad.hex"))) << d.what;
        ASSERT_EQ(log.entries.size(), 1u);
        EXPECT_EQ(log.entries[0].number, 102) << d.what;
        EXPECT_EQ(images.CodeImage[0], 0xFF) << d.what;
    }
}

// srec_cat's message with each run of white space (its line breaks and the
// indent of its continued lines) made one space.
std::string OneLine(const std::string &text)
{
    std::string line;
    for (char c : text) {
        if (!std::isspace(static_cast<unsigned char>(c)))
            line += c;
        else if (!line.empty() && line.back() != ' ')
            line += ' ';
    }
    return line;
}

// A file that loads but is damaged (its end record missing, lines that are
// not records) gets the warnings srec_cat gives, at the line srec_cat names:
// as warning items of the load in the message window and on orlotool hex's
// stderr, with the program still loaded and exit code 0 (1 for a file
// without its end record, which may be cut short).
TEST_F(HexOracle, DamagedFilesWarnAsSrecCatDoes)
{
    const std::string data = ":03000000020100FA\r\n", end = ":00000001FF\r\n";
    struct Case {
        const char *name;
        std::string text;
    } cases[] = {
        {"good", data + end},
        {"good, Ctrl-Z and no last line end", data + ":00000001FF\r\n\x1a"},
        {"empty lines", data + "\r\n\n" + end},
        {"no end record", data},
        {"a text line", data + "hello\r\n" + end},
        {"a comment and a blank line", "; made by hand\n" + data + "   \n" + end},
        {"a record indented", " " + data + data + end},
        {"a tab line, no end", data + "\t\n"},
        {"after the end record", data + end + "trailing text\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteFileText(Path("in.hex"), c.text);
        auto cat = test::RunProgram("srec_cat", {Path("in.hex"), "-intel", "-o", Path("out.hex"), "-intel"});
        // srec_cat: "FILE: N: warning: ignoring garbage lines", "FILE: N: warning: no end-of-file record",
        // wrapped over several lines at any space when the file's path is long.
        const std::string said = OneLine(cat.err);
        size_t garbageLine = 0;
        std::smatch m;
        if (std::regex_search(said, m, std::regex(R"(: (\d+): warning: ignoring garbage lines)")))
            garbageLine = std::stoul(m[1].str());
        else
            EXPECT_EQ(said.find("garbage"), std::string::npos) << "srec_cat's warning not read: " << cat.err;
        const bool noEnd = said.find("warning: no end-of-file record") != std::string::npos;

        TMemoryImages images;
        TProjectSettings settings = DefaultProjectSettings();
        RecordingMessageSink log;
        TObjectFiles files(images, settings, log);
        ASSERT_TRUE(files.LoadHex(Path("in.hex")));
        EXPECT_EQ(images.CodeImage[0], 0x02);
        size_t warnedLine = 0;
        bool warnedEnd = false;
        for (const auto &e : log.entries) {
            if (e.kind != MsgKindWarning)
                continue;
            EXPECT_FALSE(e.group);
            EXPECT_EQ(e.fileName, Path("in.hex"));
            if (e.number == 2561) {
                warnedLine = size_t(e.line);
                EXPECT_EQ(e.text, "Lines that are not HEX records were ignored, from line " + std::to_string(e.line));
            } else if (e.number == 2560) {
                warnedEnd = true;
                EXPECT_EQ(e.text, "No end record: the file may be cut short");
            } else {
                ADD_FAILURE() << e.text;
            }
        }
        EXPECT_EQ(warnedLine, garbageLine) << cat.err;
        EXPECT_EQ(warnedEnd, noEnd) << cat.err;

        // A file that may be cut short loads in the IDE with its warning;
        // orlotool, which only reads it, fails.
        auto tool = test::RunProgram(test::ProgramPath("orlotool"), {"hex", Path("in.hex")});
        EXPECT_EQ(tool.exitCode, noEnd ? 1 : 0) << tool.err;
        EXPECT_EQ(tool.err.find(": line " + std::to_string(garbageLine) + ": ") != std::string::npos, garbageLine != 0)
            << tool.err;
        EXPECT_EQ(tool.err.find("warning: " + Path("in.hex") + ": no end record") != std::string::npos, noEnd)
            << tool.err;
    }
}

// A HEX file that is two in one (the new text of a save cut short over the
// start of a longer old one): records after the end record. srec_cat reads
// up to the end record; here the file is refused, in the IDE (Load object
// fails and nothing is loaded) and by orlotool hex, which names the line. A
// file cut short (no end record) loads in the IDE with its warning but
// fails orlotool hex; text after the end record is no record.
TEST(HexSplice, RecordsAfterTheEndRecordAreRefused)
{
    const std::string data = ":03000000020100FA\r\n", end = ":00000001FF\r\n", old = ":03000300020100F7\r\n";
    struct Case {
        const char *name;
        std::string text;
        size_t afterEnd; // the line of the first record after the end record
        bool fails;      // orlotool hex
    } cases[] = {
        {"whole", data + end + "\x1a", 0, false},
        {"records after the end record", data + end + old + end, 3, true},
        {"after a blank line", data + end + "\r\n" + old, 4, true},
        {"text after the end record", data + end + "made by hand\r\n", 0, false},
        {"cut short", data, 0, true},
    };
    test::TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = (dir / "in.hex").string();
        test::WriteFileText(file, c.text);
        TMemoryImages images;
        TProjectSettings settings = DefaultProjectSettings();
        RecordingMessageSink log;
        TObjectFiles files(images, settings, log);
        EXPECT_EQ(files.LoadHex(file), c.afterEnd == 0);
        EXPECT_EQ(images.CodeImage[0], c.afterEnd == 0 ? 0x02 : 0xFF);
        EXPECT_EQ(images.CodeImage[3], 0xFF) << "a record after the end record was loaded";
        if (c.afterEnd != 0) {
            EXPECT_EQ(files.LastError, "line " + std::to_string(c.afterEnd) +
                                           ": a record after the end record: the file may be two files in one (a "
                                           "save cut short)");
        }
        auto tool = test::RunProgram(test::ProgramPath("orlotool"), {"hex", file});
        EXPECT_EQ(tool.exitCode, c.fails ? 1 : 0) << tool.err;
        EXPECT_EQ(tool.err.find("line " + std::to_string(c.afterEnd) + ": a record after the end record") !=
                      std::string::npos,
                  c.afterEnd != 0)
            << tool.err;
    }
}

} // namespace
} // namespace orlo
