// The ARM driver's settings dialog and its Add Program Algorithm dialog,
// offscreen: options to controls and back, the fixed pod settings, the
// identified chip, the numbers typed into the edits, the algorithm list
// (dropped files, Add, Remove), the folder chooser and the type-ahead over
// algorithm names.
#include "common/forms/ModalRunner.h"
#include "common/forms/SharedDialogs.h"
#include "driverarm/VskArmDriver.h"
#include "driverarm/flash/ArmFlash.h"
#include "driverarm/forms/ArmSetOptForm.h"
#include "driverarm/forms/FlashAlgoFileDialog.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>

using namespace orlo;
using namespace orlo::driver;

namespace {

// The address of the FlashDevice DevType field: 0x9C plus 2 bytes of Vers plus 128 bytes of
// DevName gives 0x11E. Add subtracts 0x9C and adds the file offset 0x109C, so DevType sits at file
// offset 0x111E.
constexpr size_t DevTypeAt = 0x9C + 2 + 128; // FlashDevice symbol, then Vers and DevName

// A folder of algorithm files: copies of the fixture with a device name
// and type of their own, and a file that is no algorithm.
struct TAlgorithmFolder {
    test::TempDir dir;
    std::vector<uint8_t> fixture;
    TAlgorithmFolder()
    {
        // The whole fixture is read once and kept as bytes, so every Add starts from the same
        // unchanged image.
        const std::string s = test::ReadFileText(test::Fixture("flm/ORLOTEST.FLM"));
        fixture.assign(s.begin(), s.end());
    }
    // The file offset of the FlashDevice data (its section starts at
    // address 9Ch, file offset 109Ch).
    void Add(const std::string &name, const std::string &devName, uint16_t devType)
    {
        // Each file is built from a fresh copy, so one file's name never carries over into the
        // next.
        auto f = fixture;
        const size_t base = 0x109C;
        // The 128-byte name field is zeroed first, so a name shorter than the fixture's own ends
        // in zero bytes rather than in the fixture's leftover text.
        std::fill(f.begin() + long(base + 2), f.begin() + long(base + 2 + 128), 0);
        std::copy(devName.begin(), devName.end(), f.begin() + long(base + 2));
        // DevType is written low byte first with a zero high byte, so only values below 256 can be
        // stored.
        f[base + DevTypeAt - 0x9C] = uint8_t(devType);
        f[base + DevTypeAt - 0x9C + 1] = 0;
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char *>(f.data()), long(f.size()));
    }
    // A file of plain text, there to show that a file that does not load is dropped or skipped.
    void Bad(const std::string &name) { test::WriteFileText(dir / name, "not an algorithm"); }
};

// Each test gets a new driver and a new temporary folder holding three loadable algorithms (A, B,
// C) and one that does not load (D).
struct SetOpt : ::testing::Test {
    TVskArmDriver d;
    TAlgorithmFolder folder;
    std::unique_ptr<arm::TSetOpt> dialog;
    void SetUp() override
    {
        // English texts, so window titles and captions can be compared with English strings.
        d.UseChinese = false;
        d.Options.AlgorithmFolder = folder.dir.path().string();
        folder.Add("A.FLM", "STM32F10x Med-density Flash", 1);
        folder.Add("B.FLM", "SPI Flash W25Q", 5);
        folder.Add("C.FLM", "lower case stm32 flash", 1);
        folder.Bad("D.FLM");
        // The dialog is built here but not prepared: each test sets the options it needs first and
        // then calls Prepare, which fills the controls from them.
        dialog = std::make_unique<arm::TSetOpt>(d, [this](uint16_t n) { return d.Text(n); });
    }
    void Prepare() { dialog->PrepareSettingsDialog(); }
    std::vector<std::string> GridColumn(QTableWidget *grid, int column)
    {
        std::vector<std::string> out;
        for (int r = 0; r < grid->rowCount(); ++r)
            out.push_back(grid->item(r, column) ? grid->item(r, column)->text().toStdString() : "");
        return out;
    }
};

} // namespace

