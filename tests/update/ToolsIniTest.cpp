// TOOLS.INI driver registration: golden files for the IDE's and the
// installer's edits, refusals that leave the file as it was, and a second run
// that changes nothing.
#include "update/ToolsIni.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace orlo {
namespace {

TToolsIniRequest C51Request(const std::string &file)
{
    return {"[C51]", file, "/opt/keil/C51/BIN/" + file + "(\"Vasko 8051 Driver\")", false, false};
}

TToolsIniRequest ArmRequest(const std::string &section, const std::string &file)
{
    return {section, file, "/opt/keil/ARM/BIN/" + file + "(\"Vasko ARM Driver\")", true, true};
}

std::vector<std::string> FolderEntries(const fs::path &dir)
{
    std::vector<std::string> names;
    for (auto &e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Copies a fixture into a fresh folder as TOOLS.INI.
struct HostFolder {
    test::TempDir dir;
    fs::path ini;
    explicit HostFolder(const std::string &fixture) : ini(dir / "TOOLS.INI")
    {
        fs::copy_file(test::Fixture("toolsini/" + fixture), ini);
    }
    std::string Text() const { return test::ReadFileText(ini); }
};

TEST(ToolsIni, GapsInNumberingAddAfterTheLastDriverLineOfTheSection)
{
    HostFolder host("gaps.INI");
    const std::string expected = test::ReadFileText(test::Fixture("toolsini/gaps.expected.INI"));

    // TDRV1 and tdrv3 (any case) are the section's driver lines; the new
    // line, TDRV4, follows tdrv3 although other lines follow it in [C51].
    TToolsIniResult r = AddToolsIniEntry(host.ini, C51Request("libVSK_51.so"));
    EXPECT_EQ(r.Status, TToolsIniStatus::Added);
    EXPECT_EQ(r.Number, 4);
    EXPECT_EQ(host.Text(), expected);

    // A second run finds the driver (its name in any case) and writes nothing.
    const auto before = fs::last_write_time(host.ini);
    r = AddToolsIniEntry(host.ini, C51Request("LIBVSK_51.SO"));
    EXPECT_EQ(r.Status, TToolsIniStatus::AlreadyListed);
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(host.Text(), expected);
    EXPECT_EQ(fs::last_write_time(host.ini), before);
    EXPECT_EQ(FolderEntries(host.dir.path()), std::vector<std::string>{"TOOLS.INI"});
}

TEST(ToolsIni, ArmSectionsNameTheNewDriverInTheirCpuDllLines)
{
    HostFolder host("arm.INI");
    // [ARM] holds TDRV0..5: TDRV6, and ",TDRV6" in the CPUDLL lines above
    // it (one without a parenthesis stays as it is, one below is not
    // touched); [ARMADS] is missing, which is no failure; [KARM] ends the
    // file without a line end, and so does the file after the edit.
    for (const char *section : {"[ARM]", "[ARMADS]", "[KARM]"}) {
        TToolsIniResult r = AddToolsIniEntry(host.ini, ArmRequest(section, "libVSK_ARM.so"));
        EXPECT_TRUE(r.Ok()) << section;
        EXPECT_EQ(r.Status, std::string(section) == "[ARMADS]" ? TToolsIniStatus::SectionSkipped
                                                                : TToolsIniStatus::Added)
            << section;
    }
    const std::string expected = test::ReadFileText(test::Fixture("toolsini/arm.expected.INI"));
    EXPECT_EQ(host.Text(), expected);
    for (const char *section : {"[ARM]", "[ARMADS]", "[KARM]"})
        EXPECT_TRUE(AddToolsIniEntry(host.ini, ArmRequest(section, "libVSK_ARM.so")).Ok());
    EXPECT_EQ(host.Text(), expected);
    EXPECT_EQ(FolderEntries(host.dir.path()), std::vector<std::string>{"TOOLS.INI"});
}

TEST(ToolsIni, RefusalsLeaveTheFileUnchanged)
{
    struct Case {
        const char *fixture;
        TToolsIniStatus status;
    } cases[] = {
        {"no-c51.INI", TToolsIniStatus::SectionMissing},
        {"no-drivers.INI", TToolsIniStatus::NoDriverLines}, // TDRVX only: no number
    };
    for (const Case &c : cases) {
        HostFolder host(c.fixture);
        const std::string before = host.Text();
        TToolsIniResult r = AddToolsIniEntry(host.ini, C51Request("libVSK_51.so"));
        EXPECT_EQ(r.Status, c.status) << c.fixture;
        EXPECT_FALSE(r.Ok());
        EXPECT_EQ(host.Text(), before) << c.fixture;
        EXPECT_EQ(FolderEntries(host.dir.path()), std::vector<std::string>{"TOOLS.INI"});
    }
    test::TempDir empty;
    EXPECT_EQ(AddToolsIniEntry(empty / "TOOLS.INI", C51Request("x.so")).Status, TToolsIniStatus::FileMissing);
    EXPECT_TRUE(FolderEntries(empty.path()).empty());
}

// A TOOLS.INI that is a link to the host's file: the edit reaches that file
// and the link stays; a read-only one is refused and left as it was.
TEST(ToolsIni, ALinkedFileGetsTheEditAndAReadOnlyOneIsRefused)
{
    HostFolder host("gaps.INI");
    const fs::path link = host.dir / "linked" / "TOOLS.INI";
    fs::create_directories(link.parent_path());
    fs::create_symlink(host.ini, link);
    TToolsIniResult r = AddToolsIniEntry(link, C51Request("libVSK_51.so"));
    ASSERT_TRUE(r.Ok()) << r.Error;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_NE(host.Text().find("libVSK_51.so"), std::string::npos);

    HostFolder locked("gaps.INI");
    const std::string before = locked.Text();
    fs::permissions(locked.ini, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    r = AddToolsIniEntry(locked.ini, C51Request("libVSK_51.so"));
    EXPECT_FALSE(r.Ok());
    EXPECT_NE(r.Error.find("read-only"), std::string::npos) << r.Error;
    EXPECT_EQ(locked.Text(), before);
}

TEST(ToolsIni, LongLinesAndOtherSectionsAreCarriedOverByteForByte)
{
    const std::string longLine = "TDRV2=" + std::string(290, 'x') + "END"; // 299 characters + line end
    const std::string text = "[C51]\r\n" + longLine + "\r\nTDRV1=A.DLL (\"a\")\r\n[ARM]\r\nTDRV9=" +
                             std::string(300, 'y') + "LIBVSK_51.SO\r\n";
    std::string out;
    // The name listed in [ARM] does not count for [C51].
    TToolsIniResult r = EditToolsIniText(text, C51Request("libVSK_51.so"), out);
    ASSERT_EQ(r.Status, TToolsIniStatus::Added);
    EXPECT_EQ(r.Number, 3);
    const std::string added = "TDRV3=/opt/keil/C51/BIN/libVSK_51.so(\"Vasko 8051 Driver\")\r\n";
    const size_t at = text.find("[ARM]");
    EXPECT_EQ(out, text.substr(0, at) + added + text.substr(at));

    // A name inside the 300-character line of the section counts as listed.
    std::string again;
    EXPECT_EQ(EditToolsIniText(out, C51Request("XXXEND"), again).Status, TToolsIniStatus::AlreadyListed);
    EXPECT_EQ(again, out);
}

// TDRV0 is a numbered driver line: a section whose only one it is gets TDRV1.
TEST(ToolsIni, ASectionWithOnlyTdrv0GetsTdrv1)
{
    const std::string text = "[C51]\r\nTDRV0=BIN\\A.DLL (\"a\")\r\nPATH=X\r\n[ARM]\r\n";
    std::string out;
    TToolsIniResult r = EditToolsIniText(text, C51Request("libVSK_51.so"), out);
    ASSERT_EQ(r.Status, TToolsIniStatus::Added);
    EXPECT_EQ(r.Number, 1);
    EXPECT_EQ(out, "[C51]\r\nTDRV0=BIN\\A.DLL (\"a\")\r\nTDRV1=/opt/keil/C51/BIN/libVSK_51.so(\"Vasko 8051 Driver\")\r\n"
                   "PATH=X\r\n[ARM]\r\n");
    r = EditToolsIniText("[ARM]\nTDRV0=A.DLL\n", ArmRequest("[ARM]", "libVSK_ARM.so"), out);
    EXPECT_EQ(r.Status, TToolsIniStatus::Added);
    EXPECT_EQ(r.Number, 1);
}

// One library into a host: copied and registered, or, whatever step fails,
// the host folder exactly as it was (a library that was there keeps its
// old content and mode, TOOLS.INI its text, and nothing new is left).
TEST(ToolsIni, DriverInstallIsWholeOrLeavesTheHostAsItWas)
{
    test::TempDir program, keil;
    const fs::path source = program / "libVSK_ARM.so", bin = keil / "ARM" / "BIN", target = bin / "libVSK_ARM.so";
    const fs::path ini = keil / "TOOLS.INI";
    fs::create_directories(bin);
    test::WriteFileText(source, "new library");
    const std::string hostText = "[ARM]\nCPUDLL0=S.DLL(TDRV1)\nTDRV1=A.DLL\n[KARM]\nTDRVX=Y\n";
    auto requests = [](const std::string &file) {
        std::vector<TToolsIniRequest> r;
        for (const char *section : {"[ARM]", "[ARMADS]", "[KARM]"})
            r.push_back(ArmRequest(section, file));
        return r;
    };
    auto folder = [&] {
        std::vector<std::string> all = FolderEntries(keil.path());
        for (const std::string &n : FolderEntries(bin))
            all.push_back("ARM/BIN/" + n);
        return all;
    };

    // [KARM] refuses (no numbered driver line) after [ARM] accepted: nothing is written.
    test::WriteFileText(ini, hostText);
    TToolsIniResult r = InstallDriverFile(source, target, ini, requests("libVSK_ARM.so"));
    EXPECT_EQ(r.Status, TToolsIniStatus::NoDriverLines);
    EXPECT_EQ(r.Section, "[KARM]");
    EXPECT_EQ(test::ReadFileText(ini), hostText);
    EXPECT_EQ(folder(), (std::vector<std::string>{"ARM", "TOOLS.INI"}));

    // TOOLS.INI cannot be written after the copy: an older library is put back.
    test::WriteFileText(ini, "[ARM]\nTDRV1=A.DLL\n");
    test::WriteFileText(target, "old library");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::permissions(ini, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    r = InstallDriverFile(source, target, ini, requests("libVSK_ARM.so"));
    EXPECT_EQ(r.Status, TToolsIniStatus::WriteFailed);
    EXPECT_FALSE(r.Error.empty());
    EXPECT_EQ(test::ReadFileText(target), "old library");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(test::ReadFileText(ini), "[ARM]\nTDRV1=A.DLL\n");
    // ... and a library that was not there is removed again.
    fs::remove(target);
    r = InstallDriverFile(source, target, ini, requests("libVSK_ARM.so"));
    EXPECT_EQ(r.Status, TToolsIniStatus::WriteFailed);
    EXPECT_EQ(folder(), (std::vector<std::string>{"ARM", "TOOLS.INI"}));

    // A library that cannot be read: TOOLS.INI keeps its text.
    fs::permissions(ini, fs::perms::owner_read | fs::perms::owner_write);
    r = InstallDriverFile(program / "missing.so", target, ini, requests("missing.so"));
    EXPECT_EQ(r.Status, TToolsIniStatus::CopyFailed);
    EXPECT_EQ(test::ReadFileText(ini), "[ARM]\nTDRV1=A.DLL\n");
    EXPECT_EQ(folder(), (std::vector<std::string>{"ARM", "TOOLS.INI"}));

    // Both steps good: the copy and the line; a second run changes nothing.
    for (int run = 0; run < 2; ++run) {
        r = InstallDriverFile(source, target, ini, requests("libVSK_ARM.so"));
        EXPECT_TRUE(r.Ok()) << r.Error;
    }
    EXPECT_EQ(test::ReadFileText(target), "new library");
    EXPECT_EQ(test::ReadFileText(ini),
              "[ARM]\nTDRV1=A.DLL\nTDRV2=/opt/keil/ARM/BIN/libVSK_ARM.so(\"Vasko ARM Driver\")\n");
    EXPECT_EQ(InstallDriverFile(source, target, keil / "NONE.INI", requests("x.so")).Status,
              TToolsIniStatus::FileMissing);
}

// A link planted at the driver's name in the host's folder never makes the
// install write elsewhere: the copy takes the name, the file a symbolic link
// led to and the other name of a hard link keep their text, and a failed
// registration puts the link back as it was.
TEST(ToolsIni, DriverInstallReplacesALinkAtItsNameAndNeverWritesThroughIt)
{
    test::TempDir program, keil, outside;
    const fs::path source = program / "libVSK_51.so", bin = keil / "C51" / "BIN", target = bin / "libVSK_51.so";
    const fs::path ini = keil / "TOOLS.INI", other = outside / "libc.so";
    fs::create_directories(bin);
    test::WriteFileText(source, "new library");
    const std::string hostText = "[C51]\nTDRV1=A.DLL\n";
    struct Case {
        const char *name;
        bool hard;
        bool iniWritable;
    } cases[] = {{"symbolic link, registered", false, true},
                 {"hard link, registered", true, true},
                 {"symbolic link, registration refused", false, false},
                 {"hard link, registration refused", true, false}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        fs::remove(target);
        test::WriteFileText(ini, hostText);
        fs::permissions(ini, k.iniWritable ? fs::perms::owner_read | fs::perms::owner_write : fs::perms::owner_read);
        test::WriteFileText(other, "the user's library");
        fs::permissions(other, fs::perms::owner_read | fs::perms::owner_write);
        if (k.hard)
            fs::create_hard_link(other, target);
        else
            fs::create_symlink(other, target);
        const TToolsIniResult r = InstallDriverFile(source, target, ini, {C51Request("libVSK_51.so")});
        EXPECT_EQ(r.Ok(), k.iniWritable) << r.Error;
        EXPECT_EQ(test::ReadFileText(other), "the user's library");
        EXPECT_EQ(fs::status(other).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        if (k.iniWritable) {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
            EXPECT_EQ(fs::hard_link_count(target), 1u);
            EXPECT_EQ(test::ReadFileText(target), "new library");
            EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0755));
        } else if (k.hard) {
            EXPECT_EQ(test::ReadFileText(target), "the user's library");
        } else {
            ASSERT_TRUE(fs::is_symlink(target));
            EXPECT_EQ(fs::read_symlink(target), other);
        }
        fs::permissions(ini, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(FolderEntries(bin), std::vector<std::string>{"libVSK_51.so"});
    }

    // The driver copy alone, over a symbolic link that leads nowhere yet.
    fs::remove(target);
    fs::remove(other);
    fs::create_symlink(other, target);
    std::string error;
    EXPECT_TRUE(CopyDriverFile(source, target, &error)) << error;
    EXPECT_FALSE(fs::exists(fs::symlink_status(other)));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
}

TEST(ToolsIni, DriverCopyIsWholeOrAFailure)
{
    test::TempDir dir;
    test::WriteFileText(dir / "lib.so", "ELF stand-in");
    fs::create_directories(dir / "bin");
    std::string error;
    EXPECT_TRUE(CopyDriverFile(dir / "lib.so", dir / "bin" / "lib.so", &error)) << error;
    EXPECT_EQ(test::ReadFileText(dir / "bin" / "lib.so"), "ELF stand-in");
    EXPECT_FALSE(CopyDriverFile(dir / "missing.so", dir / "bin" / "missing.so", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(CopyDriverFile(dir / "lib.so", dir / "no-such-folder" / "lib.so", &error));
    EXPECT_EQ(FolderEntries(dir / "bin"), std::vector<std::string>{"lib.so"});
}

TEST(ToolsIni, KeilFolderIsTheFirstRootWithToolsIni)
{
    test::TempDir a, b;
    fs::create_directories(a / "Keil");
    fs::create_directories(b / "KEIL");
    test::WriteFileText(b / "KEIL" / "Tools.ini", "[C51]\n");
    const std::string roots = a.path().string() + ":" + b.path().string();
    setenv("ORLO_KEIL_ROOTS", roots.c_str(), 1);
    EXPECT_EQ(FindKeilFolder('z'), b / "KEIL");
    EXPECT_EQ(ToolsIniPath(b / "KEIL"), b / "KEIL" / "Tools.ini");
    setenv("ORLO_KEIL_ROOTS", a.path().c_str(), 1);
    EXPECT_TRUE(FindKeilFolder('z').empty());
    unsetenv("ORLO_KEIL_ROOTS");
}

} // namespace
} // namespace orlo
