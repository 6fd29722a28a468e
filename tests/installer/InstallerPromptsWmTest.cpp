// The installer's prompt chain under a window manager: every kind of
// question opens its window in front of the installer's and gives the
// window's answer back.
#include "installer/forms/InstallerForms.h"
#include "support/PromptWindows.h"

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

} // namespace
} // namespace orlo