TEST_F(SetOpt, OptionsShowInTheControls)
{
    d.Options.O = 0x8005;
    // In 0x1E, of the erase bits 0x11 only 0x10 is set, and the dialog still shows Full erase.
    d.Options.F = 0x1E;
    Prepare();
    auto &w = *dialog;
    EXPECT_EQ(w.windowTitle().toStdString(), "Vasko ARM Driver Setup");
    EXPECT_TRUE(w.AutoDetect->isChecked());
    EXPECT_FALSE(w.NameEdit->isEnabled());
    EXPECT_TRUE(w.CacheMemory->isChecked());
    EXPECT_TRUE(w.VerifyLoad->isChecked());
    EXPECT_FALSE(w.CacheCode->isChecked());
    EXPECT_FALSE(w.SoftwareBP->isChecked());
    EXPECT_TRUE(w.EraseFull->isChecked());
    EXPECT_TRUE(w.ProgramCheck->isChecked());
    EXPECT_TRUE(w.VerifyCheck->isChecked());
    EXPECT_TRUE(w.ResetRunCheck->isChecked());
}

TEST_F(SetOpt, OkReadsTheControlsAndKeepsThePodSettingsFixed)
{
    d.Options.F = 0x1F;
    // Values unlike the fixed pod settings, so the test can see OK overwrite them.
    d.Options.TargetVoltage = 6;
    d.Options.DebugClock = 12;
    d.Options.DebugPort = 2;
    d.Options.PowerOutput = 7;
    d.Options.LAKind = 2;
    d.Options.TraceOptions = 1022;
    Prepare();
    auto &w = *dialog;
    EXPECT_EQ(w.VoltageCombo->currentText().toStdString(), "3.3V");
    EXPECT_EQ(w.ClockCombo->currentText().toStdString(), "1M");
    EXPECT_EQ(w.PowerCombo->currentText().toStdString(), "Output (100m ON delay)");
    EXPECT_EQ(w.PortCombo->currentText().toStdString(), "SWD");
    EXPECT_FALSE(w.ClockCombo->isHidden());
    struct TCase {
        QRadioButton *Button;
        uint32_t EraseBits;
    } cases[] = {{w.EraseSector, 0x01}, {w.EraseNone, 0x00}, {w.EraseFull, 0x11}};
    for (const TCase &c : cases) {
        c.Button->click();
        w.OKBtn->click();
        EXPECT_EQ(d.Options.F & 0x11, c.EraseBits);
        // The other bits of 0x1F (0x0E) stay set whichever erase mode is chosen.
        EXPECT_EQ(d.Options.F & 0x0E, 0x0Eu);
    }
    w.SoftwareBP->click();
    w.OKBtn->click();
    EXPECT_EQ(d.Options.O, 0x8000u | arm::OptSoftwareBP);
    // OK writes the fixed pod settings, replacing the 2, 1022, 6, 12 and 2 set above, even though
    // the combos showed other choices.
    EXPECT_EQ(d.Options.LAKind, 0u);
    EXPECT_EQ(d.Options.TraceOptions, 0u);
    EXPECT_EQ(d.Options.TargetVoltage, 4u);
    EXPECT_EQ(d.Options.DebugClock, 6u);
    EXPECT_EQ(d.Options.DebugPort, 1);
}

TEST_F(SetOpt, TheIdentifiedChip)
{
    struct TCase {
        int32_t Idcode;
        uint32_t CpuId;
        const char *Name;
        uint8_t CoreType;
    } cases[] = {
        {0x4BA00477, 0x410FC241, "ARM CoreSight SW-DP", 148},
        {0x4BA00477, 0x410CC200, "ARM CoreSight SW-DP", 144},
        {0x1BA01477, 0x412FC231, "Cortex-M3", 0x93},
        {0x12345678, 0x410FC241, "UNKONW CHIP", 147},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        d.Options.Idcode = c.Idcode;
        d.CpuId = c.CpuId;
        Prepare();
        EXPECT_EQ(dialog->NameEdit->text().toStdString(), c.Name);
        EXPECT_EQ(d.Options.CoreType, c.CoreType);
        EXPECT_EQ(d.Options.ChainDevices[0].Name, c.Name);
        char b[16];
        // The IDCODE is shown as 0x and eight upper-case hex digits. The cast makes a negative
        // IDCODE print as its 32-bit pattern.
        std::snprintf(b, sizeof b, "0x%08X", uint32_t(c.Idcode));
        EXPECT_EQ(dialog->IdcodeEdit->text().toStdString(), b);
    }
    // An IDCODE of -1 stands for no chip found and shows text instead of a number.
    d.Options.Idcode = -1;
    Prepare();
    EXPECT_EQ(dialog->IdcodeEdit->text().toStdString(), "No chip found");
    d.Options.Idcode = 0;
    Prepare();
    EXPECT_TRUE(dialog->SerialEdit->text().isEmpty());
}

