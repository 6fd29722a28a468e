/*
 * Tests TObjectFiles, which saves part of the code image as Intel HEX or binary and loads HEX or
 * binary files into the code image or, through the D methods, the XDATA image. A successful load
 * moves CodeLow/CodeHigh, the settings' StartAddress/EndAddress and DisasmStart/DisasmEnd to the
 * loaded range. A failed load leaves the image and every range as they were and logs one message
 * 102 entry. Saves report 799, range errors 665 and a failed write 101. The fixture counts the
 * hook that code loads call; XDATA loads and empty loads do not call it.
 */
#include "toolchain/hex/IntelHex.h"
#include "toolchain/hex/ObjectFiles.h"

#include "common/Messages.h"
#include "common/Platform.h"
#include "common/Prompt.h"
#include "common/Reasons.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

namespace orlo {
namespace {

namespace fs = std::filesystem;

// The text of a numbered message, as the expected sink entries are built from it.
std::string Msg(uint16_t number) { return GetMessageText(number, false); }

class ObjectFilesFixture : public ::testing::Test {
protected:
    // guard installs the scripted prompt for the fixture's lifetime. The hook's second member
    // counts the stale notifications sent by loads.
    ObjectFilesFixture()
        : guard(prompt), settings(DefaultProjectSettings()),
          files(images, settings, sink, TObjectFileHooks{nullptr, [this] { ++stale; }})
    {
        // The pattern i*7 + (i>>8) makes neighbouring bytes differ, so untouched addresses can be
        // checked; for example, 0x204 must still hold uint8_t(0x204*7 + 2).
        for (size_t i = 0; i < images.CodeImage.size(); ++i)
            images.CodeImage[i] = uint8_t(i * 7 + (i >> 8));
    }

    std::string Path(const std::string &name) const { return (dir / name).string(); }
    // Returns 0 when nothing has been logged, so a check can never read past an empty list.
    uint16_t LastNumber() const { return sink.entries.empty() ? 0 : sink.entries.back().number; }

