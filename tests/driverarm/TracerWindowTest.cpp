// The tracer window and its dialogs offscreen, on a store the decoder filled.
#include "TracerParts.h"

#include "driverarm/forms/TraceDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace orlo {
namespace {

// Message numbers become "m" plus digits, so captions can be matched without a language table.
std::string Msg(uint16_t n) { return "m" + std::to_string(n); }

struct TracerFixture : ::testing::Test, test::TTracerParts {
    bool running = false;
    int restarts = 0;
    std::unique_ptr<TTracerWindow> w;

    // A 100 MHz clock, so setting 31 shows 163.840us. The first event counter is 200, and 100
    // ticks have elapsed.
    TracerFixture() : TTracerParts({0x16, 0, 31, 100000000, 147}, 100, {200, 1, 2, 3, 4, 5}) {}

    void SetUp() override
    {
        TTracerLinks l = Links(Msg);
        // `running` decides whether ticks follow the capture live. TraceStart counts each restart
        // that a settings change asks for.
        l.Running = [this] { return running; };
        l.Active = [] { return true; };
        l.TraceStart = [this] { ++restarts; };
        w = std::make_unique<TTracerWindow>(l);
        // With the timer stopped, each test drives ticks itself by calling TraceUpdateTimer.
        w->TraceUpdate->stop();
        w->SetupTracerWindow();
        w->InitExceptionGrid();
        w->ClearEventTotals();
    }
    // Always fills from record 0. Record i reads comparator i % 4 with data byte i & 0xFF, decoded
    // in chunks of just over 4000 bytes.
    void Fill(uint32_t records)
    {
        std::vector<uint8_t> bytes;
        for (uint32_t i = 0; i < records; ++i) {
            bytes.push_back(uint8_t(0x85 | (i % 4) << 4)); // data read, comparator i mod 4
            bytes.push_back(uint8_t(i));
            bytes.push_back(0x10); // local time stamp
            if (bytes.size() > 4000) {
                ASSERT_TRUE(decoder.Append(bytes));
                decoder.DecodeTrace();
                bytes.clear();
            }
        }
        ASSERT_TRUE(decoder.Append(bytes));
        for (int i = 0; i < 20 && store.TraceRecordCount() < records; ++i)
            decoder.DecodeTrace();
        ASSERT_EQ(store.TraceRecordCount(), records);
    }
    // Returns an empty string where the grid has no item.
    QString Cell(int row, int column) const
    {
        auto *item = w->RecordStringGrid->item(row, column);
        return item ? item->text() : QString();
    }
    int Selected() const { return w->RecordStringGrid->currentRow(); }
};

TEST_F(TracerFixture, SetupCaptionsAndSettings)
{
    EXPECT_TRUE(w->TracerWindowAvailable);
    EXPECT_EQ(w->windowTitle(), "m500");
    EXPECT_EQ(w->ePeriod->text(), "163.840us");
    EXPECT_TRUE(w->cbTSEnable->isChecked());
    EXPECT_TRUE(w->cbTE[5]->isChecked());
    EXPECT_EQ(w->ExceptionStringGrid->rowCount(), 137);
    w->cbTE[0]->setChecked(true);
    // Checking cbTE[0] adds 0x20 to the options (0x16 becomes 0x36) and restarts the trace once.
    EXPECT_EQ(settings.TraceOptions, 0x36u);
    EXPECT_EQ(restarts, 1);
    w->cbPeriodic->setChecked(false);
    EXPECT_EQ(w->ePeriod->text(), "<Disabled>");
    // Core 144 hides the third DWT set; core 1 leaves the window unavailable.
    settings.CoreType = 144;
    w->SetupTracerWindow();
    EXPECT_TRUE(w->DWTSet[2]->isHidden());
    settings.CoreType = 1;
    w->SetupTracerWindow();
    EXPECT_FALSE(w->TracerWindowAvailable);
}

TEST_F(TracerFixture, PagesThroughLargeCapture)
{
    Fill(140000);
    running = true;
    // While running, the grid shows only the newest 100 records and Top is disabled.
    w->TraceUpdateTimer();
    EXPECT_EQ(w->RecordStringGrid->rowCount(), 100);
    EXPECT_EQ(Cell(99, 0), "139999");
    EXPECT_FALSE(w->Top->isEnabled());
    running = false;
    w->TraceUpdateTimer(); // first tick after the stop
    EXPECT_TRUE(w->View.TracePaused);
    EXPECT_TRUE(w->Top->isEnabled());
    EXPECT_EQ(w->sRecords->text(), "C:139999");

    w->Bottom->click();
    w->TraceUpdateTimer();
    EXPECT_EQ(w->RecordStringGrid->rowCount(), 1000);
    EXPECT_EQ(Cell(0, 0), "139000");
    // Unlike the bare view, the window selects the last row of the bottom page.
    EXPECT_EQ(Selected(), 999);
    w->Top->click();
    w->TraceUpdateTimer();
    EXPECT_EQ(w->RecordStringGrid->rowCount(), 1001);
    EXPECT_EQ(Cell(0, 0), "0");
    EXPECT_EQ(Cell(1, 1), "m496");
    EXPECT_EQ(Cell(1, 2), "1");
    EXPECT_EQ(Cell(1, 4), "0x01");
    // Record 1 follows two 0x10 time stamps; 2 ticks at 100 MHz are 0.020us.
    EXPECT_EQ(Cell(1, 7), "2"); // time stamps add up
    EXPECT_EQ(Cell(1, 8), "0.020us");
    EXPECT_EQ(Selected(), 0);
    w->eGo->setText("70123");
    w->Go->click();
    w->TraceUpdateTimer();
    EXPECT_EQ(Cell(0, 0), "70000");
    EXPECT_EQ(Selected(), 123);
    w->eGo->setText("abc");
    w->Go->click();
    w->TraceUpdateTimer();
    EXPECT_EQ(Selected(), 123); // nothing changed

    // Filter on: data reads of comparator 1 only, paging from the start.
    filter.Flags = FilterTypeBit | FilterNumberBit;
    filter.Type = 10;
    filter.Number = 1;
    // Clicking cMask applies the filter and pages from the start. Record 70123 stays in as the
    // selection.
    w->cMask->click();
    w->TraceUpdateTimer();
    ASSERT_EQ(w->RecordStringGrid->rowCount(), 1001);
    for (int r = 0; r < 1001; ++r)
        ASSERT_TRUE(Cell(r, 2) == "1" || Cell(r, 0) == "70123") << r;
    EXPECT_TRUE(w->Mask->isEnabled());
}

TEST_F(TracerFixture, StatisticsAndEvents)
{
    // SysTick's statistics: 2 entries, a total of 100 ticks and a maximum of 50 ticks.
    store.ExceptionStatistics[15].Count = 2;
    store.ExceptionStatistics[15].TotalTime = 100;
    store.ExceptionStatistics[15].MaxTimeIn = 50;
    w->TraceUpdateTimer();
    // SysTick is the ninth row for this core.
    EXPECT_EQ(w->ExceptionStringGrid->item(8, 1)->text(), "SysTick");
    EXPECT_EQ(w->ExceptionStringGrid->item(8, 2)->text(), "2");
    // 100 ticks at 100 MHz are 1.000us, and the minimum cell stays empty because it was never set.
    EXPECT_EQ(w->ExceptionStringGrid->item(8, 3)->text(), "1.000us");
    EXPECT_EQ(w->ExceptionStringGrid->item(8, 4)->text(), ""); // never set
    EXPECT_EQ(w->ExceptionStringGrid->item(8, 10)->text(), "50.00000%");
    // The elapsed time reads 1.000us, and the first event counter's 200 appears in the second row.
    EXPECT_EQ(w->EventStringGrid->item(0, 2)->text(), "1.000us");
    EXPECT_EQ(w->EventStringGrid->item(1, 1)->text(), "200");
}

TEST(TraceDialogs, FilterEdits)
{
    TTraceFilter f;
    f.Flags = FilterNumberBit;
    TFilterDialog d(Msg, f);
    // With only the number condition on, the type box is disabled.
    EXPECT_FALSE(d.sType->isEnabled());
    d.eNo->setText("0x1F");
    emit d.eNo->editingFinished();
    EXPECT_EQ(f.Number, 31u);
    d.eNo->setText("300");
    emit d.eNo->editingFinished();
    // The field keeps 300 while the box shows its low byte, 300 & 0xFF = 44. The bad "12 " leaves
    // 300 in place.
    EXPECT_EQ(d.eNo->text(), "44");
    d.eNo->setText("12 ");
    emit d.eNo->editingFinished();
    EXPECT_EQ(f.Number, 300u);
    d.eAddr->setText("0X8000ABCD");
    emit d.eAddr->editingFinished();
    EXPECT_EQ(f.Address, 0x8000ABCDu);
    // The whole address is stored, but only its low 16 bits are shown.
    EXPECT_EQ(d.eAddr->text(), "0xABCD");
    d.cType->setChecked(true);
    EXPECT_TRUE(d.sType->isEnabled());
    d.sType->setCurrentIndex(3);
    d.cType->setChecked(false);
    EXPECT_FALSE(d.sType->isEnabled());
    // Unchecking the type condition disables the box but keeps the chosen type 3.
    EXPECT_EQ(f.Type, 3u);
}

TEST(TraceDialogs, DwtAndEasy)
{
    TDwtComparators c;
    c.Function[0] = 0x81;
    TDwtDialog d(Msg);
    d.LoadDwtDialog(c, 0);
    EXPECT_EQ(d.eFUNCTION->currentText(), "m581");
    EXPECT_EQ(d.eCYCMATCH->currentIndex(), 1);
    // Choosing data-value match moves the function list to m584 and clears cycle match.
    d.eDATAVMATCH->setCurrentIndex(1);
    EXPECT_EQ(d.eFUNCTION->currentText(), "m584");
    EXPECT_EQ(d.eCYCMATCH->currentIndex(), 0);
    d.LoadDwtDialog(c, 1);
    // Comparator 1 has no cycle-count choice, so that box is hidden.
    EXPECT_TRUE(d.eCYCMATCH->isHidden());
    d.eMASK->setCurrentIndex(8);
    EXPECT_EQ(d.sMASKS->text(), "CCCC CCXX   ");
    d.eCOMP->setText("0x12345678");
    emit d.eCOMP->editingFinished();
    // Mask 8 clears the low byte of the typed comparator value when it is stored.
    d.StoreDwtDialog(c);
    EXPECT_EQ(c.Comp[1], 0x12345600u);

    TEasySettings s;
    TEasyDialog e(Msg, s);
    e.LoadEasyDialog();
    // Job 0 hides the data field. Job 2 hides the address and labels the data m526.
    EXPECT_TRUE(e.eData->isHidden());
    e.eSelect->setCurrentIndex(2);
    EXPECT_EQ(s.Select, 2u);
    EXPECT_TRUE(e.eAddress->isHidden());
    EXPECT_EQ(e.sData->text(), "m526");
    e.eSelect->setCurrentIndex(1);
    e.eData->setText("0x1234");
    emit e.eData->editingFinished();
    // Job 1's data keeps one byte, so 0x1234 is shown and stored as 0x34 in comparator 1.
    EXPECT_EQ(e.eData->text(), "0x34");
    e.StoreEasyDialog(c);
    EXPECT_EQ(c.Comp[1], 0x34u);
}

} // namespace
} // namespace orlo
