// The installer's prompt chain under a window manager: every kind of
// question opens its window in front of the installer's and gives the
// window's answer back.
#include "installer/forms/InstallerForms.h"
#include "support/PromptWindows.h"

#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

namespace orlo {
namespace {

TEST(InstallerPromptsWm, ThePromptChainShowsEveryQuestionInAWindow)
{
    QWidget window;
    window.resize(500, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 60000));
    const std::unique_ptr<IPrompt> prompt = MakeInstallerPrompt(&window);
    ScopedPrompt scoped(*prompt);
    test::ExpectEveryQuestionInAWindow(*prompt, "install-prompt");
}

} // namespace
} // namespace orlo
