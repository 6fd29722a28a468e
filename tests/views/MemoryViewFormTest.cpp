// The memory window offscreen: fetches while scrolling, typing through the
// grid, the panes, the block dialogs and the generator dialog.
#include "views/forms/BlockDialogs.h"
#include "views/forms/MemoryViewForm.h"

#include "FakeViewHost.h"
#include "common/Prompt.h"
#include "mcs51/MemoryImages.h"
#include "sim51/TargetModel.h"
#include "support/EventWait.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace orlo;

namespace {

// Counts the pod transfers the target model asks for.
class CountingAccess : public ITargetAccess {
public:
    int Uploads = 0, Downloads = 0;
    uint32_t UploadedBytes = 0;
    bool TargetRunning() const override { return false; }
    void ReadSfr(uint8_t) override {}
    void WriteSfr(uint8_t, uint8_t) override {}
    void UploadXData(uint16_t, uint32_t count) override
    {
        ++Uploads;
        UploadedBytes += count;
    }
    void DownloadXData(uint16_t, uint32_t) override { ++Downloads; }
};

struct FormFixture : ::testing::Test {
    TMemoryImages images;
    CountingAccess access;
    TTargetModel model{images, &access};
    test::FakeViewHost host;
    ScriptedPrompt prompt;
    ScopedPrompt scoped{prompt};
};

void Settle(QWidget &w)
{
    w.show();
    QApplication::processEvents();
    w.repaint();
    QApplication::processEvents();
}

} // namespace

TEST_F(FormFixture, ScrollingFetchesOncePer128Bytes)
{
    TDataBase view(TDataKind::XData, model, images, host);
    view.resize(640, 400);
    Settle(view);
    const int first = access.Uploads;
    EXPECT_GT(first, 0);
    // Visible rows of 16 bytes: at most one fetch per 128 of them, rounded up.
    const int visibleRows = view.DataGrid->viewport()->height() / view.DataGrid->rowHeight(0) + 2;
    EXPECT_LE(first, (visibleRows * 16 + 127) / 128 + 1);
    auto *bar = view.DataGrid->verticalScrollBar();
    bar->setValue(bar->value() + bar->pageStep());
    view.DataGrid->viewport()->repaint();
    QApplication::processEvents();
    EXPECT_LE(access.Uploads - first, (visibleRows * 16 + 127) / 128 + 1);
    // Drawing again fetches nothing more.
    const int after = access.Uploads;
    view.DataGrid->viewport()->repaint();
    EXPECT_EQ(access.Uploads, after);
}

TEST_F(FormFixture, TypingOverTheGridWritesAndMovesOn)
{
    TDataBase view(TDataKind::XData, model, images, host);
    view.resize(640, 400);
    Settle(view);
    view.DataGrid->setFocus();
    view.DataGrid->setCurrentIndex(view.DataGrid->model()->index(2, 1));
    QTest::keyClicks(view.DataGrid, "5a");
    EXPECT_EQ(images.XDataImage[0x20], 0x5A);
    EXPECT_EQ(view.DataGrid->currentIndex().column(), 2);
    EXPECT_EQ(view.StatusBar1->text().toStdString(), "Address: 0021H");
    EXPECT_GE(access.Downloads, 1);
    QTest::keyClicks(view.DataGrid, "zz");
    ASSERT_FALSE(prompt.records.empty());
    EXPECT_EQ(prompt.records.back().text, "Invalid character \"zz\"");
}

TEST_F(FormFixture, SplitterMakesAndEndsTheSecondPane)
{
    TDataBase view(TDataKind::Code, model, images, host);
    view.resize(600, 400);
    Settle(view);
    const int w = view.HostPanel->width();
    view.ReleaseSplitter(true, w - 57);
    EXPECT_EQ(view.SplitGrid, nullptr);
    view.ReleaseSplitter(true, w / 2);
    ASSERT_NE(view.SplitGrid, nullptr);
    EXPECT_EQ(view.SplitState(), TSplitState::SideBySide);
    EXPECT_EQ(view.DataGrid->width(), w / 2);
    // Turning into one above the other keeps the one second pane.
    auto *second = view.SplitGrid;
    view.ReleaseSplitter(false, view.HostPanel->height() / 2);
    EXPECT_EQ(view.SplitGrid, second);
    EXPECT_EQ(view.SplitState(), TSplitState::TopBottom);
    // Shrinking below the main pane ends the split.
    view.resize(600, 120);
    QApplication::processEvents();
    EXPECT_EQ(view.SplitGrid, nullptr);
    EXPECT_EQ(view.SplitState(), TSplitState::Single);
}

