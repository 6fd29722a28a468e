/*
 * Checks the fixed 548-byte desktop record and the state around it. DesktopDefaults fills a
 * TCommonState's record and copies its trace depth into the state. Serialise and Deserialise must
 * round-trip byte for byte against hex fixtures. A short or null input is refused and leaves the
 * record unchanged. The project path is a length-prefixed field that decodes to UTF-8 and is
 * emptied rather than cut when too long. Later tests cover the start values, the colour transfer
 * and how stored LAKind words map to kinds.
 */
#include "common/DesktopSettings.h"
#include "common/TextCodec.h"
#include "ide/CommonState.h"

#include "support/FileCodePage.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

using namespace orlo;

namespace {

// Reads a hex fixture: "# comment" lines, and "OFF: b b b ..." lines with a
// hexadecimal offset; bytes not listed are zero.
Bytes ReadHexFixture(const std::string &name, size_t size)
{
    // Starts zero-filled so fixtures list only non-zero bytes; out.at throws if a line runs past
    // size, so an oversized fixture fails the test instead of writing out of bounds.
    Bytes out(size, 0);
    std::istringstream in(test::ReadFileText(test::Fixture("common/" + name)));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        size_t colon = line.find(':');
        // stoul reads the hex offset before the colon, e.g. "1F4: 01 02" puts 0x01 at 500 and 0x02
        // at 501.
        size_t off = std::stoul(line.substr(0, colon), nullptr, 16);
        std::istringstream bytes(line.substr(colon + 1));
        std::string b;
        while (bytes >> b)
            out.at(off++) = static_cast<uint8_t>(std::stoul(b, nullptr, 16));
    }
    return out;
}

} // namespace

TEST(DesktopSettings, DefaultsLayoutMatchesFixture)
{
    TCommonState s;
    s.DesktopSettings.LAKind = TLAKind::Generator;
    // All is true, so every default is written; LAKind was set first because the All path keeps
    // it, and the fixture expects Generator.
    ASSERT_TRUE(DesktopDefaults(s, true, "/home/ann/blink/BLINK.PRJ"));
    Bytes bytes = s.DesktopSettings.Serialise();
    EXPECT_EQ(bytes.size(), 548u);
    EXPECT_EQ(bytes, ReadHexFixture("desktop-defaults.hex", 548));
    // DesktopDefaults copies the record's TraceDepth of 1024 into the state.
    EXPECT_EQ(s.TraceDepth, 1024);
    EXPECT_TRUE(s.DesktopSettings.HasDesktopHeader());
    EXPECT_EQ(DesktopHeader.size(), 39u);
}

TEST(DesktopSettings, EveryFieldAtItsOffset)
{
    // Kept alive for the whole test, since the path bytes in the fixture are decoded under the
    // code page this object selects.
    test::FileCodePage chinese(true);
    Bytes fixture = ReadHexFixture("desktop-fields.hex", 548);
    TDesktopSettings d;
    ASSERT_TRUE(d.Deserialise(fixture));
    EXPECT_TRUE(d.HasDesktopHeader());
    EXPECT_EQ(d.ProjectPath, "/home/李/工程/主.prj");
    EXPECT_EQ(d.Unused512, -2);
    EXPECT_EQ(d.Unused516, 0x01020304);
    EXPECT_EQ(d.Unused520, 0x7FFFFFFF);
    EXPECT_EQ(d.Simulator, 0x5A);
    EXPECT_EQ(d.TraceDepth, -1);
    // Six 16-bit words from offset 532, ending at 544.
    EXPECT_EQ(d.Unused532, (std::array<uint16_t, 6>{0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0xA66A}));
    // 0x0302 is no named kind, yet it is kept as the raw word so writing it back reproduces the
    // fixture.
    EXPECT_EQ(uint16_t(d.LAKind), 0x0302);
    EXPECT_EQ(d.Chinese, 0x7E);
    // Written back byte for byte.
    EXPECT_EQ(d.Serialise(), fixture);
}