TEST(SetOptModel, NumbersSerialsAndVersions)
{
    // The first argument is the fallback: text that is empty, has a bad digit or is a bare 0x
    // returns it. Leading spaces and both 0x and 0X are accepted, and digits beyond 32 bits are
    // dropped.
    EXPECT_EQ(ParseSettingNumber(7, " 0x1F"), 0x1Fu);
    EXPECT_EQ(ParseSettingNumber(7, "12G"), 7u);
    EXPECT_EQ(ParseSettingNumber(7, "0x"), 7u);
    EXPECT_EQ(ParseSettingNumber(7, ""), 7u);
    EXPECT_EQ(ParseSettingNumber(7, "4096"), 4096u);
    EXPECT_EQ(ParseSettingNumber(7, "0Xfffffffff"), 0xFFFFFFFFu); // wraps
    EXPECT_EQ(PodSerialText(0x00512345), "2022-1-9029");
    // Each byte is printed in hex: the high byte without a leading zero and the low byte as two
    // digits, so 0x1203 becomes V12.03.
    EXPECT_EQ(VersionText(0x0110), "V1.10");
    EXPECT_EQ(VersionText(0x1203), "V12.03");
}

TEST_F(SetOpt, TheAlgorithmListDropsFilesThatDoNotLoadAndEditsItsEntries)
{
    auto &list = d.Options.AlgorithmList;
    list[0] = {"", "D.FLM", 1, 0x08000000, 0x10000, 0};
    list[1] = {"", "A.FLM", 3, 0x08000000, 0x1234, 0x100};
    list[2] = {"", "B.FLM", 0, 0x60000000, 0, 0};
    // Prepare drops D.FLM and moves A and B up. A's DevType and Size (3, 0x1234) are replaced by 1
    // and 0x10000, and B's DevType becomes 5.
    Prepare();
    auto &w = *dialog;
    ASSERT_EQ(w.AlgorithmGrid->rowCount(), 2);
    EXPECT_EQ(GridColumn(w.AlgorithmGrid, 0),
              (std::vector<std::string>{"STM32F10x Med-density Flash", "SPI Flash W25Q"}));
    EXPECT_EQ(GridColumn(w.AlgorithmGrid, 1), (std::vector<std::string>{"On-chip Flash", "Ext. Flash Device on SPI"}));
    // The range ends at Start plus Size minus one: 0x08000000 + 0x10000 - 1 = 0x0800FFFF.
    EXPECT_EQ(GridColumn(w.AlgorithmGrid, 2)[0], "0x08000000 - 0x0800FFFF");
    EXPECT_EQ(GridColumn(w.AlgorithmGrid, 3)[0], "0x00000100");
    EXPECT_EQ(list[0].FileName, "A.FLM");
    EXPECT_EQ(list[0].DevType, 1);
    EXPECT_EQ(list[0].Size, 0x10000u);
    EXPECT_EQ(list[1].DevType, 5);
    EXPECT_TRUE(list[2].Empty());
    EXPECT_EQ(w.StartEdit->text().toStdString(), "0x08000000");

    // Sizes typed into the edit: a number, then one that is not.
    w.SizeEdit->setText(" 0x1F");
    // setText does not emit editingFinished, so the signal is sent by hand to run the edit's
    // handler.
    emit w.SizeEdit->editingFinished();
    EXPECT_EQ(list[0].Size, 0x1Fu);
    EXPECT_EQ(w.SizeEdit->text().toStdString(), "0x0000001F");
    // The new size moves the range end to 0x08000000 + 0x1F - 1 = 0x0800001E, and the edit is
    // rewritten as eight hex digits.
    EXPECT_EQ(GridColumn(w.AlgorithmGrid, 2)[0], "0x08000000 - 0x0800001E");
    w.SizeEdit->setText("12G");
    emit w.SizeEdit->editingFinished();
    // 12G does not parse, so the size keeps the 0x1F it already had.
    EXPECT_EQ(list[0].Size, 0x1Fu);
    w.RamSizeEdit->setText("4096");
    emit w.RamSizeEdit->editingFinished();
    EXPECT_EQ(d.Options.AlgorithmRamSize, 4096u);
    EXPECT_EQ(w.RamSizeEdit->text().toStdString(), "0x00001000");
}