    test::TempDir dir;
    ScriptedPrompt prompt;
    ScopedPrompt guard;
    TMemoryImages images;
    TProjectSettings settings;
    RecordingMessageSink sink;
    int stale = 0;
    // Members are built in declaration order, so files comes last and is built after the images,
    // settings and sink it is given.
    TObjectFiles files;
};

TEST_F(ObjectFilesFixture, HexOfThreeRecordsAndItsEndRecord)
{
    for (int i = 0; i <= 0x40; ++i)
        images.CodeImage[i] = uint8_t(i);
    ASSERT_TRUE(files.SaveHex(Path("a.hex"), 0x0000, 0x0040, false));
    const std::string text = test::ReadFileText(dir / "a.hex");
    // 0x41 bytes make two 20h-byte records and one single byte. The checksum of ":01004000407F" is
    // worked as 01+00+40+00+40 = 81h, and its two's complement is 7Fh.
    const std::string expected =
        ":20000000000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1FF0\r\n"
        ":20002000202122232425262728292A2B2C2D2E2F303132333435363738393A3B3C3D3E3FD0\r\n"
        ":01004000407F\r\n"
        ":00000001FF\r\n\x1A";
    EXPECT_EQ(text, expected);
    ASSERT_EQ(sink.entries.size(), 1u);
    EXPECT_EQ(sink.entries[0].number, 799);
    EXPECT_EQ(sink.entries[0].kind, MsgKindInformation);
    EXPECT_EQ(sink.entries[0].link, MsgLinkFile);
    // The save message is message 799, then the path, then the range in four hex digits with an H
    // suffix.
    EXPECT_EQ(sink.entries[0].text, Msg(799) + Path("a.hex") + " (0000H - 0040H)");
}

TEST_F(ObjectFilesFixture, OneByteHexEndsWithTheRangesStart)
{
    images.CodeImage[0x1234] = 0xAB;
    ASSERT_TRUE(files.SaveHex(Path("b"), 0x1234, 0x1234, false));
    // A name without an extension gets ".HEX". The data checksum is 01+12+34+00+AB = F2h, giving
    // 0Eh; the end record carries 1234h as its address, giving 100h-47h = B9h.
    EXPECT_EQ(test::ReadFileText(dir / "b.HEX"), ":01123400AB0E\r\n:00123401B9\r\n\x1A");
}

TEST_F(ObjectFilesFixture, WholeSixtyFourKilobytesWriteNoEmptyRecord)
{
    ASSERT_TRUE(files.SaveHex(Path("full.hex"), 0x0000, 0xFFFF, false));
    const std::string text = test::ReadFileText(dir / "full.hex");
    // A range of 10000h bytes must not leave a trailing zero-length data record. The last data
    // record starts at FFE0h, and the end record here has address 0000.
    EXPECT_EQ(text.find(":00000000"), std::string::npos);
    EXPECT_NE(text.find(":20FFE000"), std::string::npos);
    // The last 14 characters are the 11-character end record, CR, LF and the Ctrl-Z byte.
    EXPECT_EQ(text.substr(text.size() - 14), ":00000001FF\r\n\x1A");

    TMemoryImages other;
    TObjectFiles reader(other, settings, sink);
    ASSERT_TRUE(reader.LoadHex(Path("full.hex")));
    EXPECT_EQ(reader.CodeLow, 0);
    EXPECT_EQ(reader.CodeHigh, 0xFFFF);
    EXPECT_TRUE(std::equal(other.CodeImage.begin(), other.CodeImage.begin() + 0x10000, images.CodeImage.begin()));
}

TEST_F(ObjectFilesFixture, BadRangeOrRefusedOverwriteLeavesTheOldFile)
{
    for (bool hex : {false, true}) {
        const std::string path = Path(hex ? "old.hex" : "old.bin");
        test::WriteFileText(path, "keep me");
        // An end of 1FFh below a start of 200h is refused with message 665 before the file is
        // opened, so the old contents stay.
        EXPECT_FALSE(hex ? files.SaveHex(path, 0x200, 0x1FF, false) : files.SaveBin(path, 0x200, 0x1FF, false));
        EXPECT_EQ(LastNumber(), 665);
        EXPECT_EQ(sink.entries.back().kind, MsgKindError);
        EXPECT_EQ(sink.entries.back().text, Msg(665) + " " + path + " (the end address is below the start)");
        EXPECT_EQ(files.ErrorFlag, 1);
        EXPECT_EQ(test::ReadFileText(path), "keep me");

        // When the last argument is true, the overwrite question is asked. A No answer logs 799
        // with message 128 in angle brackets and keeps the file.
        prompt.buttonAnswers = {BtnNo};
        EXPECT_FALSE(hex ? files.SaveHex(path, 0, 15, true) : files.SaveBin(path, 0, 15, true));
        EXPECT_EQ(LastNumber(), 799);
        EXPECT_EQ(sink.entries.back().kind, MsgKindError);
        EXPECT_EQ(sink.entries.back().text, Msg(799) + " <" + Msg(128) + ">");
        EXPECT_EQ(test::ReadFileText(path), "keep me");

        prompt.buttonAnswers = {BtnYes};
        EXPECT_TRUE(hex ? files.SaveHex(path, 0, 15, true) : files.SaveBin(path, 0, 15, true));
        EXPECT_EQ(files.ErrorFlag, 0);
        EXPECT_NE(test::ReadFileText(path), "keep me");
    }
    // A path whose folder does not exist cannot be written and is reported as message 101.
    EXPECT_FALSE(files.SaveBin(Path("no/such/dir/x.bin"), 0, 1, false));
    EXPECT_EQ(LastNumber(), 101);
}

TEST_F(ObjectFilesFixture, HexRoundTripsThroughBothImages)
{
    ASSERT_TRUE(files.SaveHex(Path("c.hex"), 0x0123, 0x0456, false));
    // LoadHexD puts the bytes into XDataImage. The fixture filled only the code image, so the
    // XDATA bytes outside 123h..456h stay FFh.
    ASSERT_TRUE(files.LoadHexD(Path("c.hex")));
    EXPECT_EQ(stale, 0) << "an XDATA load keeps the debug information";
    EXPECT_TRUE(std::equal(images.XDataImage.begin() + 0x123, images.XDataImage.begin() + 0x457,
                           images.CodeImage.begin() + 0x123));
    EXPECT_EQ(images.XDataImage[0x122], 0xFF);
    EXPECT_EQ(images.XDataImage[0x457], 0xFF);
    EXPECT_EQ(files.CodeLow, 0x123);
    EXPECT_EQ(files.CodeHigh, 0x456);
    EXPECT_EQ(settings.StartAddress, 0x123);
    EXPECT_EQ(settings.EndAddress, 0x456);
    EXPECT_EQ(files.DisasmStart, 0x123u);
    EXPECT_EQ(files.DisasmEnd, 0x456u);
    EXPECT_EQ(sink.entries.back().text, Msg(800) + Path("c.hex") + " (0123H - 0456H)");
    ASSERT_TRUE(files.LoadHex(Path("c.hex")));
    // Loading the same file into the code image calls the stale hook once.
    EXPECT_EQ(stale, 1);
}

struct HexCase {
    const char *what;
    const char *text;
};

TEST_F(ObjectFilesFixture, BadHexFilesAreRefusedAndChangeNothing)
{
    // Each case is refused as a whole. "bad checksum" adds up to 44h, so BCh is correct and BDh is
    // off by one. The third record of "bad record after good ones" should end in CAh, yet even its
    // two good records must not be stored. The extended records place data at 20000h or carry it
    // past that address, and both are refused.
    const HexCase cases[] = {
        {"bad checksum", ":0300000002003FBD\r\n:00000001FF\r\n"},
        {"bad digit", ":03000000020G3FBB\r\n:00000001FF\r\n"},
        {"control character", ":0300000002003FBC\r\n\x01\r\n:00000001FF\r\n"},
        {"short record", ":0300000002003F\r\n"},
        {"header only", ":03\r\n"},
        {"unknown type", ":0300000602003FB6\r\n"},
        {"extended record with one byte", ":0100000400FB\r\n"},
        {"data beyond 128 KB", ":020000040002F8\r\n:0100000055AA\r\n"},
        {"record crossing 128 KB", ":020000040001F9\r\n:04FFFE0001020304F5\r\n"},
        {"bad record after good ones", ":0100000011EE\r\n:0100010022DC\r\n:0100020033CC\r\n"},
        {"two records on one line", ":0100000011EE:0100010022DC\r\n"},
        {"a digit after the checksum", ":0100000011EE0\r\n"},
        {"empty file: not even a first character to read", ""},
    };
    for (const auto &c : cases) {
        TMemoryImages fresh;
        TProjectSettings s = DefaultProjectSettings();
        // Non-default values are set beforehand so that the checks below prove a refused load
        // restores nothing and changes none of them.
        s.StartAddress = 0x77;
        RecordingMessageSink log;
        TObjectFiles reader(fresh, s, log);
        reader.CodeLow = 0x11;
        reader.CodeHigh = 0x22;
        const std::string path = Path("bad.hex");
        test::WriteFileText(path, c.text);
        EXPECT_FALSE(reader.LoadHex(path)) << c.what;
        ASSERT_EQ(log.entries.size(), 1u) << c.what;
        EXPECT_EQ(log.entries[0].number, 102) << c.what;
        EXPECT_EQ(log.entries[0].kind, MsgKindError) << c.what;
        // The message window says why.
        EXPECT_FALSE(reader.LastError.empty()) << c.what;
        EXPECT_EQ(log.entries[0].text, Msg(102) + path + " (" + reader.LastError + ")") << c.what;
        EXPECT_EQ(reader.ErrorFlag, 1) << c.what;
        EXPECT_EQ(reader.CodeLow, 0x11) << c.what;
        EXPECT_EQ(reader.CodeHigh, 0x22) << c.what;
        EXPECT_EQ(s.StartAddress, 0x77) << c.what;
        // Every byte still FFh shows that loading is all or nothing: the good records read before
        // the bad one are not kept either.
        EXPECT_TRUE(std::all_of(fresh.CodeImage.begin(), fresh.CodeImage.end(), [](uint8_t b) { return b == 0xFF; }))
            << c.what << ": nothing stored";
    }
}

TEST_F(ObjectFilesFixture, HexReaderFormsOfGoodFiles)
{
    // A segment record of 0100h gives a base of 1000h, so data at 0010h lands at 1010h. Data at
    // 10010h is stored there, but CodeLow and CodeHigh are clamped to FFFFh. Ctrl-Z, or a data
    // record with a count of 0, ends reading.
    struct Case {
        const char *what;
        const char *text;
        uint32_t address;  // where the first data byte lands
        uint8_t first;
        uint16_t low, high;
    } cases[] = {
        {"lower-case digits", ":03100000020a3fa2\r\n:00000001ff\r\n", 0x1000, 0x02, 0x1000, 0x1002},
        {"LF only, no end record", ":0310000002AA3F02\n", 0x1000, 0x02, 0x1000, 0x1002},
        {"text before and after", "; comment\r\n:0310000002AA3F02\r\n:00000001FF\r\n\x1Agarbage\x01", 0x1000, 0x02,
         0x1000, 0x1002},
        {"nothing read after Ctrl-Z", ":0310000002AA3F02\x1A:01000000FF00\r\n", 0x1000, 0x02, 0x1000, 0x1002},
        {"count 0 data record ends", ":0310000002AA3F02\r\n:0000000000\r\n:01000000FF00\r\n", 0x1000, 0x02, 0x1000,
         0x1002},
        {"linear address 0000", ":020000040000FA\r\n:021000001234A8\r\n", 0x1000, 0x12, 0x1000, 0x1001},
        {"segment address 0100", ":020000020100FB\r\n:020010001234A8\r\n", 0x1010, 0x12, 0x1010, 0x1011},
        {"start address records ignored",
         ":0400000300001000E9\r\n:04000005000010AB3C\r\n:021000001234A8\r\n", 0x1000, 0x12, 0x1000, 0x1001},
        {"record across FFFFh", ":08FFFC000102030405060708D9\r\n", 0xFFFC, 0x01, 0xFFFC, 0xFFFF},
        {"data in the second 64 KB", ":020000040001F9\r\n:020010001234A8\r\n", 0x10010, 0x12, 0xFFFF, 0xFFFF},
    };
    for (const auto &c : cases) {
        TMemoryImages fresh;
        TProjectSettings s = DefaultProjectSettings();
        RecordingMessageSink log;
        TObjectFiles reader(fresh, s, log);
        const std::string path = Path("good.hex");
        test::WriteFileText(path, c.text);
        ASSERT_TRUE(reader.LoadHex(path)) << c.what << ": " << reader.LastError;
        EXPECT_EQ(fresh.CodeImage[c.address], c.first) << c.what;
        EXPECT_EQ(reader.CodeLow, c.low) << c.what;
        EXPECT_EQ(reader.CodeHigh, c.high) << c.what;
        // The project's start and end addresses follow the loaded range exactly.
        EXPECT_EQ(s.StartAddress, c.low) << c.what;
        EXPECT_EQ(s.EndAddress, c.high) << c.what;
    }
    // The bytes of a record across FFFFh go on into the second 64 KB.
    TMemoryImages fresh;
    TObjectFiles reader(fresh, settings, sink);
    test::WriteFileText(dir / "span.hex", ":08FFFC000102030405060708D9\r\n");
    ASSERT_TRUE(reader.LoadHex(Path("span.hex")));
    // The 8 bytes from FFFCh end at FFFCh+8 = 10004h, which LastLoadEnd keeps as the end past the
    // last byte.
    EXPECT_EQ(reader.LastLoadEnd, 0x10004u) << "the true end, beyond the 16-bit range";
    EXPECT_EQ(fresh.CodeImage[0x10003], 0x08);
    EXPECT_EQ(fresh.CodeImage[0x0003], 0xFF) << "not wrapped to 0";
    // An extended address record is no program data.
    test::WriteFileText(dir / "ext.hex", ":020000040000FA\r\n:021000001234A8\r\n");
    ASSERT_TRUE(reader.LoadHex(Path("ext.hex")));
    // The extended address record puts nothing at 0 or 1.
    EXPECT_EQ(fresh.CodeImage[0x0000], 0xFF);
    EXPECT_EQ(fresh.CodeImage[0x0001], 0xFF);
}

TEST_F(ObjectFilesFixture, HexWithoutDataIsAnEmptyLoad)
{
    // A file with only an end record loads successfully but leaves this preset range, logs 800 and
    // does not call the stale hook.
    files.CodeLow = 0x100;
    files.CodeHigh = 0x1FF;
    test::WriteFileText(dir / "empty.hex", ":00000001FF\r\n");
    ASSERT_TRUE(files.LoadHex(Path("empty.hex")));
    EXPECT_TRUE(files.LastLoadEmpty);
    EXPECT_EQ(files.CodeLow, 0x100);
    EXPECT_EQ(files.CodeHigh, 0x1FF);
    EXPECT_EQ(LastNumber(), 800);
    EXPECT_EQ(stale, 0);
}

TEST_F(ObjectFilesFixture, BinaryLoads)
{
    std::string data = "0123456789";
    test::WriteFileText(dir / "ten.bin", data);
    ASSERT_TRUE(files.LoadBin(Path("ten.bin"), 0x100, 0x1FF));
    EXPECT_EQ(files.CodeLow, 0x100);
    // Ten bytes from 100h end at 109h, so the end is lowered from 1FFh to the file's real length.
    EXPECT_EQ(files.CodeHigh, 0x109) << "a short file lowers the end";
    EXPECT_EQ(settings.EndAddress, 0x109);
    EXPECT_EQ(files.DisasmEnd, 0x109u);
    EXPECT_EQ(images.CodeImage[0x109], '9');
    EXPECT_EQ(stale, 1);
    EXPECT_EQ(sink.entries.back().text, Msg(800) + Path("ten.bin") + " (0100H - 0109H)");
    // The binary load message has no file link, unlike the HEX entries that link to their file.
    EXPECT_EQ(sink.entries.back().link, MsgLinkNone);

    ASSERT_TRUE(files.LoadBin(Path("ten.bin"), 0x200, 0x203));
    EXPECT_EQ(images.CodeImage[0x203], '3');
    // A range of 200h..203h takes only the first four bytes, and the next address keeps the
    // fixture pattern.
    EXPECT_EQ(images.CodeImage[0x204], uint8_t(0x204 * 7 + 2)) << "nothing past the range";

    ASSERT_TRUE(files.LoadBinD(Path("ten.bin"), 0xFFFE, 0xFFFF));
    // The two-byte range FFFEh..FFFFh takes "01", so '1' lands at FFFFh.
    EXPECT_EQ(images.XDataImage[0xFFFF], '1');
    EXPECT_EQ(stale, 2) << "an XDATA load keeps the debug information";
    EXPECT_EQ(files.CodeLow, 0xFFFE);

    test::WriteFileText(dir / "empty.bin", "");
    ASSERT_TRUE(files.LoadBin(Path("empty.bin"), 0, 0x10));
    EXPECT_TRUE(files.LastLoadEmpty);
    // An empty binary counts as an empty load, and the range stays FFFEh..FFFFh from the XDATA
    // load before it.
    EXPECT_EQ(files.CodeHigh, 0xFFFF) << "the range stays as it was";

    EXPECT_FALSE(files.LoadBin(Path("ten.bin"), 0x10, 0x0F));
    EXPECT_EQ(LastNumber(), 665);
    // The range is checked before the default extension is added.
    EXPECT_FALSE(files.LoadBinD(Path("ten"), 0x10, 0x0F));
    EXPECT_EQ(sink.entries.back().text, Msg(665) + " " + Path("ten") + " (the end address is below the start)");
    EXPECT_FALSE(files.LoadBin(Path("absent.bin"), 0, 1));
    EXPECT_EQ(LastNumber(), 102);
    EXPECT_EQ(files.ErrorFlag, 1);
}

// A file the loaders cannot open is reported with the system's reason, in
// the language of the program's texts: a slip in the name reads apart from a
// link loop or a folder.
TEST_F(ObjectFilesFixture, UnopenableFilesNameTheSystemsReason)
{
    // Links that point to themselves make the open fail with ELOOP.
    fs::create_symlink("loop.hex", dir / "loop.hex");
    fs::create_symlink("loop.bin", dir / "loop.bin");
    fs::create_directory(dir / "folder.hex");
    struct Case {
        const char *file;
        int error;
    };
    const Case cases[] = {{"absent.hex", ENOENT}, {"loop.hex", ELOOP}, {"folder.hex", EISDIR}, {"absent.bin", ENOENT}, {"loop.bin", ELOOP}};
    for (const bool chinese : {false, true}) {
        // Texts follow the program language; it is set back to English at the end so later tests
        // read English messages.
        SetProgramChinese(chinese);
        for (const Case &c : cases) {
            const std::string path = Path(c.file);
            const bool hex = fs::path(c.file).extension() == ".hex";
            EXPECT_FALSE(hex ? files.LoadHex(path) : files.LoadBin(path, 0, 0x10)) << c.file;
            EXPECT_EQ(LastNumber(), 102) << c.file;
            // The file's name and the system's reason, never a bare "cannot open".
            const std::string &text = sink.entries.back().text;
            EXPECT_EQ(text.rfind(Msg(102), 0), 0u) << text;
            EXPECT_NE(text.find(path), std::string::npos) << text;
            // For a folder, either the EISDIR text or the "not a regular file" reason is accepted.
            EXPECT_TRUE(text.find(ErrnoText(c.error)) != std::string::npos ||
                        (c.error == EISDIR && text.find(ReasonText("not a regular file")) != std::string::npos))
                << text << (chinese ? " in Chinese" : "");
        }
    }
    SetProgramChinese(false);
    EXPECT_EQ(ErrnoText(ENOENT), "No such file or directory");
}

// The extension is added only when the last path part has none. A trailing dot is replaced by the
// extension, while a dot in a folder name and backslash separators leave the name free to take
// one.
TEST(ObjectFileNames, AddDefaultExtension)
{
    struct Case {
        const char *in, *ext, *out;
    } cases[] = {
        {"prog", ".HEX", "prog.HEX"},
        {"dir/prog", ".BIN", "dir/prog.BIN"},
        {"prog.", ".HEX", "prog.HEX"},
        {"prog.ihx", ".HEX", "prog.ihx"},
        {"a.b/prog", ".HEX", "a.b/prog.HEX"},
        {"C:\\WORK\\PROG", ".BIN", "C:\\WORK\\PROG.BIN"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AddDefaultExtension(c.in, c.ext), c.out) << c.in;
}


} // namespace
} // namespace orlo
