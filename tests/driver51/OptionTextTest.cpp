// The option text: tokenizer quirks, the 8051 driver's parser and writer,
// the bounded writer and the host folder.
#include "driver51/OptionText.h"
#include "driver51/Vsk51Driver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

using namespace orlo::driver;

namespace {

// The buffer is filled with 'x' first, so the returned string ends at the terminator
// WriteDriverOptions wrote, not at a leftover zero.
std::string Write(const TDriverOptions &o)
{
    char buffer[OptionTextLimit + 1];
    std::memset(buffer, 'x', sizeof buffer);
    WriteDriverOptions(o, buffer);
    return buffer;
}

} // namespace

TEST(OptionText, ParserForcesOAndFAndWritesThemBack)
{
    TDriverOptions o;
    // For the command line C:\A\B\C.EXE, the host folder is two levels up (C:\A) and its parent is
    // C:. -O4 and -F0 are replaced by 0 and 512.
    ParseDriverOptions(o, "C:\\A\\B\\C.EXE", "-O4 -F0 -WL2");
    EXPECT_EQ(o.O, 0u);
    EXPECT_EQ(o.F, 512u);
    EXPECT_EQ(o.WL, 2);
    EXPECT_EQ(o.HostFolder, "C:\\A");
    EXPECT_EQ(o.HostParent, "C:");
    // WO's default is 12000000 (see Quirks), so it is zeroed here to get -WO0 in the expected
    // text.
    o.WO = 0;
    EXPECT_EQ(Write(o), " -O0 -F512 -WP0 -WX0 -WK0 -WO0 -WV0 -WL2");
}

TEST(OptionText, Quirks)
{
    struct Case {
        const char *text;
        int wl;
        uint32_t wo;
    } cases[] = {
        {"- wl 3", 0, 12000000},       // the blank after "wl" is taken as the first digit
        {"-wl3", 3, 12000000},         // letters are upper-cased
        {"-WZ", 0, 12000000},          // an unknown W letter at the end
        {"x -WO 5 -WL7", 7, 0},        // blank before the value gives 0
        {"junk -WL12-WO9", 12, 9},     // the next option follows without a blank
        {"-WL", 0, 12000000},          // a letter at the very end
    };
    // Each case parses into fresh defaults, so a case that sets nothing leaves WL at 0 and WO at
    // 12000000.
    for (const auto &c : cases) {
        TDriverOptions o;
        ParseDriverOptions(o, "", c.text);
        EXPECT_EQ(o.WL, c.wl) << c.text;
        EXPECT_EQ(o.WO, c.wo) << c.text;
    }
}

TEST(OptionText, RoundTripIsIdentical)
{
    TDriverOptions a;
    // A parse, a write and a second parse must give equal options and identical text; -O7 and
    // -F768 still come out as -O0 -F512.
    ParseDriverOptions(a, "/opt/keil/C51/BIN/UV4.EXE", "-O7 -F768 -WP1 -WX2 -WK3 -WO11059200 -WV4 -WL3");
    std::string first = Write(a);
    TDriverOptions b;
    ParseDriverOptions(b, "/opt/keil/C51/BIN/UV4.EXE", first.c_str());
    EXPECT_EQ(a, b);
    EXPECT_EQ(Write(b), first);
    EXPECT_EQ(first, " -O0 -F512 -WP1 -WX2 -WK3 -WO11059200 -WV4 -WL3");
}

TEST(OptionText, ParserReadsAtMost1023Characters)
{
    // "-WL5" takes offsets 1016 to 1019 and "-WX9" takes 1021 to 1024. Reading 1023 characters
    // stops at offset 1022, before the X, so WX keeps 0.
    std::string text(1016, ' ');
    text += "-WL5 -WX9"; // "-WL5" ends at 1020; "-WX9" starts past the limit
    TDriverOptions o;
    ParseDriverOptions(o, "", text.c_str());
    EXPECT_EQ(o.WL, 5);
    EXPECT_EQ(o.WX, 0);
}

TEST(OptionText, BoundedWriterStopsAtTheHostsBuffer)
{
    // The terminator must land at index OptionTextLimit, and the 'Z' sentinel one byte further
    // must stay untouched.
    char buffer[OptionTextLimit + 2];
    buffer[OptionTextLimit + 1] = 'Z';
    TOptionWriter w(buffer);
    std::string token(1000, 'a');
    EXPECT_TRUE(w.AppendOptionText(token));
    // A token that does not fit is dropped whole and counted, but a later shorter one still goes
    // in, giving 1000 + 5 = 1005 characters.
    EXPECT_FALSE(w.AppendOptionText(" -WLONG-TOKEN-THAT-DOES-NOT-FIT"));
    EXPECT_TRUE(w.AppendOptionText(" -WL1"));
    EXPECT_EQ(w.Length(), 1005);
    EXPECT_EQ(w.Dropped(), 1);
    EXPECT_EQ(std::string(buffer).substr(1000), " -WL1");
    EXPECT_EQ(buffer[OptionTextLimit], '\0');
    EXPECT_EQ(buffer[OptionTextLimit + 1], 'Z');
}

TEST(OptionText, ChainIndexReaders)
{
    // "9" gives 9; 'Z' is not a hex digit and gives 0.
    TOptParse a("9Z");
    EXPECT_EQ(a.OptReadIndex1(), 9);
    EXPECT_EQ(a.OptReadIndex1(), 0); // not a hex digit
    TOptParse b("1Ag");
    EXPECT_EQ(b.OptReadIndex2(), 0x1A);
    TOptParse c("G1");
    EXPECT_EQ(c.OptReadIndex2(), 0);
}

TEST(OptionText, ChainIndexesOfNineOrMoreAreIgnored)
{
    // i receives the index that was read even when it is refused: "09" gives 9 and false, "1F"
    // gives 31 and false, and "x0" gives 0 and true.
    for (auto [text, index, valid] : {std::tuple{"08", 8, true}, std::tuple{"09", 9, false}, std::tuple{"1F", 31, false},
                                      std::tuple{"x0", 0, true}}) {
        TOptParse p(text);
        int i = -1;
        EXPECT_EQ(OptReadChainIndex(p, i), valid) << text;
        EXPECT_EQ(i, index) << text;
    }
}

TEST(HostFolder, CutsTheCommandLine)
{
    // The command's file and its folder are cut off, then C51 and BIN are appended with the path's
    // own separator; a quoted path loses its quotes and the arguments after it.
    EXPECT_EQ(GetHostBinFolder("C:\\TOOLS\\HOST\\HOST.EXE"), "C:\\TOOLS\\C51\\BIN\\");
    EXPECT_EQ(GetHostBinFolder("\"C:\\TOOLS\\HOST\\HOST.EXE\" -p x"), "C:\\TOOLS\\C51\\BIN\\");
    EXPECT_EQ(GetHostBinFolder("/opt/keil/UV4/uv4"), "/opt/keil/C51/BIN/");
}
