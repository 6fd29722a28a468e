// The peripheral windows offscreen: what each click and edit writes, and
// what the windows show for given registers.
#include "views/forms/BlockDialogs.h"
#include "views/forms/PeripheralForms.h"

#include "FakeViewHost.h"
#include "SfrTarget.h"
#include "mcs51/MemoryImages.h"
#include "sim51/TargetModel.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace orlo;
using namespace orlo::sfr;

namespace {

// Refreshes the open windows like the main window does.
struct Host : test::FakeViewHost {
    // After counting the refresh, the host refreshes every open window. That is why the Timer 1
    // edit shows up in Timer 0's TMOD field.
    TPeripheralViews *Views = nullptr;
    void RefreshAllViews() override
    {
        FakeViewHost::RefreshAllViews();
        if (Views)
            Views->RefreshOpen();
    }
};

struct PeriphForms : ::testing::Test, test::TSfrTarget {
    Host host;
    uint32_t crystal = 11059200;
    // The crystal is read through a lambda on every use, so a test can change it after the views
    // are built.
    TPeripheralViews views{sfr, host, [this] { return crystal; }};
    // Views is set in the constructor body because the views are built after the host and need it.
    PeriphForms() { host.Views = &views; }
};

} // namespace

TEST_F(PeriphForms, PortBoxWritesItsBit)
{
    Set(P3, 0xFF);
    views.Ports->ShowPortsView();
    EXPECT_TRUE(views.Ports->Box(3, 5)->isChecked());
    // Box(3, 5) is bit 5 of P3. Clicking it clears that bit, giving FFH & ~20H = DFH, and the box
    // follows after the refresh.
    views.Ports->Box(3, 5)->click();
    EXPECT_EQ(Get(P3), 0xDF);
    EXPECT_EQ(host.Refreshes, 1);
    EXPECT_FALSE(views.Ports->Box(3, 5)->isChecked());
}

TEST_F(PeriphForms, TimerWindowsFollowTmod)
{
    // TMOD 21H puts Timer 0 in mode 1 (low nibble) and Timer 1 in mode 2 (high nibble). TCON 10H
    // sets only TR0, so Timer 0 runs and Timer 1 stops.
    Set(TMOD, 0x21);
    Set(TCON, 0x10);
    views.T0->ShowView();
    views.T1->ShowView();
    EXPECT_EQ(views.T0->Mode0->currentText().toStdString(), "1: 16 bits Timer/Counter");
    EXPECT_EQ(views.T1->Mode0->currentIndex(), 2);
    EXPECT_EQ(views.T0->StatusS->text().toStdString(), "RUN");
    EXPECT_EQ(views.T1->StatusS->text().toStdString(), "STOP");
    // Mode 3 replaces only Timer 1's nibble, turning 21H into 31H.
    views.T1->Mode0->setCurrentIndex(3);
    EXPECT_EQ(Get(TMOD), 0x31);
    // Both windows were refreshed with the new TMOD.
    EXPECT_EQ(views.T0->TMODS->Text().toStdString(), "31H");
    Set(TCON, 0);
    views.T1->Refresh();
    // With TCON cleared, the INTC click sets 08H in TCON.
    views.T1->INTC->click();
    EXPECT_EQ(Get(TCON), 0x08);
}

TEST_F(PeriphForms, RegisterEditKeepsTheShownValueOnABadText)
{
    Set(TH0, 0x55);
    views.T0->ShowView();
    views.T0->THS->Enter();
    // "1G" does not parse, so TH0 keeps 55H. The lowercase "0a5h" is accepted.
    views.T0->THS->Edit->setText("1G");
    views.T0->THS->Exit();
    EXPECT_EQ(Get(TH0), 0x55);
    views.T0->THS->Enter();
    views.T0->THS->Edit->setText("0a5h");
    views.T0->THS->Exit();
    EXPECT_EQ(Get(TH0), 0xA5);
}