TEST(DesktopSettings, ShortInputIsRefusedAndChangesNothing)
{
    test::FileCodePage chinese(true);
    Bytes fixture = ReadHexFixture("desktop-fields.hex", 548);
    TCommonState s;
    DesktopDefaults(s, true, "/p/x.prj");
    Bytes before = s.DesktopSettings.Serialise();
    // Each size is below 548; the record must serialise exactly as before, so a refused read must
    // not fill any field partway.
    for (size_t size : {size_t(0), size_t(1), size_t(300), size_t(547)}) {
        Bytes cut(fixture.begin(), fixture.begin() + static_cast<ptrdiff_t>(size));
        EXPECT_FALSE(s.DesktopSettings.Deserialise(cut)) << size;
        EXPECT_EQ(s.DesktopSettings.Serialise(), before) << size;
    }
    EXPECT_FALSE(s.DesktopSettings.Deserialise(nullptr, 548));
    // A longer input (the rest of a layout file) is read from its first 548 bytes.
    Bytes longer = fixture;
    // The 100 trailing 0xEE bytes are ignored, so the result equals the fixture.
    longer.insert(longer.end(), 100, 0xEE);
    ASSERT_TRUE(s.DesktopSettings.Deserialise(longer));
    EXPECT_EQ(s.DesktopSettings.Serialise(), fixture);
}

TEST(DesktopSettings, GbkTextsAreDecoded)
{
    test::FileCodePage chinese(true);
    Bytes bytes(548, 0);
    std::string gbk = *Utf8ToGbk("D:\\工程\\主.prj");
    // The path is a length byte at 256 followed by the text from 257, which caps it at 255 bytes.
    bytes[256] = static_cast<uint8_t>(gbk.size());
    std::copy(gbk.begin(), gbk.end(), bytes.begin() + 257);
    TDesktopSettings d;
    ASSERT_TRUE(d.Deserialise(bytes));
    EXPECT_EQ(d.ProjectPath, "D:\\工程\\主.prj");
    // The header bytes stay zero here, so the header check fails.
    EXPECT_FALSE(d.HasDesktopHeader()); // empty header
}

TEST(DesktopSettings, DefaultsWithoutAllTouchOnlyHeaderPathAndTraceDepth)
{
    TCommonState s;
    TDesktopSettings &d = s.DesktopSettings;
    d.Header = "other";
    d.ProjectPath = "/old.prj";
    d.Unused512 = 7;
    d.Unused516 = 8;
    d.Unused520 = 9;
    d.Simulator = 0;
    d.TraceDepth = 0x12345678;
    d.Unused532 = {1, 2, 3, 4, 5, 6};
    d.LAKind = TLAKind::Analyser;
    d.Chinese = 0;
    s.TraceDepth = 1;

    // With All false only Header and ProjectPath may change, so expected is the old record with
    // just those two replaced.
    TDesktopSettings expected = d;
    expected.Header = std::string(DesktopHeader);
    expected.ProjectPath = "/new/n.prj";
    ASSERT_TRUE(DesktopDefaults(s, false, "/new/n.prj"));
    EXPECT_EQ(d.Serialise(), expected.Serialise());
    // For example, 0x12345678 becomes 0x5678.
    EXPECT_EQ(s.TraceDepth, 0x5678); // the low 16 bits of the record's TraceDepth

    // With All: the defaults, LAKind kept.
    ASSERT_TRUE(DesktopDefaults(s, true, "/new/n.prj"));
    EXPECT_EQ(d.Unused512, 1);
    EXPECT_EQ(d.Unused516, 115200);
    EXPECT_EQ(d.Unused520, 0);
    EXPECT_EQ(d.Simulator, 1);
    EXPECT_EQ(d.TraceDepth, 1024);
    EXPECT_EQ(d.Unused532, (std::array<uint16_t, 6>{}));
    EXPECT_EQ(d.LAKind, TLAKind::Analyser);
    EXPECT_EQ(d.Chinese, 1);
    EXPECT_EQ(s.TraceDepth, 1024);
}

