// The installer's Keil driver installation into a temporary host folder:
// copies, TOOLS.INI lines, log lines, a second run, and failures.
#include "installer/InstallerMessages.h"
#include "installer/KeilInstall.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace orlo {
namespace {

const std::string HostIni = "[C51]\r\nTDRV1=BIN\\MON51.DLL (\"Monitor\")\r\nTDRV2=BIN\\ISD51.DLL (\"ISD51\")\r\n"
                            "[ARM]\r\nCPUDLL0=SARM.DLL(TDRV1)\r\nTDRV1=BIN\\ULP2.DLL (\"ULINK\")\r\n";

struct KeilHost {
    test::TempDir program, host;
    fs::path keil;
    std::vector<TInstallMenuRow> drivers{
        {0, KindKeilC51, "libVSK_51.so", "Vasko 8051 驱动", "Vasko 8051 Driver"},
        {0, KindKeilArm, "libVSK_ARM.so", "Vasko ARM 驱动", "Vasko ARM Driver"},
    };
    explicit KeilHost(bool withArm = true, const std::string &folder = "Keil") : keil(host / folder)
    {
        test::WriteFileText(program / "libVSK_51.so", "8051 library stand-in");
        test::WriteFileText(program / "libVSK_ARM.so", "ARM library stand-in");
        fs::create_directories(keil / "C51" / "BIN");
        test::WriteFileText(keil / "C51" / "BIN" / "C51.EXE", "");
        if (withArm) {
            fs::create_directories(keil / "ARM" / "BIN");
            test::WriteFileText(keil / "ARM" / "BIN" / "ARM.dll", "");
        }
        test::WriteFileText(keil / "TOOLS.INI", HostIni);
    }
    std::vector<std::string> Run(bool chinese = false) const
    {
        return InstallKeilDrivers(program.path(), keil.string() + "  ", drivers, chinese);
    }
};

TEST(KeilInstall, CopiesAndRegistersEveryLibraryOnce)
{
    KeilHost s;
    const std::string success = "  " + GetInstallerText(153, false);
    const std::vector<std::string> expectedLog = {
        "C51: libVSK_51.so(\"Vasko 8051 Driver\")" + success,
        "ARM: libVSK_ARM.so(\"Vasko ARM Driver\")" + success,
    };
    EXPECT_EQ(s.Run(), expectedLog);
    EXPECT_EQ(test::ReadFileText(s.keil / "C51" / "BIN" / "libVSK_51.so"), "8051 library stand-in");
    EXPECT_EQ(test::ReadFileText(s.keil / "ARM" / "BIN" / "libVSK_ARM.so"), "ARM library stand-in");
    const std::string k = s.keil.string();
    const std::string expectedIni =
        "[C51]\r\nTDRV1=BIN\\MON51.DLL (\"Monitor\")\r\nTDRV2=BIN\\ISD51.DLL (\"ISD51\")\r\n"
        "TDRV3=" + k + "/C51/BIN/libVSK_51.so(\"Vasko 8051 Driver\")\r\n"
        "[ARM]\r\nCPUDLL0=SARM.DLL(TDRV1,TDRV2)\r\nTDRV1=BIN\\ULP2.DLL (\"ULINK\")\r\n"
        "TDRV2=" + k + "/ARM/BIN/libVSK_ARM.so(\"Vasko ARM Driver\")\r\n";
    EXPECT_EQ(test::ReadFileText(s.keil / "TOOLS.INI"), expectedIni);

    // Again: success reported, TOOLS.INI unchanged, no file left behind.
    EXPECT_EQ(s.Run(), expectedLog);
    EXPECT_EQ(test::ReadFileText(s.keil / "TOOLS.INI"), expectedIni);
    std::vector<std::string> names;
    for (auto &e : fs::directory_iterator(s.keil))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"ARM", "C51", "TOOLS.INI"}));

    // The Chinese captions in Chinese.
    KeilHost zh;
    EXPECT_EQ(zh.Run(true)[0], "C51: libVSK_51.so(\"Vasko 8051 驱动\")  " + GetInstallerText(153, true));
}