TEST_F(SetOpt, RemovingTheFirstOfThreeKeepsTheOthersWithTheirPackFolders)
{
    folder.Add("P.FLM", "Pack Flash", 1);
    auto &list = d.Options.AlgorithmList;
    list[0] = {"", "A.FLM", 1, 0x08000000, 0, 0};
    list[1] = {"", "B.FLM", 5, 0x60000000, 0, 0};
    // P.FLM loads from the pack folder Flash, which resolves to the algorithm folder when there is
    // no device pack.
    list[2] = {"Flash", "P.FLM", 1, 0x08100000, 0, 0}; // no pack: the algorithm folder
    Prepare();
    ASSERT_EQ(dialog->AlgorithmGrid->rowCount(), 3);
    dialog->AlgorithmGrid->selectRow(0);
    dialog->RemoveBtn->click();
    EXPECT_EQ(dialog->AlgorithmGrid->rowCount(), 2);
    // Removing row 0 shifts later entries down together with their pack folders and leaves the
    // last slot empty.
    EXPECT_EQ(list[0].FileName, "B.FLM");
    EXPECT_EQ(list[0].PackFolder, "");
    EXPECT_EQ(list[1].FileName, "P.FLM");
    EXPECT_EQ(list[1].PackFolder, "Flash");
    EXPECT_TRUE(list[2].Empty());
    // No row is selected again, yet these two clicks remove the two remaining rows.
    dialog->RemoveBtn->click();
    dialog->RemoveBtn->click();
    EXPECT_EQ(dialog->AlgorithmGrid->rowCount(), 0);
    EXPECT_FALSE(dialog->RemoveBtn->isEnabled());
    // With no rows left, Remove is disabled and the edits are cleared.
    EXPECT_TRUE(dialog->StartEdit->text().isEmpty());
}

TEST_F(SetOpt, AddTakesTheSelectedAlgorithm)
{
    Prepare();
    // The Add Program Algorithm dialog opens modally: pick the SPI row and
    // press Add.
    QTimer::singleShot(0, [] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *f = dynamic_cast<TfFlashAlgoFile *>(w); f && f->isVisible()) {
                f->AlgorithmGridKeyPress('s', 1000);
                f->AlgorithmGridKeyPress('p', 1100);
                f->AddBtn->click();
            }
        }
    });
    dialog->AddBtn->click();
    ASSERT_EQ(dialog->AlgorithmGrid->rowCount(), 1);
    auto &e = d.Options.AlgorithmList[0];
    EXPECT_EQ(e.FileName, "B.FLM");
    EXPECT_EQ(e.DevType, 5);
    // The added entry takes the file's DevType 5, but its Start and Size are 0x08000000 and
    // 0x10000 even though it is an SPI device.
    EXPECT_EQ(e.Start, 0x08000000u);
    EXPECT_EQ(e.Size, 0x10000u);
    EXPECT_EQ(GridColumn(dialog->AlgorithmGrid, 1)[0], "Ext. Flash Device on SPI");
}

TEST_F(SetOpt, TheAlgorithmFilesAndTheirTypeAhead)
{
    TfFlashAlgoFile f([this](uint16_t n) { return d.Text(n); });
    f.FillAlgorithmCandidates(*d.Flash);
    EXPECT_EQ(f.windowTitle().toStdString(), "Add Program Algorithm");
    // D.FLM does not load; without a device pack the pack's Flash folder is
    // the algorithm folder, so its files come twice.
    ASSERT_EQ(f.Grid->rowCount(), 6);
    EXPECT_EQ(f.Candidates.Entries[0].FileName, "A.FLM");
    EXPECT_EQ(f.Candidates.Entries[3].PackFolder, "Flash");
    EXPECT_EQ(f.Selected()->FileName, "A.FLM");
    // s and t within a second: the first description with ST.
    f.AlgorithmGridKeyPress('s', 5000);
    f.AlgorithmGridKeyPress('t', 5500);
    EXPECT_EQ(f.TypeAhead.Text, "ST");
    EXPECT_EQ(f.Grid->currentRow(), 0);
    // w after a pause: W alone, found in the SPI row.
    f.AlgorithmGridKeyPress('w', 7000);
    EXPECT_EQ(f.TypeAhead.Text, "W");
    EXPECT_EQ(f.Grid->currentRow(), 1);
    // The typed text is upper-cased: the lower-case description is not found.
    f.AlgorithmGridKeyPress('l', 9000);
    f.AlgorithmGridKeyPress('o', 9100);
    // A key with no match clears the typed text and leaves the current row where it was.
    EXPECT_EQ(f.TypeAhead.Text, "");
    EXPECT_EQ(f.Grid->currentRow(), 1);
}