TEST(DesktopSettings, APathThatDoesNotFitIsNotCut)
{
    TCommonState s;
    // 255 bytes is the most the one-byte length prefix can describe.
    std::string fits = "/" + std::string(254, 'a');
    ASSERT_EQ(fits.size(), 255u);
    EXPECT_TRUE(DesktopDefaults(s, true, fits));
    EXPECT_EQ(s.DesktopSettings.ProjectPath, fits);
    TDesktopSettings back;
    ASSERT_TRUE(back.Deserialise(s.DesktopSettings.Serialise()));
    EXPECT_EQ(back.ProjectPath, fits);

    // A 256-byte path is refused, and ProjectPath ends up empty rather than cut to 255.
    EXPECT_FALSE(DesktopDefaults(s, true, fits + "b"));
    EXPECT_EQ(s.DesktopSettings.ProjectPath, "");
    // Nor when the field was set directly: the record holds no path then.
    s.DesktopSettings.ProjectPath = fits + "b";
    Bytes bytes = s.DesktopSettings.Serialise();
    // A length byte of zero means no text is written.
    EXPECT_EQ(bytes[256], 0);
}

TEST(CommonState, StartValues)
{
    TCommonState s;
    InitStartValues(s);
    EXPECT_EQ(s.FoundKeilFolder, "C:\\Keil\\C51");
    EXPECT_EQ(s.EditorColors, DefaultsColourScheme);
    EXPECT_EQ(s.SyntaxColors.DefaultText, RgbColour(0, 0, 0));
    EXPECT_EQ(s.SyntaxColors.Classes[SyntaxComment], RgbColour(0, 128, 128));  // teal
    EXPECT_EQ(s.SyntaxColors.Classes[SyntaxNumber], RgbColour(255, 0, 0));     // red
    EXPECT_EQ(s.DesktopSettings.LAKind, TLAKind::Timer);
    InitTraceDepth(s);
    // InitTraceDepth gives 2048, not the record default of 1024.
    EXPECT_EQ(s.TraceDepth, 2048);
}

TEST(EditorColours, TransferTakesTheClassElements)
{
    TEditorColours colours;
    // Element i holds 0x100 + i, so each class's colour names the element it came from.
    for (size_t i = 0; i < colours.size(); ++i)
        colours[i] = 0x100 + TColour(i);
    TSyntaxColours syntax;
    ApplyEditorColours(colours, syntax);
    // Classes comment, separator, identifier, reserved word, #define,
    // number, string, operator take elements 2, 7, 4, 3, 9, 6, 5, 8.
    const TColour expected[8] = {0x102, 0x107, 0x104, 0x103, 0x109, 0x106, 0x105, 0x108};
    for (size_t c = 0; c < 8; ++c)
        EXPECT_EQ(syntax.Classes[c], expected[c]) << c;
    EXPECT_EQ(syntax.DefaultText, 0x101u);
}

TEST(CommonState, ExtraFunctionKinds)
{
    // A stored value above 3 is the timer, and neither window's kind.
    const TLAKind inEffect[] = {TLAKind::Timer, TLAKind::Tracer, TLAKind::Analyser, TLAKind::Generator,
                                TLAKind::Timer, TLAKind::Timer};
    const bool la[] = {false, false, true, false, false, false};
    const bool wg[] = {false, false, false, true, false, false};
    const uint16_t stored[] = {0, 1, 2, 3, 4, 0x0302};
    for (size_t k = 0; k < std::size(stored); ++k) {
        TDesktopSettings d;
        d.LAKind = TLAKind(stored[k]);
        EXPECT_EQ(LAKindOf(d.LAKind), inEffect[k]) << k;
        EXPECT_EQ(IsLAKind(LAKindOf(d.LAKind)), la[k]) << k;
        EXPECT_EQ(IsWGKind(LAKindOf(d.LAKind)), wg[k]) << k;
        // the stored word is written back as it was read
        EXPECT_EQ(uint16_t(TLAKind(stored[k])), stored[k]);
    }
}