TEST_F(FormFixture, FillDialogStaysOpenOnErrorsAndFillsOnOk)
{
    TDataBase view(TDataKind::XData, model, images, host);
    QTimer::singleShot(0, [&] {
        auto *d = view.findChild<TFillForm *>();
        ASSERT_NE(d, nullptr);
        d->StartE->setText("100h");
        d->EndE->setText("0FFh");
        d->FillE->setText("1");
        d->OkBtnClick();
        EXPECT_TRUE(d->isVisible());
        d->EndE->setText("103h");
        d->FillE->setText("0FEH");
        d->FillMode->SetItemIndex(2);
        d->OkBtnClick();
    });
    view.BlockFillClick();
    ASSERT_EQ(prompt.records.size(), 1u);
    EXPECT_EQ(prompt.records[0].text, "End address < Start address");
    EXPECT_EQ(images.XDataImage[0x100], 0xFE);
    EXPECT_EQ(images.XDataImage[0x103], 0x01);
    EXPECT_EQ(access.Downloads, 1); // one block to the pod
    EXPECT_EQ(host.Refreshes, 1);
}

// The Block items of each view as its popup menu shows them: a command the
// view cannot carry out (PDATA and BIT write nothing; only CODE and XDATA
// read or write files) is greyed, and choosing it opens no dialog.
TEST_F(FormFixture, BlockItemsAreGreyedWhereTheViewCannotCarryThemOut)
{
    struct Case {
        TDataKind kind;
        bool block, fill, move, read, write;
    } cases[] = {
        {TDataKind::Code, true, true, true, true, true},
        {TDataKind::XData, true, true, true, true, true},
        {TDataKind::Data, true, true, true, false, false},
        {TDataKind::PData, false, false, false, false, false},
        {TDataKind::Bit, false, false, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.kind));
        TDataBase view(c.kind, model, images, host);
        Settle(view);
        // The popup opened as a user opens it.
        view.DmpMenu->popup(view.mapToGlobal(QPoint(10, 10)));
        ASSERT_TRUE(test::RunEventsUntil([&] { return view.DmpMenu->isVisible(); }, 10000));
        EXPECT_EQ(view.Block1->isEnabled(), c.block);
        EXPECT_EQ(view.Fill1->isEnabled(), c.fill);
        EXPECT_EQ(view.Move1->isEnabled(), c.move);
        EXPECT_EQ(view.Read1->isEnabled(), c.read);
        EXPECT_EQ(view.Write1->isEnabled(), c.write);
        view.DmpMenu->close();
        // A greyed Fill chosen anyway (its shortcut, a script) opens nothing.
        if (!c.fill) {
            bool dialog = false;
            QTimer::singleShot(0, [&] {
                if (auto *d = view.findChild<TFillForm *>()) {
                    dialog = true;
                    d->reject();
                }
            });
            view.Fill1->trigger();
            QApplication::processEvents();
            EXPECT_FALSE(dialog);
        }
    }
    EXPECT_TRUE(prompt.records.empty());
}

TEST_F(FormFixture, GeneratorDialogPreviewsTheRange)
{
    images.CodeImage[0] = 0x12;
    images.CodeImage[1] = 0xA5;
    images.CodeImage[2] = 0x00;
    TOutputF dialog(false, images, false);
    dialog.SetUp(DataSourceCode);
    dialog.EndE->setText("2");
    dialog.RegenerateDataSource();
    EXPECT_EQ(dialog.Memo1->toPlainText().toStdString(), "DB    12H, 0A5H, 00H\n");
    dialog.StartE->setText("FFH");
    dialog.RegenerateDataSource();
    EXPECT_EQ(prompt.records.back().text, "Start address error");
    EXPECT_EQ(dialog.Memo1->toPlainText().toStdString(), "DB    12H, 0A5H, 00H\n");
}