TEST_F(PeriphForms, SourcePanelShowsTheCode)
{
    Set(TMOD, 0xA5);
    Set(TH0, 0xFF);
    Set(TL0, 0x00);
    Set(TCON, 0x10);
    views.T0->ShowView();
    // Expanding the panel flips the button text and fills the memo with C assignments by default.
    // Language index 0 switches the memo to MOV lines in the same register order.
    views.T0->ExpandClick();
    EXPECT_EQ(views.T0->Expand->text().toStdString(), "<< Source");
    EXPECT_EQ(views.T0->Memo1->toPlainText().toStdString(),
              "  TMOD = 0xA5;\n  TH0  = 0xFF;\n  TL0  = 0x00;\n  TCON = 0x10;\n");
    views.T0->Language->SetItemIndex(0);
    views.T0->LanguageClick();
    EXPECT_EQ(views.T0->Memo1->toPlainText().toStdString(),
              "   MOV   TMOD, #0A5H\n   MOV   TH0 , #0FFH\n   MOV   TL0 , #00H\n   MOV   TCON, #10H\n");
}

TEST_F(PeriphForms, Timer2ModesAndWords)
{
    Set(T2CON, 0x00);
    views.T2->ShowView();
    // Mode index 5 writes 07H into T2CON.
    views.T2->Mode0->setCurrentIndex(5);
    EXPECT_EQ(Get(T2CON), 0x07);
    views.T2->T2S->Enter();
    views.T2->T2S->Edit->setText("1234H");
    // The 16-bit entry splits into TH2 for the high byte and TL2 for the low byte.
    views.T2->T2S->Exit();
    EXPECT_EQ(Get(TH2), 0x12);
    EXPECT_EQ(Get(TL2), 0x34);
    Set(RCAP2H, 0xFF);
    Set(RCAP2L, 0xDC);
    views.T2->Refresh();
    // RCAP2H:RCAP2L shows as 0FFDCH, with the 0 added because it starts with a letter.
    EXPECT_EQ(views.T2->RCAP2S->Text().toStdString(), "0FFDCH");
}

TEST_F(PeriphForms, SerialRateTypedSetsTimer1)
{
    Set(SCON, 0x50);
    Set(TMOD, 0x01);
    views.RS232->ShowView();
    views.RS232->TransmitS->setText("9600");
    // For 9600 baud from 11059200 Hz, Timer 1 goes to mode 2. TH1 becomes 256 -
    // 11059200/(12*32*9600) = 256 - 3 = FDH, while Timer 0's nibble is kept, so TMOD reads 21H.
    // Both rates then show right-aligned in ten places.
    views.RS232->BaudExit(true);
    EXPECT_EQ(Get(TMOD), 0x21);
    EXPECT_EQ(Get(TH1), 0xFD);
    EXPECT_EQ(views.RS232->TransmitS->text().toStdString(), "      9600");
    EXPECT_EQ(views.RS232->ReceiveS->text().toStdString(), "      9600");
    crystal = 0; // no crystal: rates of 0, nothing divides by zero
    views.RS232->Refresh();
}

TEST_F(PeriphForms, InterruptSelection)
{
    // TCON 80H is TF1 and IE 08H is ET1. Until a source is chosen, B2 stays hidden.
    Set(TCON, 0x80);
    Set(IE, 0x08);
    Set(IP, 0x00);
    views.Int->ShowView();
    EXPECT_TRUE(views.Int->B2->isHidden());
    views.Int->SelectSource(4);
    EXPECT_EQ(views.Int->SelectedIntSource(), 4);
    EXPECT_EQ(views.Int->B2->text().toStdString(), "TF1");
    EXPECT_TRUE(views.Int->B2->isChecked());
    EXPECT_TRUE(views.Int->B3->isChecked());
    EXPECT_TRUE(views.Int->B1->isHidden());
    EXPECT_EQ(views.Int->PriS->text().toStdString(), "0");
    // Source 4 is Timer 1, so the double click sets PT1, which is IP 08H.
    views.Int->PriDblClick();
    EXPECT_EQ(Get(IP), 0x08);
    views.Int->SelectSource(7);
    views.Int->B2->click();
    EXPECT_EQ(Get(T2CON), 0x80);
    views.Int->SelectSource(6); // Serial Xmit.: B3 is ES
    // ES for transmit is IE bit 4, giving 08H | 10H = 18H. Source 5, shown at list index 4, shares
    // ES, so it also shows 1.
    views.Int->B3->click();
    EXPECT_EQ(Get(IE), 0x18);
    EXPECT_EQ(views.Int->IntList->topLevelItem(4)->text(3).toStdString(), "1");
}

