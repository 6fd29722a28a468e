// The launcher menu: INSTALL.INI's grammar and line numbers, which rows are
// offered, and the program files a menu may start.
#include "installer/InstallMenu.h"

#include "common/TextCodec.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace orlo {
namespace {

struct Program {
    test::TempDir dir;
    TInstallFolders folders;
    Program()
    {
        folders.ProgramFolder = dir.path();
        fs::create_directories(dir / "Drivers");
        test::WriteFileText(dir / "Drivers" / PodRuleFileName, "# rule\n");
        folders = FindInstallFolders(dir.path());
        for (const char *f : {"OrloSTC", "Tessio", "libVSK_51.so", "libVSK_ARM.so"})
            test::WriteFileText(dir / f, "stand-in");
    }
    TInstallMenu Build(const std::string &ini) const { return BuildInstallMenu(folders, ini); }
};

std::vector<std::string> Captions(const TInstallMenu &m)
{
    std::vector<std::string> out;
    for (auto &r : m.Rows)
        out.push_back(r.CaptionEnglish);
    return out;
}

TEST(InstallMenu, ErrorsReportTheirLineAndEmptyTheMenu)
{
    Program p;
    struct Case {
        const char *what;
        std::string ini;
        int line;
    } cases[] = {
        {"empty line inside", "ORLO, \"OrloSTC\", \"中\", \"IDE\"\n\nORLO, \"Tessio\", \"中\", \"LA\"\n", 2},
        {"missing English caption", "ORLO, \"OrloSTC\", \"中\", \"IDE\"\r\norlo, \"Tessio\", \"中\"\r\n", 2},
        {"unknown keyword", "ORLO, \"OrloSTC\", \"中\", \"IDE\"\nKEIL_C51, \"libVSK_51.so\", \"中\", \"C51\"\n"
                            "KEIL_C166, \"x.so\", \"中\", \"C166\"\n", 3},
        {"unterminated string", "ORLO, \"OrloSTC, \"中\", \"IDE\n", 1},
        {"two empty lines at the end", "ORLO, \"OrloSTC\", \"中\", \"IDE\"\n\n\n", 2},
        // A lone CR or another control character in a caption would become
        // a line of its own in TOOLS.INI.
        {"lone CR in a caption", "ORLO, \"OrloSTC\", \"中\", \"IDE\"\nKEIL_C51, \"libVSK_51.so\", \"中\", \"C51\rTDRV9=x\"\n", 2},
        {"TAB in a caption", "KEIL_C51, \"libVSK_51.so\", \"中\t\", \"C51\"\n", 1},
    };
    for (const Case &c : cases) {
        TInstallMenu m = p.Build(c.ini);
        EXPECT_EQ(m.ErrorLine, c.line) << c.what;
        EXPECT_TRUE(m.Rows.empty()) << c.what;
        // The line's half-read row is no file name to refuse.
        EXPECT_TRUE(m.Refused.empty()) << c.what << ": " << (m.Refused.empty() ? "" : m.Refused[0]);
    }
    EXPECT_EQ(InstallIniErrorText(3), "INSTALL.INI Error (Line: 3)");
}

TEST(InstallMenu, RowsAreOfferedOnlyWhenWhatTheyNeedIsThere)
{
    Program p;
    // Keywords in any case, blanks and character 7 between tokens, a last
    // empty line; a line that starts with a string or a comma counts for
    // nothing; a missing program offers no button; a driver library offers
    // none of its own but enables the Keil button.
    TInstallMenu m = p.Build("\"comment\", \"x\"\n"
                             ", ORLO\n"
                             "orlo ,\"OrloSTC\",\a\"集成开发环境\" , \"Orlo IDE\"   \n"
                             "Orlo, \"NotThere\", \"无\", \"Missing\"\n"
                             "KEIL_C51, \"libVSK_51.so\", \"8051 驱动\", \"Vasko 8051 Driver\"\n"
                             "KEIL_ARM, \"libVSK_XXX.so\", \"ARM 驱动\", \"Vasko ARM Driver\"\n"
                             "\n");
    EXPECT_EQ(m.ErrorLine, 0);
    EXPECT_EQ(Captions(m), (std::vector<std::string>{"Install USB Driver", "Install KEIL Driver", "Orlo IDE"}));
    EXPECT_EQ(m.Rows[2].CaptionChinese, "集成开发环境");
    ASSERT_EQ(m.KeilDrivers.size(), 1u);
    EXPECT_EQ(m.KeilDrivers[0].FileName, "libVSK_51.so");
    EXPECT_EQ(m.KeilDrivers[0].Kind, KindKeilC51);

    // No driver library present: no Keil button; no rule: no USB button.
    fs::remove(p.dir / "Drivers" / PodRuleFileName);
    TInstallFolders noRule = FindInstallFolders(p.dir.path());
    EXPECT_TRUE(noRule.DriverFolder.empty());
    m = BuildInstallMenu(noRule, std::string("ORLO, \"Tessio\", \"逻辑分析仪\", \"Tessio\"\n"));
    EXPECT_EQ(Captions(m), std::vector<std::string>{"Tessio"});
    // No INSTALL.INI at all: the built-in rows alone.
    EXPECT_TRUE(BuildInstallMenu(noRule, std::nullopt).Rows.empty());

    // An entry that stops quietly after its file name keeps empty captions.
    std::vector<TInstallMenuRow> rows;
    EXPECT_TRUE(ParseInstallLine("ORLO, \"OrloSTC\" \"x\"", rows));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].FileName, "OrloSTC");
    EXPECT_EQ(rows[0].CaptionEnglish, "");
}