// Links planted at the libraries' names in the host's folders (a symbolic
// link to a file elsewhere, a hard link to another file): the install
// replaces the names and the files they led to keep their text.
TEST(KeilInstall, LinksAtTheLibrariesNamesAreReplacedNotWrittenThrough)
{
    KeilHost s;
    test::TempDir elsewhere;
    const fs::path linked = elsewhere / "linked.so", hard = elsewhere / "hard.so";
    test::WriteFileText(linked, "the user's file");
    test::WriteFileText(hard, "another file");
    fs::create_symlink(linked, s.keil / "C51" / "BIN" / "libVSK_51.so");
    fs::create_hard_link(hard, s.keil / "ARM" / "BIN" / "libVSK_ARM.so");
    const std::vector<std::string> log = s.Run();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[0].find(GetInstallerText(153, false)), std::string::npos) << log[0];
    EXPECT_NE(log[1].find(GetInstallerText(153, false)), std::string::npos) << log[1];
    EXPECT_EQ(test::ReadFileText(linked), "the user's file");
    EXPECT_EQ(test::ReadFileText(hard), "another file");
    EXPECT_FALSE(fs::is_symlink(s.keil / "C51" / "BIN" / "libVSK_51.so"));
    EXPECT_EQ(test::ReadFileText(s.keil / "C51" / "BIN" / "libVSK_51.so"), "8051 library stand-in");
    EXPECT_EQ(test::ReadFileText(s.keil / "ARM" / "BIN" / "libVSK_ARM.so"), "ARM library stand-in");
}

TEST(KeilInstall, MessageTable)
{
    EXPECT_EQ(GetInstallerText(147, false), "undefined error");
    EXPECT_EQ(GetInstallerText(147, true), "内部错误: 未定义错误");
    EXPECT_EQ(GetInstallerText(153, false),
              "KEIL Driver installed\r\nPlease select the driver in parentheses above in Keil's Options for Target > Debug\r\n");
    // Both languages send the user to the entry the log line names in
    // parentheses, never to a driver that is not installed.
    for (int number : {153, 154})
        for (bool chinese : {false, true})
            EXPECT_EQ(GetInstallerText(number, chinese).find("PX2"), std::string::npos) << number << " " << chinese;
    EXPECT_EQ(GetInstallerText(165, true), "请先安装 Keil 软件");
}

TEST(KeilInstall, MissingPartsAndFailures)
{
    // Only the C51 part: the ARM library gives no log line.
    KeilHost c51Only(false);
    EXPECT_EQ(c51Only.Run().size(), 1u);

    // A library that cannot be copied is a failure that names the library
    // and why, not TOOLS.INI; and TOOLS.INI keeps its text.
    KeilHost s;
    fs::remove(s.program / "libVSK_51.so");
    std::vector<std::string> log = s.Run();
    ASSERT_EQ(log.size(), 2u);
    const std::string copyFailed = GetInstallerText(390, false) + " libVSK_51.so(\"Vasko 8051 Driver\"): ";
    EXPECT_EQ(log[0].substr(0, copyFailed.size()), copyFailed) << log[0];
    EXPECT_GT(log[0].size(), copyFailed.size()) << "no reason";
    EXPECT_EQ(log[0].find("TOOLS.INI"), std::string::npos) << log[0];
    EXPECT_EQ(test::ReadFileText(s.keil / "TOOLS.INI").find("libVSK_51"), std::string::npos);

    // A TOOLS.INI without [C51]: failure for the C51 library.
    KeilHost noSection;
    test::WriteFileText(noSection.keil / "TOOLS.INI", "[ARM]\nTDRV1=X.DLL (\"x\")\n");
    log = noSection.Run();
    EXPECT_EQ(log[0].rfind(GetInstallerText(151, false), 0), 0u) << log[0];
    EXPECT_EQ(log[1].rfind("ARM: ", 0), 0u) << log[1];

    // A folder without either part, or none at all (the edit still holding
    // message 165), is said in one line; nothing is written.
    KeilHost bare;
    fs::remove_all(bare.keil / "C51");
    fs::remove_all(bare.keil / "ARM");
    EXPECT_EQ(bare.Run(), std::vector<std::string>{"No Keil C51 or ARM installation in " + bare.keil.string() +
                                                   " (neither C51/BIN/C51.EXE nor ARM/BIN/ARM.dll is there)"});
    EXPECT_EQ(test::ReadFileText(bare.keil / "TOOLS.INI"), HostIni);
    EXPECT_EQ(InstallKeilDrivers(s.program.path(), GetInstallerText(165, false), s.drivers, false),
              std::vector<std::string>{GetInstallerText(167, false)});
    EXPECT_EQ(InstallKeilDrivers(s.program.path(), GetInstallerText(165, true), s.drivers, true),
              std::vector<std::string>{"未找到 Keil 软件, 请先安装 Keil 软件"});
}

