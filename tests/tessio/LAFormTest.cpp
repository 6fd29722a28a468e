// The analyser window: pixels of the off-screen picture and the mouse, menu
// and file commands, driven through Qt's own event path.
#include "analyser/core/LAFile.h"
#include "analyser/forms/LAForm.h"
#include "common/Prompt.h"
#include "common/forms/Scrollbar32.h"
#include "common/forms/SharedDialogs.h"
#include "tessio/FakeSession.h"
#include "support/FileFaults.h"
#include "support/WindowExposed.h"
#include "support/TestSupport.h"
#include "support/EventWait.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

namespace orlo {
namespace {

using test::FakeSession;

QRgb Rgb(int r, int g, int b) { return qRgb(r, g, b); }
const QRgb Silver = qRgb(0xC0, 0xC0, 0xC0);
const QRgb Green = qRgb(0, 0x80, 0);
const QRgb Red = qRgb(0xFF, 0, 0);
const QRgb Blue = qRgb(0, 0, 0xFF);

struct FormFixture : ::testing::Test {
    TAnalyser a{THostProfile::For(AnalyserHost::Tessio)};
    FakeSession session;
    std::unique_ptr<TAnalyserProgram> program;
    std::unique_ptr<TLAForm> form;
    ScriptedPrompt prompt;
    std::unique_ptr<ScopedPrompt> scoped;

    void Make(uint8_t kind = 2, int width = 800)
    {
        a.StartUp(LAKindOf(kind));
        session.pod.failed = true; // no pod until a test connects one
        program = std::make_unique<TAnalyserProgram>(a, session);
        form = std::make_unique<TLAForm>(*program);
        scoped = std::make_unique<ScopedPrompt>(prompt);
        // Some tests need a narrower trace area than the window's minimum
        // size allows, for round column counts.
        form->setMinimumSize(0, 0);
        form->resize(width, form->height());
        form->show();
        EXPECT_TRUE(orlo::test::WaitExposed(form.get()));
        form->FormResize();
    }
    void SetRecords(const std::vector<std::pair<uint32_t, int64_t>> &records)
    {
        for (size_t i = 0; i < records.size(); ++i)
            a.Capture.Records[i] = {records[i].first, 0, records[i].second};
        a.Capture.RecordCount = static_cast<int64_t>(records.size());
        a.Capture.TotalTime = a.SumDurations(a.Capture.RecordCount);
        form->DrawBmpPaint();
    }
    QRgb Pixel(int x, int y) const { return form->DrawBmp->TraceBitmap.pixel(x, y) | 0xFF000000u; }