// A mouse click on a source's row fills the "Select interrupt" group at once
// (the row turns current before it is selected), for every row.
TEST_F(PeriphForms, InterruptRowClickedWithTheMouseShowsItsBoxes)
{
    // IP 20H is PT2, so both Timer 2 sources show priority 1.
    Set(TCON, 0x05);  // IT0, IT1
    Set(T2CON, 0x08); // EXEN2
    Set(IP, 0x20);    // PT2
    views.Int->ShowView();
    const struct {
        int row;
        const char *b1, *b2, *b3, *priority;
    } rows[] = {
        {1, "IT0", "IE0", "EX0", "0"},   {2, nullptr, "TF0", "ET0", "0"}, {3, "IT1", "IE1", "EX1", "0"},
        {4, nullptr, "TF1", "ET1", "0"}, {5, nullptr, "RI", "ES", "0"},   {6, nullptr, "TI", "ES", "0"},
        {7, nullptr, "TF2", "ET2", "1"}, {8, "EXEN2", "EXF2", "ET2", "1"},
    };
    QTreeWidget *list = views.Int->IntList;
    for (const auto &r : rows) {
        // Source numbers count from 1, so row r is the list item at index r - 1. The click lands
        // on the centre of that row.
        const QRect cell = list->visualItemRect(list->topLevelItem(r.row - 1));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
        SCOPED_TRACE(r.row);
        EXPECT_EQ(views.Int->SelectedIntSource(), r.row);
        EXPECT_EQ(views.Int->B1->isHidden(), r.b1 == nullptr);
        if (r.b1) {
            EXPECT_EQ(views.Int->B1->text().toStdString(), r.b1);
            EXPECT_TRUE(views.Int->B1->isChecked()) << "IT0, IT1 and EXEN2's registers hold their bits";
        }
        EXPECT_FALSE(views.Int->B2->isHidden());
        EXPECT_EQ(views.Int->B2->text().toStdString(), r.b2);
        EXPECT_FALSE(views.Int->B3->isHidden());
        EXPECT_EQ(views.Int->B3->text().toStdString(), r.b3);
        EXPECT_FALSE(views.Int->PriS->isHidden());
        EXPECT_EQ(views.Int->PriS->text().toStdString(), r.priority);
    }
}

#include "debuginfo/regdefs/RegisterDefs.h"
#include "views/forms/RegisterForms.h"
#include "common/Prompt.h"

#include <QTableWidget>

TEST(RegisterForms, SfrWindowShowsTypesAndMarks)
{
    TMemoryImages m;
    TTargetModel model(m);
    test::FakeViewHost host;
    ScriptedPrompt prompt;
    ScopedPrompt scoped(prompt);
    TRegisterDefState defs;
    // The text defines two BYTE registers and two SBITs in section T. TR0 at 8CH is bit 4 of TCON
    // at 88H.
    LoadRegisterDefsFromText(defs, "T", "[T]\nTCON 88 BYTE SYMBOL+DISPLAY\nTMOD 89 BYTE SYMBOL+DISPLAY\n"
                                        "IT0 88 SBIT SYMBOL+DISPLAY\nTR0 8C SBIT SYMBOL+DISPLAY\n");
    BuildSfrList(defs);
    m.DataImage[0x88] = 0x10;
    m.MarkAllMemoryValid();
    m.BeginMemoryRefresh();
    TRegisterForm form(TRegisterView::TKind::Sfr, model, m, host, &defs);
    form.resize(300, 300);
    form.show();
    QApplication::processEvents();
    ASSERT_EQ(form.RegGrid->rowCount(), 2);
    EXPECT_EQ(form.RegGrid->item(0, 0)->text().toStdString(), "TCON");
    EXPECT_EQ(form.RegGrid->item(0, 1)->text().toStdString(), "10");
    EXPECT_EQ(form.PswGrid->item(3, 0)->text().toStdString(), "TR0");
    // TCON is 10H, so TR0 shows 1.
    EXPECT_EQ(form.PswGrid->item(3, 1)->text().toStdString(), "1");
    // Typing over TMOD.
    form.RegGrid->setCurrentCell(1, 1);
    form.RegGrid->setFocus();
    // The first digit shows in the high nibble as 20 without writing. The second digit commits 21H
    // to TMOD at 89H.
    QTest::keyClicks(form.RegGrid, "2");
    EXPECT_EQ(form.RegGrid->item(1, 1)->text().toStdString(), "20");
    QTest::keyClicks(form.RegGrid, "1");
    EXPECT_EQ(m.DataImage[0x89], 0x21);
    form.RefreshRegisterViews();
    // After the refresh only the changed TMOD is red. The status line names the current cell and
    // its address.
    EXPECT_EQ(form.RegGrid->item(1, 1)->foreground().color(), QColor(Qt::red));
    EXPECT_NE(form.RegGrid->item(0, 1)->foreground().color(), QColor(Qt::red));
    EXPECT_EQ(form.Status0->text().toStdString(), "TMOD: 89H");
}

