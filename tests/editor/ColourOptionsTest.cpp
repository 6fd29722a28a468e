// The editor options dialog: schemes, element colours from the grid with the
// live preview, Cancel restoring the colours, the TAB size rules.
#include "editor/forms/ColourOptions.h"

#include "common/Prompt.h"
#include "editor/forms/TextEditor.h"
#include "support/TestSupport.h"
#include "toolchain/project/MessageSink.h"
#include "toolchain/project/Project.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>

#include <gtest/gtest.h>

namespace orlo {
namespace {

struct Fixture {
    RecordingMessageSink sink;
    TProject project{sink};
    TEditorOptionState state;
    int applied = 0;
    std::unique_ptr<TColor> dialog;
    Fixture()
    {
        dialog = std::make_unique<TColor>(state, project, false);
        dialog->Applied = [this] { ++applied; };
    }
};

TEST(ColourOptions, OceanAndOkPutTheSchemeInForce)
{
    Fixture f;
    f.dialog->Prepare();
    EXPECT_EQ(f.dialog->ElementS->count(), 16);
    EXPECT_EQ(f.dialog->ColorS->ForegroundIndex(), TColourGrid::CellOf(DefaultsColourScheme[0]));
    f.dialog->ColorSelS->setCurrentIndex(3);
    emit f.dialog->ColorSelS->activated(3);
    // Live: the colours in force follow at once, the preview with them.
    EXPECT_EQ(f.state.EditorColors, ColourSchemes[3]);
    EXPECT_EQ(f.dialog->Demo->Colours(), ColourSchemes[3]);
    EXPECT_GT(f.applied, 0);
    EXPECT_TRUE(f.dialog->Finish(true));
    EXPECT_EQ(f.state.EditorColors, ColourSchemes[3]);
    EXPECT_EQ(f.state.ColorScheme, 3);
    // Ocean: aqua background, blue text, as 00BBGGRR.
    EXPECT_EQ(f.state.EditorColors[0], 0xFFFF00u);
    EXPECT_EQ(f.state.EditorColors[1], 0xFF0000u);
    EXPECT_EQ(f.state.SyntaxColors.DefaultText, 0xFF0000u);
}

TEST(ColourOptions, AnElementTakesTheGridColourAndCancelRestores)
{
    Fixture f;
    f.dialog->Prepare();
    f.dialog->ElementS->setCurrentRow(2); // comment
    EXPECT_EQ(f.dialog->ColorS->ForegroundIndex(), TColourGrid::CellOf(DefaultsColourScheme[2]));
    EXPECT_EQ(f.dialog->ColorS->BackgroundIndex(), TColourGrid::CellOf(DefaultsColourScheme[0]));
    f.dialog->ColorS->SetForegroundIndex(TColourGrid::CellOf(RgbColour(255, 0, 255)));
    EXPECT_EQ(f.state.EditorColors[2], RgbColour(255, 0, 255));
    EXPECT_EQ(f.state.SyntaxColors.Classes[SyntaxComment], RgbColour(255, 0, 255));
    EXPECT_EQ(f.state.EditorColors[1], DefaultsColourScheme[1]); // the others stay
    EXPECT_FALSE(f.dialog->Finish(false));
    EXPECT_EQ(f.state.EditorColors, DefaultsColourScheme);
}

TEST(ColourOptions, TabSizeRules)
{
    const struct {
        const char *text;
        int stored;
    } cases[] = {{"0", 8}, {"29", 8}, {"28", 28}, {"260", 4}, {"3", 3}};
    for (const auto &c : cases) {
        Fixture f;
        f.dialog->Prepare();
        f.dialog->TABS->setText(c.text);
        EXPECT_TRUE(f.dialog->Finish(true));
        EXPECT_EQ(f.project.ProjectSettings.TabSize, c.stored) << c.text;
        EXPECT_EQ(f.project.EditorTabSize, c.stored) << c.text;
    }
    // A project TAB size of 0 shows 8 and keeps 8 after Cancel.
    Fixture f;
    f.project.ProjectSettings.TabSize = 0;
    f.dialog->Prepare();
    EXPECT_EQ(f.dialog->TABS->text(), "8");
    f.dialog->Finish(false);
    EXPECT_EQ(f.project.ProjectSettings.TabSize, 8);
    // Text that is no number: the colours are taken, the TAB size kept.
    ScriptedPrompt prompt;
    ScopedPrompt scoped(prompt);
    Fixture g;
    g.project.ProjectSettings.TabSize = 5;
    g.dialog->Prepare();
    g.dialog->ColorSelS->setCurrentIndex(1);
    emit g.dialog->ColorSelS->activated(1);
    g.dialog->TABS->setText("x");
    EXPECT_TRUE(g.dialog->Finish(true));
    EXPECT_EQ(g.project.ProjectSettings.TabSize, 5);
    EXPECT_EQ(g.state.EditorColors, ColourSchemes[1]);
    EXPECT_EQ(prompt.records.size(), 1u);
}

} // namespace
} // namespace orlo
