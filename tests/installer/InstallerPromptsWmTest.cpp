// The installer's prompt chain under a window manager: every kind of
// question opens its window in front of the installer's and gives the
// window's answer back. What is wrong with INSTALL.INI is told in a box
// before the window shows, centred on the screen.
#include "installer/InstallMenu.h"
#include "installer/InstallerMessages.h"
#include "installer/forms/InstallerForms.h"
#include "support/PromptWindows.h"
#include "support/TestSupport.h"

#include <QWidget>
#include <gtest/gtest.h>

namespace orlo {
namespace {

TEST(InstallerPromptsWm, ThePromptChainShowsEveryQuestionInAWindow)
{
    QWidget window;
    window.resize(500, 400);
    test::ExpectThePromptChainOf(window, MakeInstallerPrompt, "install-prompt", false);
}

// A line in error, or rows whose file name is refused (each named with its
// reason, in the installer's language), in the box the program raises
// through its own prompt chain before its window shows: centred on the
// screen, not at the hidden window's corner.
TEST(InstallerPromptsWm, InstallIniProblemsAreToldInABoxCentredBeforeTheWindow)
{
    const std::string refusedRows = "ORLO, \"../OrloSTC\", \"上层\", \"Up\"\nORLO, \"/bin/sh\", \"外壳\", \"Shell\"\n";
    struct Case {
        const char *name;
        bool zh;
        std::string ini, text;
    };
    const Case cases[] = {
        {"refused-en", false, refusedRows,
         GetInstallerText(InstallerMsgInstallIniRowsRefused, false) +
             "\n../OrloSTC: \"..\" is not allowed\n/bin/sh: an absolute path is not allowed"},
        {"refused-zh", true, refusedRows,
         GetInstallerText(InstallerMsgInstallIniRowsRefused, true) +
             "\n../OrloSTC: 不允许使用 \"..\"\n/bin/sh: 不允许使用绝对路径"},
        // The line's half-read row is not named as a refused one.
        {"error-en", false, "ORLO, \"OrloSTC\", \"中\"\nORLO, \"/bin/sh\n", "INSTALL.INI Error (Line: 1)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        TInstallerContext context;
        context.Folders = FindInstallFolders(dir.path());
        context.Chinese = c.zh;
        context.Menu = BuildInstallMenu(context.Folders, c.ini, c.zh);
        TForm1 form(context);
        const std::unique_ptr<IPrompt> prompt = MakeInstallerPrompt(&form);
        ScopedPrompt scoped(*prompt);
        const test::TEarlyBoxSeen seen = test::SeeTheBoxBeforeTheWindow(
            [&] { TellInstallIniProblems(context); }, QString("install-ini-box-") + c.name);
        EXPECT_EQ(seen.text, c.text);
        EXPECT_TRUE(seen.Centred()) << seen.Where();
    }
}

} // namespace
} // namespace orlo