    // Mouse events through the trace widget.
    void Send(QEvent::Type type, int x, int y, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent e(type, QPointF(x, y), form->DrawBmp->mapToGlobal(QPointF(x, y)), button, buttons,
                      Qt::NoModifier);
        QApplication::sendEvent(form->DrawBmp, &e);
    }
    void Move(int x, int y, Qt::MouseButtons held = Qt::NoButton)
    {
        Send(QEvent::MouseMove, x, y, Qt::NoButton, held);
    }
    void Drag(int x1, int y1, int x2, int y2)
    {
        Move(x1, y1);
        Send(QEvent::MouseButtonPress, x1, y1, Qt::LeftButton, Qt::LeftButton);
        Move(x2, y2, Qt::LeftButton);
        Send(QEvent::MouseButtonRelease, x2, y2, Qt::LeftButton, Qt::NoButton);
    }
    QAction *Find(QMenu *menu, const char *name)
    {
        return menu->findChild<QAction *>(name);
    }
};

TEST_F(FormFixture, EmptyCaptureDrawsFlatLowTracesInTheirColours)
{
    Make();
    EXPECT_EQ(a.Capture.Columns, 703);
    struct Row {
        int channel;
        QRgb colour;
    };
    // Stored colours are 0x00BBGGRR: channel 5 is blue, channel 1 olive.
    for (const Row &r : {Row{7, Green}, Row{6, Rgb(0xFF, 0xFF, 0)}, Row{5, Blue}, Row{4, Rgb(0xFF, 0xFF, 0xFF)},
                         Row{3, Rgb(0x80, 0, 0)}, Row{2, Rgb(0x80, 0, 0x80)}, Row{1, Rgb(0x80, 0x80, 0)}}) {
        const int b = 185 - 20 * r.channel;
        EXPECT_EQ(Pixel(100, b), r.colour) << "channel " << r.channel;
        EXPECT_EQ(Pixel(700, b), r.colour) << "channel " << r.channel;
        EXPECT_EQ(Pixel(100, b - 14), Silver) << "channel " << r.channel;
    }
    // On port P2 channel 0 serves the pen and is not drawn.
    EXPECT_EQ(Pixel(100, 185), Silver);
    a.LAControl |= 0x80;
    form->DrawBmpPaint();
    EXPECT_EQ(Pixel(100, 185), Red);
    // Frame: black outer edge, white inside it, the trace area's black border.
    EXPECT_EQ(Pixel(0, 100), qRgb(0, 0, 0));
    EXPECT_EQ(Pixel(1, 100), qRgb(0xFF, 0xFF, 0xFF));
    EXPECT_EQ(Pixel(87, 100), qRgb(0, 0, 0));
    EXPECT_EQ(Pixel(300, 19), qRgb(0, 0, 0));
}

TEST_F(FormFixture, AnEdgeIsDrawnAtItsColumn)
{
    Make();
    // Tick 1000 of 2000 falls into column 352 (703 columns): the edge is at
    // x = 88 + 352.
    SetRecords({{0x80, 1000}, {0x00, 1000}});
    EXPECT_EQ(Pixel(439, 31), Green);
    EXPECT_EQ(Pixel(439, 45), Silver);
    for (int y = 31; y <= 45; ++y)
        EXPECT_EQ(Pixel(440, y), Green) << y;
    EXPECT_EQ(Pixel(441, 45), Green);
    EXPECT_EQ(Pixel(441, 31), Silver);
}

TEST_F(FormFixture, ManyEdgesInOneColumnDrawOneEdgeAndTheLastLevel)
{
    Make();
    std::vector<std::pair<uint32_t, int64_t>> records = {{0, 1000000}};
    for (int i = 0; i < 999; ++i)
        records.push_back({(i % 2) ? 0u : 0x80u, 1});
    records.push_back({0x80, 1000000});
    SetRecords(records);
    EXPECT_EQ(Pixel(400, 45), Green);
    EXPECT_EQ(Pixel(400, 31), Silver);
    EXPECT_EQ(Pixel(440, 38), Green);
    EXPECT_EQ(Pixel(500, 31), Green);
    EXPECT_EQ(Pixel(500, 45), Silver);
}

TEST_F(FormFixture, BusRowRailsAndCrossing)
{
    Make();
    a.Channels[0].Collapsed = 1;
    a.Channels[0].UpdateHeight();
    SetRecords({{0x3A, 1000}, {0xC5, 1000}});
    EXPECT_EQ(Pixel(200, 45), Red);
    EXPECT_EQ(Pixel(200, 31), Red);
    // The change falls into the cell of columns 352..359, drawn from x 436.
    EXPECT_EQ(Pixel(440, 38), Red);
    EXPECT_EQ(Pixel(430, 38), Silver);
    // The other channels' rows are gone.
    EXPECT_EQ(Pixel(200, 65), Silver);
}

TEST_F(FormFixture, MarksInTheirColours)
{
    Make();
    SetRecords({{0, 7030}}); // 10 ticks per column
    a.Capture.M0 = 2000;
    a.Capture.TriggerTime = 5000;
    form->DrawBmpPaint();
    EXPECT_EQ(Pixel(285, 5), Red);   // M0's box at column 200
    EXPECT_EQ(Pixel(288, 48), Red);  // and its line
    EXPECT_EQ(Pixel(88, 48), Green); // M1 at column 0
    EXPECT_EQ(Pixel(588, 48), Blue); // the trigger mark
    a.Capture.M0 = 9000;             // beyond the window: not drawn
    form->DrawBmpPaint();
    EXPECT_EQ(Pixel(288, 48), Silver);
}

// The trigger mark where M0 is, or a few columns beside it: M0's label box
// shows "M0" alone, with nothing of the trigger mark's blue written over it,
// and the trigger mark's own line is still drawn when it is not M0's.
TEST_F(FormFixture, TheTriggerMarkIsNotWrittenOverM0)
{
    Make();
    SetRecords({{0, 7030}}); // 10 ticks per column
    for (const int apart : {0, 30, -30, 80}) {
        SCOPED_TRACE(apart);
        a.Capture.M0 = 5000; // column 500: label box 578..598, 5..20
        a.Capture.TriggerTime = 5000 + apart;
        form->DrawBmpPaint();
        int blue = 0, red = 0;
        for (int x = 579; x <= 596; ++x)
            for (int y = 6; y <= 18; ++y) {
                blue += Pixel(x, y) == Blue;
                red += Pixel(x, y) == Red;
            }
        EXPECT_EQ(blue, 0);
        EXPECT_GT(red, 0); // the text "M0"
        EXPECT_EQ(Pixel(588, 48), Red);
        if (apart) {
            EXPECT_EQ(Pixel(588 + apart / 10, 48), Blue);
        }
    }
}

TEST_F(FormFixture, BoxZoomStartsTheViewAtTheBoxAndKeepsItThere)
{
    Make(2, 401 + 88 + 8 + 1);
    ASSERT_EQ(a.Capture.Columns, 401);
    SetRecords({{0, 4010}});
    Drag(150, 100, 250, 100);
    EXPECT_EQ(a.Capture.Zoom, 4);
    // Exactly the box's left edge: setting the scroll bar from code did not
    // round the start through the bar's position.
    EXPECT_EQ(a.Capture.WinStart, 620);
    EXPECT_FALSE(form->DragBusy());
    Drag(150, 100, 251, 100);
    EXPECT_EQ(a.Capture.Zoom, 8);
    Drag(150, 100, 153, 100); // too narrow
    EXPECT_EQ(a.Capture.Zoom, 8);
}

TEST_F(FormFixture, ScrollBarFromCodeDoesNotMoveTheWindowButTheUserDoes)
{
    Make();
    SetRecords({{0, 0x7FFFF}, {0, 0x7FFFF}});
    a.Capture.Zoom = int64_t(1) << 20;
    a.Capture.WinStart = 123457;
    form->FormResize();
    EXPECT_EQ(a.Capture.WinStart, 123457);
    form->HBar->Scroll(TScrollbar32::ThumbTrack, 15000);
    EXPECT_EQ(a.Capture.WinStart, int64_t(15000) * a.Capture.TotalTime / 30001);
}

TEST_F(FormFixture, MarkDragAndMarginDrag)
{
    Make();
    SetRecords({{0, 7030}});
    a.Capture.M0 = 2000; // column 200: label box 278..298, 5..20
    form->DrawBmpPaint();
    Move(288, 12);
    Send(QEvent::MouseButtonPress, 288, 12, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(form->DrawBmp->MarkDrag);
    Move(298, 12, Qt::LeftButton); // column (298 - 88) + (298 - 288)
    Send(QEvent::MouseButtonRelease, 298, 12, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(a.Capture.M0, 2200);
    EXPECT_FALSE(form->DrawBmp->MarkDrag);
    // The mark panels follow the picture (2200 ticks of 5 ns, M1 at 0).
    EXPECT_EQ(form->ToolBar2->M0Bar->text().toStdString(), "M0: 11,000ns");
    EXPECT_EQ(form->ToolBar2->M0M1Bar->text().toStdString(), "dM: -11,000ns");

    Drag(88, 100, 10, 100);
    EXPECT_EQ(form->View.LabelWidth, 20);
    Drag(20, 100, 400, 100);
    EXPECT_EQ(form->View.LabelWidth, 100);
    EXPECT_EQ(a.Capture.Columns, 799 - 100 - 8);
}

TEST_F(FormFixture, HoverShowsTheMeasurementsOfTheRowUnderTheMouse)
{
    Make();
    std::vector<std::pair<uint32_t, int64_t>> square;
    for (int i = 0; i < 20; ++i)
        square.push_back({(i % 2) ? 0u : 0x80u, 100});
    SetRecords(square);
    a.Capture.M0 = 1000;
    Move(300, 35);
    Move(301, 35); // measures where the mouse was before
    EXPECT_EQ(form->ToolBar2->WidthBar->text().toStdString(), "W: 500ns");
    EXPECT_EQ(form->ToolBar2->PeriodBar->text().toStdString(), "P: 1,000ns");
    EXPECT_EQ(form->ToolBar2->FreqBar->text().toStdString(), "F:1,000,000 Hz");
    EXPECT_EQ(form->ToolBar2->UpBar->text().toStdString(), "C:10");
    Move(50, 35);
    Move(51, 35);
    EXPECT_EQ(form->ToolBar2->WidthBar->text().toStdString(), "W:----");
    EXPECT_EQ(form->ToolBar2->UpBar->text().toStdString(), "C:----");
}

TEST_F(FormFixture, PopupMenuCaptionsByKind)
{
    Make();
    std::unique_ptr<QMenu> menu(form->PopupMenu(300, 115));
    EXPECT_EQ(Find(menu.get(), "E_C_Bus")->text().toStdString(), "Collapse: LAPOD");
    EXPECT_EQ(Find(menu.get(), "Modify1")->text().toStdString(), "Modify Name: LAPOD.3");
    EXPECT_EQ(Find(menu.get(), "SetM01")->text().toStdString(), "Set M0 here");
    EXPECT_EQ(Find(menu.get(), "trig1")->text().toStdString(), "Trig position");
    EXPECT_EQ(Find(menu.get(), "m01")->text().toStdString(), "M0 position");
    EXPECT_EQ(Find(menu.get(), "TimeBase1")->text().toStdString(), "Trigger Setting...");
    EXPECT_EQ(Find(menu.get(), "LoadFile1")->text().toStdString(), "Load ORLO file");
    EXPECT_EQ(Find(menu.get(), "SaveFile1")->text().toStdString(), "Save ORLO file");
    EXPECT_EQ(Find(menu.get(), "a1")->text().toStdString(), "Group: LAPOD");
    EXPECT_EQ(Find(menu.get(), "StayOnTop")->text().toStdString(), "Stay on top");
    // The bus row offers Expand.
    Find(menu.get(), "E_C_Bus")->trigger();
    EXPECT_EQ(a.Channels[0].Height, 25);
    std::unique_ptr<QMenu> bus(form->PopupMenu(300, 40));
    EXPECT_EQ(Find(bus.get(), "E_C_Bus")->text().toStdString(), "Expand: LAPOD");
    EXPECT_EQ(Find(bus.get(), "Modify1"), nullptr);
    // Outside the rows: no group items.
    std::unique_ptr<QMenu> outside(form->PopupMenu(300, 230));
    EXPECT_EQ(Find(outside.get(), "E_C_Bus"), nullptr);
}

TEST(GeneratorForm, PopupMenuOfTheGenerator)
{
    TAnalyser a{THostProfile::For(AnalyserHost::Tessio)};
    a.StartUp(TLAKind::Generator);
    FakeSession session;
    session.pod.failed = true;
    TAnalyserProgram program(a, session);
    TLAForm form(program);
    form.FormResize();
    std::unique_ptr<QMenu> menu(form.PopupMenu(300, 115));
    EXPECT_EQ(menu->findChild<QAction *>("trig1")->text().toStdString(), "Cur Position");
    EXPECT_EQ(menu->findChild<QAction *>("TimeBase1")->text().toStdString(), "ORLO setting...");
    EXPECT_EQ(menu->findChild<QAction *>("Modify1")->text().toStdString(), "Modify Name: WGPOD.3");
    EXPECT_EQ(menu->findChild<QAction *>("a1"), nullptr);
    EXPECT_EQ(form.windowTitle().toStdString(), "Orlo generator   No Pyxis connected");
}

TEST_F(FormFixture, RenameFromThePopupRenamesChannelAndPin)
{
    Make();
    std::string caption;
    form->Runner = [&](QDialog &d) {
        auto &rename = dynamic_cast<TChgNForm &>(d);
        caption = rename.windowTitle().toStdString();
        EXPECT_TRUE(rename.Edit1->text().isEmpty());
        rename.Edit1->setText("CLK");
        return int(QDialog::Accepted);
    };
    std::unique_ptr<QMenu> menu(form->PopupMenu(300, 115));
    Find(menu.get(), "Modify1")->trigger();
    EXPECT_EQ(caption, "Modify Name: LAPOD.3");
    EXPECT_EQ(a.Channels[0].Channels[3].Name, "CLK");
    EXPECT_EQ(a.WGPins[3].Name, "CLK");
    // Cancel changes nothing.
    form->Runner = [](QDialog &d) {
        dynamic_cast<TChgNForm &>(d).Edit1->setText("X");
        return int(QDialog::Rejected);
    };
    std::unique_ptr<QMenu> again(form->PopupMenu(300, 115));
    Find(again.get(), "Modify1")->trigger();
    EXPECT_EQ(a.Channels[0].Channels[3].Name, "CLK");
}

TEST_F(FormFixture, DoubleClickOnTheLabelsTogglesTheBus)
{
    Make();
    QTest::mouseDClick(form->DrawBmp, Qt::LeftButton, Qt::NoModifier, QPoint(40, 100));
    EXPECT_EQ(a.Channels[0].Collapsed, 1);
    EXPECT_EQ(a.Channels[0].Height, 25);
    QTest::mouseDClick(form->DrawBmp, Qt::LeftButton, Qt::NoModifier, QPoint(40, 40));
    EXPECT_EQ(a.Channels[0].Height, 166);
}

// A save that fails says the file once and why: a folder that is not
// there, a read-only file, a full disk.
TEST_F(FormFixture, SaveErrorsAreShownWithTheirReasonAndOverwriteIsAsked)
{
    Make();
    test::TempDir dir;
    struct Case {
        const char *name;
        std::string file;
        int error;
    };
    const std::string readOnly = (dir.path() / "locked.LA").string();
    test::WriteFileText(readOnly, "keep");
    std::filesystem::permissions(readOnly, std::filesystem::perms::owner_read);
    const Case cases[] = {{"missing folder", (dir.path() / "missing" / "x.LA").string(), ENOENT},
                          {"read-only file", readOnly, EACCES},
                          {"full disk", (dir.path() / "full.LA").string(), ENOSPC}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        prompt.records.clear();
        prompt.textAnswers = {c.file};
        prompt.buttonAnswers = {BtnYes};
        {
            test::ScopedFileFaults full(c.error == ENOSPC ? 1 : 0, ENOSPC, true);
            form->SaveFile1Click();
        }
        ASSERT_FALSE(prompt.records.empty());
        const std::string text = prompt.records.back().text;
        EXPECT_TRUE(text.starts_with("File writting error: ")) << text;
        EXPECT_NE(text.find(std::strerror(c.error)), std::string::npos) << text;
        const size_t at = text.find(c.file);
        EXPECT_TRUE(at != std::string::npos && text.find(c.file, at + 1) == std::string::npos) << text;
    }
    EXPECT_EQ(test::ReadFileText(readOnly), "keep");
    prompt.buttonAnswers.clear();

    const std::string existing = (dir.path() / "old.LA").string();
    test::WriteFileText(existing, "keep");
    prompt.records.clear();
    prompt.textAnswers = {existing};
    prompt.buttonAnswers = {BtnNo};
    form->SaveFile1Click();
    ASSERT_EQ(prompt.records.size(), 2u);
    EXPECT_EQ(prompt.records[1].text, "File exist, overwrite ? " + existing);
    EXPECT_EQ(test::ReadFileText(existing), "keep");
    prompt.textAnswers = {existing};
    prompt.buttonAnswers = {BtnYes};
    form->SaveFile1Click();
    EXPECT_EQ(std::filesystem::file_size(existing), LAFileSize);
}

TEST_F(FormFixture, LoadShowsTheFileAndRefusesABadOne)
{
    Make();
    test::TempDir dir;
    TAnalyser other{THostProfile::For(AnalyserHost::Tessio)};
    other.StartUp(TLAKind::Analyser);
    other.Capture.Records[0] = {0x80, 0, 1000};
    other.Capture.Records[1] = {0x00, 0, 1000};
    other.Capture.RecordCount = 2;
    other.Capture.TotalTime = 2000;
    other.Channels[0].Channels[7].Name = "DATA";
    const std::string good = (dir.path() / "good.LA").string();
    ASSERT_TRUE(WriteLAFile(other, good));
    prompt.textAnswers = {good};
    form->LoadFile1Click();
    EXPECT_TRUE(prompt.records.size() == 1u);
    EXPECT_EQ(a.Capture.RecordCount, 2);
    EXPECT_EQ(Pixel(439, 31), Green);
    EXPECT_EQ(Pixel(441, 45), Green);

    const std::string bad = (dir.path() / "bad.LA").string();
    test::WriteFileText(bad, "not a file of ours");
    prompt.records.clear();
    prompt.textAnswers = {bad};
    form->LoadFile1Click();
    ASSERT_EQ(prompt.records.size(), 2u);
    EXPECT_EQ(prompt.records[1].text, "File reading error:  " + bad + ": not a .LA file");
    EXPECT_EQ(a.Channels[0].Channels[7].Name, "DATA");
}

TEST_F(FormFixture, AFileWithAutomaticCaptureDisablesRunAndStopUntilItIsLoadedAway)
{
    // Files saved by the IDE carry automatic capture (LAControl bit 3): run
    // and stop are disabled while it lasts.
    Make();
    ASSERT_TRUE(form->ToolBar1->bRunLA->isEnabled());
    test::TempDir dir;
    struct Case {
        const char *what;
        uint8_t laControl;
        bool runEnabled;
    } cases[] = {
        {"automatic capture", 0x08, false},
        {"user trigger", 0x00, true},
    };
    for (const auto &c : cases) {
        TAnalyser other{THostProfile::For(AnalyserHost::Tessio)};
        other.StartUp(TLAKind::Analyser);
        other.LAControl = c.laControl;
        const std::string name = (dir.path() / "f.LA").string();
        ASSERT_TRUE(WriteLAFile(other, name));
        prompt.textAnswers = {name};
        form->LoadFile1Click();
        EXPECT_EQ(a.LAControl, c.laControl) << c.what;
        EXPECT_EQ(form->ToolBar1->bRunLA->isEnabled(), c.runEnabled) << c.what;
        EXPECT_FALSE(form->ToolBar1->bStopLA->isEnabled()) << c.what;
    }
}

TEST_F(FormFixture, RunAndStopButtons)
{
    Make();
    session.pod.failed = false;
    EXPECT_TRUE(form->ToolBar1->bRunLA->isEnabled());
    EXPECT_FALSE(form->ToolBar1->bStopLA->isEnabled());
    QTest::mouseClick(form->ToolBar1->bRunLA, Qt::LeftButton);
    EXPECT_TRUE(a.LARunning);
    EXPECT_FALSE(form->ToolBar1->bRunLA->isEnabled());
    EXPECT_TRUE(form->ToolBar1->bStopLA->isEnabled());
    EXPECT_EQ(session.pod.slept, 200);
    session.pod.regReplies = {0x02};
    session.pod.status.CaptureWritePos = 3;
    session.pod.SetSamples({{0x80, 0}, {0x00, 100}, {0x80, 300}}, 4096);
    QTest::mouseClick(form->ToolBar1->bStopLA, Qt::LeftButton);
    EXPECT_FALSE(a.LARunning);
    EXPECT_EQ(a.Capture.RecordCount, 3);
    EXPECT_TRUE(form->ToolBar1->bRunLA->isEnabled());
    // Automatic capture disables both.
    a.LAControl |= 0x08;
    form->UpdateRunStopButtons();
    EXPECT_FALSE(form->ToolBar1->bRunLA->isEnabled());
    EXPECT_FALSE(form->ToolBar1->bStopLA->isEnabled());
}

// Tessio's window closed after a capture not saved since it was taken: the
// question offers Save, Discard and Cancel, as an editor asks about its
// text. Cancel keeps the window, Discard closes it, Save writes the file
// first (a save cancelled in its dialog keeps the window); a capture saved
// or replaced by a file is not asked about.
TEST_F(FormFixture, ClosingAfterACaptureAsksSaveDiscardOrCancel)
{
    test::TempDir dir;
    struct Case {
        const char *name;
        bool capture;
        int answer;               // to the question: 0 save, 1 discard, 2 cancel
        bool saveCancelled;       // Save's file dialog cancelled
        bool savedBefore;         // the capture was saved with the popup's Save first
        bool asked, closed;
    };
    const Case cases[] = {
        {"no capture", false, 0, false, false, false, true},
        {"cancel", true, 2, false, false, true, false},
        {"discard", true, 1, false, false, true, true},
        {"save", true, 0, false, false, true, true},
        {"save, its dialog cancelled", true, 0, true, false, true, false},
        {"saved before", true, 0, false, true, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Make();
        form->ClosingEndsProgram = true;
        const std::string file = (dir.path() / (std::string(c.name) + ".LA")).string();
        if (c.capture) {
            session.pod.failed = false;
            QTest::mouseClick(form->ToolBar1->bRunLA, Qt::LeftButton);
            session.pod.regReplies = {0x02};
            session.pod.status.CaptureWritePos = 3;
            session.pod.SetSamples({{0x80, 0}, {0x00, 100}, {0x80, 300}}, 4096);
            QTest::mouseClick(form->ToolBar1->bStopLA, Qt::LeftButton);
            ASSERT_EQ(a.Capture.RecordCount, 3);
        }
        if (c.savedBefore) {
            prompt.textAnswers = {file + ".before"};
            form->SaveFile1Click();
        }
        prompt.records.clear();
        prompt.choiceAnswers = {c.answer};
        prompt.textAnswers = {c.saveCancelled ? std::optional<std::string>() : std::optional<std::string>(file)};
        const bool closed = form->close();
        EXPECT_EQ(closed, c.closed);
        EXPECT_EQ(form->isVisible(), !c.closed);
        const auto asked = std::count_if(prompt.records.begin(), prompt.records.end(), [](const auto &r) {
            return r.what == "ask" && r.text == "The capture has not been saved since it was taken. Save it?";
        });
        EXPECT_EQ(asked, c.asked ? 1 : 0);
        for (const auto &r : prompt.records)
            if (r.what == "ask") {
                EXPECT_EQ(r.captions, (std::vector<std::string>{"Save", "Discard", "Cancel"}));
            }
        EXPECT_EQ(std::filesystem::exists(file), c.asked && c.answer == 0 && !c.saveCancelled);
        form.reset();
        scoped.reset(); // (Make's next one would be undone by this one's end)
        prompt.textAnswers.clear();
        prompt.choiceAnswers.clear();
    }
}

TEST_F(FormFixture, ACaptureReadOutByTheTimerBringsTheScrollBarBackToTheWholeView)
{
    Make();
    session.connectSucceeds = true;
    program->Tick(); // connects
    ASSERT_TRUE(program->PodConnected);
    form->bZoomInClick();
    form->bZoomInClick();
    form->HBar->Scroll(TScrollbar32::PageDown);
    ASSERT_EQ(form->HBar->PageSize(), 30001 / 4);
    ASSERT_GT(a.Capture.WinStart, 0);
    // The capture ends; the next tick reads it out and shows it whole.
    a.LARunning = true;
    session.pod.regReplies = {0x02};
    session.pod.status.CaptureWritePos = 3;
    session.pod.SetSamples({{0x80, 0}, {0x00, 100}, {0x80, 300}}, 4096);
    program->Tick();
    ASSERT_FALSE(a.LARunning);
    EXPECT_EQ(a.Capture.Zoom, 1);
    EXPECT_EQ(a.Capture.WinStart, 0);
    EXPECT_EQ(form->HBar->PageSize(), 30001);
    EXPECT_EQ(form->HBar->Position(), 0);
    // So a touch of the bar keeps the start of the capture in view.
    form->HBar->Scroll(TScrollbar32::PageDown);
    EXPECT_EQ(a.Capture.WinStart, 0);
}

TEST_F(FormFixture, TheTimerDoesNotComeBackWhileATickRuns)
{
    Make();
    // The connect shows a dialog whose event loop runs for a while: the
    // timer's tick must not start a second connect from there.
    int nested = 0;
    bool firstDone = false;
    session.duringConnect = [&] {
        if (session.connects == 1) {
            QTest::qWait(700); // longer than the 600 ms interval
            firstDone = true;
        }
        nested = std::max(nested, session.connects);
    };
    form->StartPolling();
    // Until the first tick, with its connect, is over (the tick returns to
    // this loop only when its slot has ended).
    ASSERT_TRUE(test::RunEventsUntil([&] { return bool(firstDone); })) << "the timer never ticked";
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(session.connects, 1);
    EXPECT_EQ(form->TimerLP->interval(), 600);
    EXPECT_TRUE(form->TimerLP->isActive());
    form->TimerLP->stop();
}

TEST_F(FormFixture, CaptionsAndHintsComeFromTheMessageTable)
{
    Make();
    EXPECT_EQ(form->windowTitle().toStdString(), "Logic Analyzer   No Pyxis connected");
    EXPECT_EQ(form->ToolBar1->bRunLA->toolTip().toStdString(), "Run LA");
    EXPECT_EQ(form->ToolBar1->bZoomAll->toolTip().toStdString(), "Zoom all");
    EXPECT_EQ(form->ToolBar2->sCOND->toolTip().toStdString(), "Condition Counter");
    EXPECT_EQ(form->ToolBar3->ResetBtn->text().toStdString(), "Reset");
    EXPECT_TRUE(form->ToolBar3->Counter->text().startsWith("Counter: "));
    // Tessio fixes its language after the window exists, with no pod to
    // poll: the pen row's measured texts follow the captions at once.
    a.UseChinese = true;
    form->SetLACaptions(false);
    EXPECT_EQ(form->windowTitle().toStdString(), "逻辑分析窗口   未连接 Pyxis");
    EXPECT_NE(form->ToolBar1->bRunLA->toolTip().toStdString(), "Run LA");
    EXPECT_TRUE(form->ToolBar3->Counter->text().startsWith("计数器: ")) << form->ToolBar3->Counter->text().toStdString();
    EXPECT_TRUE(form->ToolBar3->Frequence->text().startsWith("频率")) << form->ToolBar3->Frequence->text().toStdString();
    EXPECT_TRUE(form->ToolBar3->Volt->text().startsWith("电压: ")) << form->ToolBar3->Volt->text().toStdString();
}

} // namespace
} // namespace orlo

namespace orlo {
namespace {

// Runs body on a new window, shown with its captions, for each kind
// (analyser, generator) and language.
void ForEachKindAndLanguage(
    const std::function<void(uint8_t kind, TAnalyser &, FakeSession &, TAnalyserProgram &, TLAForm &)> &body)
{
    for (uint8_t kind : {2, 3})
        for (bool chinese : {false, true}) {
            SCOPED_TRACE(std::to_string(kind) + (chinese ? " zh" : " en"));
            TAnalyser a{THostProfile::For(AnalyserHost::Tessio)};
            a.StartUp(LAKindOf(kind));
            a.UseChinese = chinese;
            FakeSession session;
            TAnalyserProgram program(a, session);
            TLAForm form(program);
            form.SetLACaptions(false);
            form.show();
            body(kind, a, session, program, form);
        }
}

// At the default size and at the minimum size, in both kinds and both
// languages, every status panel and pen text shows its longest text whole,
// and no two panels overlap; a trace label keeps its level digit.
TEST(LAFormLayout, TextsFitAtTheDefaultAndTheMinimumSize)
{
    ForEachKindAndLanguage([](uint8_t kind, TAnalyser &a, FakeSession &, TAnalyserProgram &program, TLAForm &form) {
        const std::string t = "10,737,418,240ns";
        for (QSize size : {form.size(), form.minimumSize()}) {
            SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
            form.resize(size);
            form.FormResize();
            EXPECT_EQ(form.size(), size);
            const auto panels = form.ToolBar2->StatusPanels();
            const std::string texts[9] = {kind == 3 ? "C:" + t : "C:65536", kind == 3 ? "D:" + t : "D:65536",
                                          "M0: " + t, "M1: " + t, "dM: -" + t, "C:4096", "W: " + t, "P: " + t,
                                          "F:200,000,000 Hz"};
            for (size_t i = 0; i < panels.size(); ++i) {
                panels[i]->setText(QString::fromStdString(texts[i]));
                const QRect r = panels[i]->geometry();
                EXPECT_GE(r.width(), panels[i]->sizeHint().width()) << texts[i];
                EXPECT_LE(r.right(), form.ToolBar2->width()) << texts[i];
                EXPECT_GE(r.top(), 0);
                EXPECT_LE(r.bottom(), form.ToolBar2->height());
                for (size_t j = 0; j < i; ++j)
                    EXPECT_FALSE(r.intersects(panels[j]->geometry())) << texts[i] << " / " << texts[j];
            }
            a.Status.PenCounterLow = 3999999999u;
            a.Status.PenFrequency = 200000000;
            program.PenValues[2] = 1383;
            form.ShowLogicPen();
            QApplication::processEvents();
            for (QLabel *l : {form.ToolBar3->Counter, form.ToolBar3->Frequence, form.ToolBar3->Volt}) {
                EXPECT_GE(l->width(), l->sizeHint().width()) << l->text().toStdString();
                EXPECT_LE(l->geometry().right(), form.ToolBar3->width()) << l->text().toStdString();
            }
            // Whole, not elided.
            EXPECT_EQ(form.ToolBar3->Counter->text().toStdString(), program.CounterCaption());
            EXPECT_EQ(form.ToolBar3->Frequence->text().toStdString(), program.FrequencyCaption());
            EXPECT_EQ(form.ToolBar3->Volt->text().toStdString(), program.VoltCaption());
            EXPECT_GE(form.DrawBmp->BitmapHeight(), 8 * 20 + 25);
        }
        QFont small = form.font();
        small.setPointSizeF(std::max(small.pointSizeF() - 1, 6.0));
        const QString label = "WGPOD.6: 1";
        const int room = form.View.LabelWidth - 2 - 20 + 1;
        EXPECT_LE(QFontMetrics(TTraceView::LabelFont(small, label, room)).horizontalAdvance(label), room);
    });
}

// Narrowed by the user to its minimum, the window keeps that size while no
// pod answers (each poll re-captions it), when one comes, and when it goes
// again; a pen value too long for its room ends in an ellipsis instead of
// widening the window.
TEST(LAFormLayout, TheWindowKeepsItsSizeWhileThePodComesAndGoes)
{
    ForEachKindAndLanguage([](uint8_t, TAnalyser &a, FakeSession &session, TAnalyserProgram &program, TLAForm &form) {
        session.pod.failed = true;
        ASSERT_TRUE(orlo::test::WaitExposed(&form));
        const QSize minimum = form.minimumSize();
        form.resize(minimum);
        QApplication::processEvents();
        ASSERT_EQ(form.size(), minimum);
        auto expectSize = [&](const char *when) {
            QApplication::processEvents();
            EXPECT_EQ(form.minimumSize(), minimum) << when;
            EXPECT_EQ(form.size(), minimum) << when << ": " << form.width();
        };
        for (int i = 0; i < 20; ++i)
            program.Tick(); // no pod: a connect each time, and the captions
        expectSize("no pod");
        session.connectSucceeds = true;
        program.Tick();
        ASSERT_TRUE(program.PodConnected);
        expectSize("connected");
        // It goes: the poll finds the link down.
        session.connectSucceeds = false;
        session.pod.failed = true;
        for (int i = 0; i < 20; ++i)
            program.Tick();
        ASSERT_FALSE(program.PodConnected);
        expectSize("gone again");

        // Values past anything the pod measures.
        a.Status.PenCounterHigh = 0xFFFF;
        a.Status.PenCounterLow = 0xFFFFFFFFu;
        a.Status.PenFrequency = 0xFFFFFFFFu;
        program.PenValues[2] = 0xFFFF;
        form.ShowLogicPen();
        form.SetLACaptions(false);
        expectSize("long values");
        for (QLabel *l : {form.ToolBar3->Counter, form.ToolBar3->Frequence, form.ToolBar3->Volt}) {
            EXPECT_TRUE(l->text().endsWith(QChar(0x2026))) << l->text().toStdString();
            EXPECT_LE(l->fontMetrics().horizontalAdvance(l->text()), l->contentsRect().width())
                << l->text().toStdString();
            EXPECT_LE(l->geometry().right(), form.ToolBar3->width()) << l->text().toStdString();
        }
    });
}

// Measuring a label for a text gives the same width however often it is
// measured and whatever minimum width and text the label has, and the text
// fits.
TEST(LAFormLayout, ATextWidthDoesNotDependOnTheLabelsWidth)
{
    QLabel framed, plain;
    framed.setFrameStyle(QFrame::Panel | QFrame::Sunken);
    for (QLabel *l : {&framed, &plain})
        for (const QString &text : {QString("M0: 10,737,418,240ns"), QString::fromUtf8("计数器: 9,999,999,999")}) {
            SCOPED_TRACE(text.toStdString());
            const int width = TextWidth(l, text);
            l->setText(text);
            EXPECT_GE(width, l->sizeHint().width());
            // Sized by the measure, showing a shorter value meanwhile.
            for (int minimum : {width, 3 * width}) {
                l->setMinimumWidth(minimum);
                l->setText("0");
                EXPECT_EQ(TextWidth(l, text), width) << minimum;
            }
            l->setMinimumWidth(0);
        }
}

} // namespace
} // namespace orlo