TEST(InstallMenu, TheDriverFolderIsFoundBesideOrAboveTheProgram)
{
    test::TempDir dir;
    fs::create_directories(dir / "bin");
    EXPECT_EQ(FindInstallFolders(dir / "bin").DriverFolder, dir / "Drivers");
    EXPECT_TRUE(FindInstallFolders(dir.path()).DriverFolder.empty());
    test::WriteFileText(dir / "bin" / PodRuleFileName, "");
    EXPECT_EQ(FindInstallFolders(dir / "bin").DriverFolder, dir / "bin");
}

TEST(InstallMenu, ProgramFilesStayInsideTheProgramFolder)
{
    Program p;
    fs::create_directories(p.dir / "tools");
    test::WriteFileText(p.dir / "tools" / "Helper", "x");
    fs::create_symlink("/bin/sh", p.dir / "escape");
    struct Case {
        const char *name;
        bool ok;
    } cases[] = {
        {"OrloSTC", true},
        {"tools/Helper", true},
        {"tools\\Helper", true},
        {"./OrloSTC", true},
        {"../OrloSTC", false},
        {"tools/../../x", false},
        {"tools\\..\\..\\x", false},
        {"/bin/sh", false},
        {"C:\\Windows\\notepad.exe", false},
        {"~/x", false},
        {"OrloSTC; rm -rf ~", false},
        {"$(id)", false},
        {"`id`", false},
        {"a|b", false},
        {"a\nb", false},
        {"escape", false}, // a link that leads out of the folder
        {"", false},
    };
    for (const Case &c : cases) {
        std::string why;
        auto resolved = ResolveProgramFile(p.dir.path(), c.name, &why);
        EXPECT_EQ(resolved.has_value(), c.ok) << c.name << ": " << why;
        if (!c.ok) {
            EXPECT_FALSE(why.empty()) << c.name;
        }
    }

    // A refused name offers no button and is listed with its reason.
    TInstallMenu m = p.Build("ORLO, \"../OrloSTC\", \"x\", \"Up\"\nORLO, \"/bin/sh\", \"x\", \"Shell\"\n"
                             "KEIL_C51, \"../libVSK_51.so\", \"x\", \"C51\"\n");
    EXPECT_EQ(Captions(m), std::vector<std::string>{"Install USB Driver"});
    EXPECT_EQ(m.Refused.size(), 3u);
    // In the menu's language.
    m = BuildInstallMenu(p.folders, std::string("ORLO, \"../OrloSTC\", \"x\", \"Up\"\n"), true);
    EXPECT_EQ(m.Refused, std::vector<std::string>{"../OrloSTC: 不允许使用 \"..\""});

    // Starting: the resolved path with no arguments; a refused row starts nothing.
    std::vector<std::pair<std::string, std::vector<std::string>>> started;
    TLauncher fake = [&](const std::string &prog, const std::vector<std::string> &args, std::string *) {
        started.push_back({prog, args});
        return true;
    };
    std::string error;
    EXPECT_TRUE(StartMenuProgram(p.folders, {1, KindProgram, "OrloSTC", "", ""}, fake, &error));
    EXPECT_FALSE(StartMenuProgram(p.folders, {1, KindProgram, "../OrloSTC", "", ""}, fake, &error));
    EXPECT_NE(error.find("not allowed"), std::string::npos) << error;
    EXPECT_FALSE(StartMenuProgram(p.folders, {1, KindProgram, "../OrloSTC", "", ""}, fake, &error, true));
    EXPECT_EQ(error, "../OrloSTC: 不允许使用 \"..\"");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].first, fs::weakly_canonical(p.dir / "OrloSTC").string());
    EXPECT_TRUE(started[0].second.empty());
}

TEST(InstallMenu, TheFileBesideTheProgramInUtf8OrGbk)
{
    Program p;
    const std::string utf8 = "ORLO, \"OrloSTC\", \"集成开发环境\", \"Orlo IDE\"\r\n";
    test::WriteFileText(p.dir / "install.ini", *Utf8ToGbk(utf8));
    TInstallMenu m = BuildInstallMenu(p.folders);
    ASSERT_EQ(m.Rows.size(), 2u);
    EXPECT_EQ(m.Rows[1].CaptionChinese, "集成开发环境");
    test::WriteFileText(p.dir / "install.ini", utf8);
    EXPECT_EQ(BuildInstallMenu(p.folders).Rows[1].CaptionChinese, "集成开发环境");
}

TEST(InstallMenu, AtMostAHundredRows)
{
    Program p;
    std::string ini;
    for (int i = 0; i < 120; ++i)
        ini += "ORLO, \"OrloSTC\", \"中\", \"IDE " + std::to_string(i) + "\"\n";
    TInstallMenu m = p.Build(ini);
    EXPECT_EQ(m.ErrorLine, 0);
    EXPECT_EQ(m.Rows.size(), 99u); // the USB row, then 98 of the 120
}

} // namespace
} // namespace orlo