// A folder whose name holds a placeholder is named as it is: the texts are
// filled once, in turn, and a value is never searched again.
TEST(KeilInstall, NamesHoldingPlaceholdersAreSaidAsTheyAre)
{
    for (const std::string folder : {"keil%2", "keil%1", "keil%s"}) {
        for (bool chinese : {false, true}) {
            KeilHost noSection(true, folder);
            const fs::path ini = noSection.keil / "TOOLS.INI";
            test::WriteFileText(ini, "[ARM]\nTDRV1=X.DLL (\"x\")\n");
            const std::vector<std::string> log = noSection.Run(chinese);
            ASSERT_EQ(log.size(), 2u);
            EXPECT_TRUE(log[0].ends_with(chinese ? ": " + ini.string() + " 中没有 [C51] 段"
                                                 : ": " + ini.string() + " has no section [C51]"))
                << log[0];

            KeilHost noLine(true, folder);
            test::WriteFileText(noLine.keil / "TOOLS.INI", "[C51]\nPATH=x\n[ARM]\nTDRV1=X.DLL (\"x\")\n");
            const std::string line = noLine.Run(chinese).at(0);
            const std::string said = chinese ? (noLine.keil / "TOOLS.INI").string() + " 的 [C51] 段中没有编号的驱动行"
                                             : (noLine.keil / "TOOLS.INI").string() +
                                                   " has no numbered driver line (TDRVn=...) in section [C51]";
            EXPECT_NE(line.find(said), std::string::npos) << line;

            KeilHost bare(true, folder);
            fs::remove_all(bare.keil / "C51");
            fs::remove_all(bare.keil / "ARM");
            EXPECT_EQ(bare.Run(chinese).at(0).find(bare.keil.string() + (chinese ? " 中未安装" : " (neither")),
                      chinese ? 0u : std::string("No Keil C51 or ARM installation in ").size())
                << bare.Run(chinese).at(0);
        }
    }
}

// A library whose TOOLS.INI edit is refused leaves no copy behind, and one
// that replaced an older copy puts it back when TOOLS.INI cannot be written.
TEST(KeilInstall, AFailedLibraryLeavesTheHostAsItWas)
{
    KeilHost s;
    test::WriteFileText(s.keil / "TOOLS.INI", "[C51]\nPATH=X\n[ARM]\nTDRV1=X.DLL (\"x\")\n");
    std::vector<std::string> log = s.Run();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], GetInstallerText(151, false) + " libVSK_51.so(\"Vasko 8051 Driver\"): " +
                          (s.keil / "TOOLS.INI").string() + " has no numbered driver line (TDRVn=...) in section [C51]");
    EXPECT_FALSE(fs::exists(s.keil / "C51" / "BIN" / "libVSK_51.so"));
    EXPECT_EQ(log[1].rfind("ARM: ", 0), 0u) << log[1];
    const TKeilInstallOutcome outcome = InstallKeilDriverRows(s.program.path(), s.keil.string(), s.drivers, false);
    ASSERT_EQ(outcome.Drivers.size(), 2u);
    EXPECT_FALSE(outcome.Drivers[0].Ok);
    EXPECT_EQ(outcome.Drivers[0].Reason,
              (s.keil / "TOOLS.INI").string() + " has no numbered driver line (TDRVn=...) in section [C51]");

    KeilHost old;
    test::WriteFileText(old.keil / "C51" / "BIN" / "libVSK_51.so", "older library");
    fs::permissions(old.keil / "TOOLS.INI", fs::perms::owner_read);
    log = old.Run();
    EXPECT_EQ(log[0].rfind(GetInstallerText(151, false) + " libVSK_51.so(\"Vasko 8051 Driver\")", 0), 0u) << log[0];
    EXPECT_EQ(test::ReadFileText(old.keil / "C51" / "BIN" / "libVSK_51.so"), "older library");
    EXPECT_EQ(test::ReadFileText(old.keil / "TOOLS.INI"), HostIni);
}

} // namespace
} // namespace orlo