TEST(RegisterForms, RegWindowFollowsPsw)
{
    TMemoryImages m;
    TTargetModel model(m);
    test::FakeViewHost host;
    // PSW D0H = 08H sets RS0, so bank 1 is selected and R0 is read from 08H. Clearing PSW moves R0
    // to 00H.
    m.DataImage[0xD0] = 0x08;
    m.DataImage[0x08] = 0x77;
    TRegisterForm form(TRegisterView::TKind::Reg, model, m, host);
    form.RefreshRegisterViews();
    // The register window has 14 rows.
    ASSERT_EQ(form.RegGrid->rowCount(), 14);
    EXPECT_EQ(form.RegGrid->item(0, 1)->text().toStdString(), "77");
    m.DataImage[0xD0] = 0x00;
    m.DataImage[0x00] = 0x11;
    form.RefreshRegisterViews();
    EXPECT_EQ(form.RegGrid->item(0, 1)->text().toStdString(), "11");
}

#include "views/forms/TracerForm.h"
#include <QAction>

namespace {
struct TraceHost : ITraceHost {
    bool Chinese() const override { return false; }
    uint32_t CrystalHz() const override { return 12000000; }
    // The host disassembles every address to a NOP carrying the address. Only address 2 has a
    // source line, and the host counts TraceListAdd pushes and records the GotoPC target.
    std::string Disassemble(uint16_t a) override { return "NOP   ; " + std::to_string(a) + "  "; }
    bool FoundSourceD(uint16_t a, std::string &text, std::string &file) override
    {
        if (a != 2)
            return false;
        text = "  inc a";
        file = "MAIN.ASM";
        return true;
    }
    void TraceListAdd() override { ++pushes; }
    void GotoPC(uint16_t a) override { went = a; }
    bool TargetRunning() const override { return false; }
    void RequestSnapshot() override {}
    void StartProgress(const std::string &, int) override {}
    void StepProgress() override {}
    void ClearProgress() override {}
    int pushes = 0;
    int went = -1;
};
} // namespace

TEST(Tracer, ListAndDoubleClick)
{
    TTraceSnapshot s;
    // There are three frames at PCs 0, 2 and 5 on a 12 MHz crystal, and the third frame's time
    // reads 3.0us.
    s.TracePC = {0, 2, 5};
    s.TraceSnapshot = {1, 2, 1};
    s.TraceFrameCount = 3;
    TraceHost host;
    TTracerF tracer(s, host);
    tracer.resize(700, 200);
    tracer.show();
    QApplication::processEvents();
    ASSERT_EQ(tracer.TracerGrid->rowCount(), 3);
    EXPECT_EQ(tracer.TracerGrid->item(2, 1)->text().toStdString(), "   3.0us");
    // Row 1 holds PC 2, so it gets the source text. Row 0 has no source and shows a single space.
    EXPECT_EQ(tracer.TracerGrid->item(1, 3)->text().toStdString(), "  inc a");
    EXPECT_EQ(tracer.TracerGrid->item(0, 4)->text().toStdString(), " ");
    EXPECT_EQ(tracer.TracerGrid->horizontalHeaderItem(0)->text().toStdString(), "Frame");
    tracer.TracerGrid->setCurrentCell(1, 0);
    // Viewing source from row 1 pushes the trace list once and then goes to PC 2.
    tracer.ViewSourceClick();
    EXPECT_EQ(host.pushes, 1);
    EXPECT_EQ(host.went, 2);
    // When the host reports that the target is not running, the popup greys RefreshTracer.
    tracer.TracerPopupMenuPopup();
    EXPECT_FALSE(tracer.RefreshTracer->isEnabled());
    // No frames: the rows stay as they were.
    s.TraceFrameCount = 0;
    // FillList with no frames leaves the existing three rows in place.
    tracer.FillList();
    EXPECT_EQ(tracer.TracerGrid->rowCount(), 3);
}
