// The register, memory, peripheral and trace views inside the main window:
// after a step in simulator mode they show the simulator's values, the
// changed ones marked; an edit in a view reaches the machine; the views
// follow a session built anew.
#include "IdeBench.h"
#include "mcs51/MemoryImages.h"
#include "debuginfo/regdefs/RegisterDefs.h"
#include "podproto/ChipModels.h"
#include "ide/forms/IdeViews.h"
#include "views/forms/MemoryViewForm.h"
#include "views/forms/PeripheralForms.h"
#include "views/forms/RegisterForms.h"
#include "views/forms/TracerForm.h"

#include <QCheckBox>
#include <QDockWidget>
#include <QMenuBar>
#include <QTableView>
#include <QTableWidget>
#include <gtest/gtest.h>

namespace orlo {

TEST(IdeViews, ViewsFollowTheSimulator)
{
    test::TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    ASSERT_NE(f.ViewSet, nullptr);
    auto &views = *f.ViewSet;
    // The views sit in their docks, and the Peripherals menu is there.
    EXPECT_EQ(f.View(TagSfr)->widget(), views.SfrView);
    EXPECT_EQ(f.View(TagData)->widget(), views.Memory[TagData]);
    EXPECT_EQ(f.View(TagTrace)->widget(), views.Tracer);
    EXPECT_EQ(views.Peripherals->title().toStdString(), "Periphera&ls");
    ASSERT_EQ(views.Peripherals->actions().size(), 6);

    ASSERT_TRUE(b.Make());
    f.OpenSubForm(TagRegisters);
    f.OpenSubForm(TagData);
    f.OpenSubForm(TagTrace);
    views.Peripherals->actions()[0]->trigger(); // Ports
    for (int i = 0; i < 3; ++i) {
        int before = f.RefreshCount();
        f.TraceBtnClick();
        ASSERT_TRUE(b.WaitForStop(before));
    }
    auto &d = f.Debug.Images().DataImage;
    // REG view: A's row against the machine.
    QTableWidget *reg = views.RegView->RegGrid;
    ASSERT_EQ(reg->rowCount(), 14);
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", d[0xE0]);
    EXPECT_EQ(reg->item(8, 1)->text().toStdString(), hex);
    // The port window shows P1 as the machine holds it.
    auto *ports = views.PeripheralViews->Ports;
    EXPECT_TRUE(ports->Open());
    EXPECT_EQ(ports->Box(1, 0)->isChecked(), (d[0x90] & 1) != 0);
    // A click in the port window writes the machine's P3.
    const uint8_t p3 = d[0xB0];
    ports->Box(3, 5)->click();
    EXPECT_EQ(d[0xB0], static_cast<uint8_t>(p3 ^ 0x20));
    // The trace list holds the last step's frames.
    EXPECT_GE(f.Trace.TraceFrameCount, 1);
    // A typed value in the DATA view reaches internal RAM.
    auto *data = views.Memory[TagData];
    data->DataGrid->setCurrentIndex(data->DataGrid->model()->index(4, 1));
    data->View().KeyPress('5', 4, 1);
    data->View().KeyPress('A', 4, 1);
    EXPECT_EQ(d[0x40], 0x5A);
    b.Close();
}

// The first step of a connect builds the SFR list again from the project's
// chip: a chip the project names now (here set behind the options' back) is
// the one the SFR view lists after the connect.
TEST(IdeViews, AConnectBuildsTheSfrListOfTheProjectsChip)
{
    test::TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    ASSERT_NE(f.ViewSet, nullptr);
    auto names = [](const TRegisterDefState &s) {
        std::vector<std::string> n;
        for (const TSfrListEntry &e : s.SfrList)
            n.push_back(e.Name);
        return n;
    };
    const std::vector<std::string> before = names(*f.ViewSet->RegisterDefs());
    // The first chip whose list differs from the demo chip's.
    const int32_t demoChip = f.Project.ProjectSettings.ChipIndex;
    std::vector<std::string> wanted;
    for (int32_t chip = 0; chip < ChipCount && wanted.empty(); ++chip) {
        if (chip == demoChip)
            continue;
        f.Project.ProjectSettings.ChipIndex = chip;
        TRegisterDefState other;
        RebuildSfrList(other, f.ViewSet->ChipName());
        if (names(other) != before)
            wanted = names(other);
    }
    ASSERT_FALSE(wanted.empty());
    EXPECT_EQ(names(*f.ViewSet->RegisterDefs()), before);
    f.ConnectEmulator(false);
    EXPECT_EQ(names(*f.ViewSet->RegisterDefs()), wanted);
    f.Project.ProjectSettings.ChipIndex = demoChip;
    f.ConnectEmulator(false);
    EXPECT_EQ(names(*f.ViewSet->RegisterDefs()), before);
    b.Close();
}

} // namespace orlo