TEST_F(SetOpt, BrowseChoosesTheAlgorithmFolder)
{
    Prepare();
    const std::string start = d.Options.AlgorithmFolder;
    test::TempDir other;
    const QString chosen = QString::fromStdString(other.path().string());
    // Any answer of the folder chooser but Cancel takes its folder.
    struct Case {
        int answer;
        bool taken;
    };
    for (const Case c : {Case{QDialog::Rejected, false}, Case{QDialog::Accepted, true}, Case{2, true}}) {
        SCOPED_TRACE(c.answer);
        // Both the edit and the option are reset on each pass, so a folder taken in one pass does
        // not become the start of the next.
        dialog->FolderEdit->setText(QString::fromStdString(start));
        d.Options.AlgorithmFolder = start;
        QString caption, buttons, shownAtStart;
        ScopedModalRunner runner([&](QDialog &w) {
            auto *dir = dynamic_cast<TDirForm *>(&w);
            // Any other modal dialog is turned down, so only the folder chooser is driven.
            if (!dir)
                return int(QDialog::Rejected);
            caption = dir->windowTitle();
            buttons = dir->Okbtn->text() + "|" + dir->Cancel->text() + "|" + dir->Help->text();
            shownAtStart = dir->Directory();
            // The folder is changed before every answer, so the Rejected case shows that a
            // cancelled choice is discarded.
            dir->SetDirectory(chosen);
            return c.answer;
        });
        dialog->BrowseBtn->click();
        EXPECT_EQ(caption.toStdString(), "Algorithm directory");
        EXPECT_EQ(buttons.toStdString(), "OK|Cancel|Help");
        EXPECT_EQ(shownAtStart.toStdString(), start);
        const std::string expected = c.taken ? other.path().string() : start;
        EXPECT_EQ(dialog->FolderEdit->text().toStdString(), expected);
        EXPECT_EQ(d.Options.AlgorithmFolder, expected);
    }
}

TEST_F(SetOpt, TheByteOrderDialogKeepsItsChoiceEvenWhenCancelled)
{
    Prepare();
    struct Case {
        std::string name;
        uint8_t deviceType;
        std::string caption;
    };
    const Case cases[] = {{"LPC2148", 147, "LPC2148 Setting"},
                          {"", 148, arm::CpuTypeName(148) + " Setting"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.caption);
        d.Options.ChainDevices[0].Name = c.name;
        d.Options.ChainDevices[0].DeviceType = c.deviceType;
        d.Options.BigEndian = 5; // any non-zero value is big-endian
        std::string caption, label, items;
        int shown = -1;
        ScopedModalRunner runner([&](QDialog &w) {
            auto *a = dynamic_cast<arm::TAdvancedForm *>(&w);
            if (!a)
                return int(QDialog::Rejected);
            caption = a->windowTitle().toStdString();
            label = a->Label->text().toStdString();
            for (int i = 0; i < a->Endian->count(); ++i)
                items += a->Endian->itemText(i).toStdString() + "|";
            shown = a->Endian->currentIndex();
            // setCurrentIndex alone does not emit activated, so the signal is sent by hand to run
            // the choice handler.
            a->Endian->setCurrentIndex(0);
            emit a->Endian->activated(0);
            // The dialog is cancelled, yet BigEndian is already 0: the choice is stored when it is
            // made, not when OK is pressed.
            return int(QDialog::Rejected);
        });
        dialog->AdvancedBtn->click();
        EXPECT_EQ(caption, c.caption);
        EXPECT_EQ(label, "Endian");
        EXPECT_EQ(items, "LittleEndian|BigEndian|");
        // BigEndian 5 shows index 1, BigEndian.
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(d.Options.BigEndian, 0u);
    }
}
