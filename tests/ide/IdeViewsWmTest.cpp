// The debugging views as a user meets them in the real main window, under a
// window manager on a 1600x1000 screen: a docked memory view opens with all
// its columns, Goto keeps the address column and marks its cell, the CODE
// view shows the code image of the program built last; the Change and Goto
// boxes show their captions whole; REG > Add to watch for R0-R7; the SFR
// view's refused edit; the watch window's top level, long values and the
// project's watches across a reopen; the peripheral windows on the screen;
// the object-file dialog's address error; generated source with quotes.
// ORLO_SCREENSHOT_DIR: the screen's pictures are saved there as well.
#include "CProject.h"
#include "support/EventWait.h"
#include "IdeBench.h"
#include "support/IdeDebugAccess.h"
#include "support/TitleBar.h"
#include "support/WindowInFront.h"
#include "support/XDoTool.h"
#include "tests/run/Programs.h"
#include "tests/run/RunPrograms.h"

#include "common/Helpers.h"
#include "common/forms/ModalRunner.h"
#include "common/forms/QtPrompt.h"
#include "common/forms/SharedDialogs.h"
#include "debuginfo/expr/WatchTree.h"
#include "debuginfo/forms/WatchWindow.h"
#include "ide/forms/IdeViews.h"
#include "ide/forms/MainSource.h"
#include "link/session/DebugSession.h"
#include "mcs51/MemoryImages.h"
#include "sim51/TargetModel.h"
#include "views/forms/BlockDialogs.h"
#include "views/forms/MemoryViewForm.h"
#include "views/forms/PeripheralForms.h"
#include "views/forms/RegisterForms.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QDockWidget>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWindow>

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace orlo {
namespace {

using test::TIdeBench;
namespace fs = std::filesystem;

const char *const LongProgram = R"(; A table of squares and a loop over it.
        ORG     0
        LJMP    START
        ORG     100H
START:  MOV     SP,#60H
        MOV     R7,#0
LOOP:   MOV     A,R7
        MOV     DPTR,#TABLE
        MOVC    A,@A+DPTR
        MOV     R6,A
        INC     R7
        SJMP    LOOP
TABLE:  DB      3,1,4,1,5,9,2,6,5,3,5,8,9,7,9,3,2,3,8,4,6,2,6,4,3,3,8,3,2,7,9,5
        DB      0,1,4,9,16,25,36,49,64,81,100,121,144,169,196,225,0AAH,55H
        END
)";

const char *const ShortProgram = R"(; Another, shorter program.
        ORG     0
        SJMP    $
        END
)";

// Runs the event loop until cond holds (a generous deadline).
bool Until(const std::function<bool()> &cond, int ms = 60000) { return test::RunEventsUntil(cond, ms); }

// A window's frame as the window system has it now. (A widget keeps the
// frame's margins it read at its last move or resize, which may be from
// before the window manager framed it, or from the moment between the
// window going into its frame and the frame being sized.)
QRect Frame(const QWidget &w) { return w.windowHandle() ? w.windowHandle()->frameGeometry() : w.frameGeometry(); }

// Shown in its frame from the window manager: mapped, and the frame holds
// the window with its title bar.
bool Framed(const QWidget &w)
{
    const QRect frame = Frame(w), inner = w.geometry();
    return w.isVisible() && w.windowHandle() && w.windowHandle()->isExposed() && frame.contains(inner) &&
           frame.top() < inner.top();
}

// The main window filling the screen, with its frame from the window manager.
void Maximise(TMANForm &f)
{
    f.showMaximized();
    const QRect area = f.screen()->availableGeometry();
    ASSERT_TRUE(Until([&] {
        return Framed(f) && Frame(f).width() >= area.width() - 2;
    })) << "the window manager never maximised the main window";
    QApplication::processEvents();
}

// Acts on the modal dialog of type T once it is shown (from inside its exec),
// framed by the window manager; a dialog the window manager is slow to frame
// is acted on after a generous while all the same, so the test never hangs.
template <class T> void WhenShown(const std::function<void(T &)> &act)
{
    auto *timer = new QTimer;
    timer->setInterval(20);
    auto ticks = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, act, ticks] {
        auto *d = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!d || !d->isVisible())
            return;
        if (!Framed(*d) && ++*ticks < 1500)
            return; // not framed by the window manager yet
        timer->stop();
        timer->deleteLater();
        act(*d);
    });
    timer->start();
}

// The width a caption's text takes in a bold face.
int CaptionText(const QString &caption)
{
    QFont bold = QApplication::font();
    bold.setBold(true);
    return QFontMetrics(bold).horizontalAdvance(caption);
}

// With ORLO_SCREENSHOT_DIR set, the screen's picture in the language of
// ORLO_LANG (the window is switched to it for the picture and back).
void Shot(TMANForm &f, const char *name)
{
    const QByteArray dir = qgetenv("ORLO_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    const QString lang = QString::fromLocal8Bit(qgetenv("ORLO_LANG"));
    const bool zh = lang == "zh";
    if (zh)
        f.SetLanguage(true);
    // Every window framed by the window manager after the new texts.
    test::RunEventsUntil([] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && !Framed(*w))
                return false;
        return true;
    }, 10000);
    QApplication::processEvents();
    QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(dir) + "/" + name + "-" +
                                                         (zh ? "zh" : "en") + ".png");
    if (zh)
        f.SetLanguage(false);
}

// With ORLO_SCREENSHOT_DIR set, the screen's picture as it is now.
void ScreenShot(const QString &name)
{
    const QByteArray dir = qgetenv("ORLO_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible())
            w->repaint();
    QApplication::processEvents();
    QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
}

// Every column of the grid lies inside its viewport.
bool AllColumnsShown(QTableView *grid)
{
    int w = 0;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        w += grid->columnWidth(c);
    return w <= grid->viewport()->width();
}

// The main window maximised on one of two projects.
struct TViewsBench : TIdeBench {
    // The long program's project (its file's path in project), built, with
    // the chip's names predefined.
    void StartLong()
    {
        std::string error;
        project = WriteAsmProject((dir / "long").string(), "LONG.PRJ", "long.asm", LongProgram, error);
        ASSERT_FALSE(project.empty()) << error;
        TMANForm &f = Start(true, project, false, true);
        Maximise(f);
        f.Project.ProjectSettings.PredefineSfr = 1;
        ASSERT_TRUE(Make()) << f.Messages.PlainText();
    }

    // The demo project, its CODE view shown (in code).
    void StartDemoWithCodeView()
    {
        TMANForm &f = Start(true, DemoProject(), false, true);
        Maximise(f);
        f.findChild<QAction *>("DumpCODE")->trigger();
        code = f.ViewSet->Memory[TagCode];
        ASSERT_TRUE(Until([&] { return code->isVisible(); }));
    }

    std::string project;
    TDataBase *code = nullptr;
};

TEST(IdeViewsWm, MemoryViewsOpenWideAndGotoMarksItsCell)
{
    TViewsBench b;
    ASSERT_NO_FATAL_FAILURE(b.StartLong());
    TMANForm &f = *b.form;
    auto &views = *f.ViewSet;

    // View > Data dump > CODE and XDATA: docked, every column of a row shown.
    for (auto [tag, name] : {std::pair{TagCode, "CODE"}, std::pair{TagXData, "XDATA"}}) {
        f.findChild<QAction *>(QString("Dump") + name)->trigger();
        TDataBase *v = views.Memory[tag];
        ASSERT_TRUE(Until([&] { return v->isVisible() && AllColumnsShown(v->DataGrid); }))
            << name << ": " << v->DataGrid->viewport()->width() << " wide, view " << v->width() << " hint "
            << v->sizeHint().width() << " dock " << f.View(tag)->width() << " area " << int(f.dockWidgetArea(f.View(tag)))
            << " floating " << f.View(tag)->isFloating() << [&] {
                   std::string d;
                   for (QDockWidget *w : f.findChildren<QDockWidget *>())
                       if (w->isVisible())
                           d += " | " + w->objectName().toStdString() + " " + std::to_string(int(f.dockWidgetArea(w))) +
                                " " + std::to_string(w->width()) + "x" + std::to_string(w->height());
                   return d;
               }();
        EXPECT_EQ(v->DataGrid->horizontalScrollBar()->value(), 0);
    }

    // Goto through the view's popup, in the real input box: its caption
    // shows whole; the view goes to the cell, keeps the address column in
    // sight and marks the cell.
    TDataBase *code = views.Memory[TagCode];
    TQtPrompt qt(&f);
    SetPrompt(&qt);
    QString caption;
    int boxWidth = 0;
    WhenShown<QInputDialog>([&](QInputDialog &d) {
        caption = d.windowTitle();
        boxWidth = Frame(d).width();
        d.setTextValue("013FH");
        d.accept();
    });
    code->Goto1->trigger();
    SetPrompt(&b.prompt);
    EXPECT_EQ(caption.toStdString(), "Enter address/label");
    EXPECT_GE(boxWidth, CaptionText(caption));
    const int row = 0x13F / 16, col = 0x13F % 16 + 1;
    EXPECT_EQ(code->DataGrid->currentIndex().row(), row);
    EXPECT_EQ(code->DataGrid->currentIndex().column(), col);
    const QRect cell = code->DataGrid->visualRect(code->DataGrid->currentIndex());
    EXPECT_TRUE(code->DataGrid->viewport()->rect().contains(cell)) << "the cell is out of sight";
    EXPECT_EQ(code->DataGrid->columnViewportPosition(0), 0) << "the address column is out of sight";
    EXPECT_TRUE(code->View().LookOfCell(col, row).Green) << "the cell is not marked";
    EXPECT_FALSE(code->View().LookOfCell(col - 1, row).Green);
    EXPECT_EQ(code->StatusBar1->text().toStdString(), "Address: 013FH");
    Shot(f, "code-view-goto");

    // Change on that cell: the box is wide enough for its caption.
    caption.clear();
    WhenShown<TChangeF>([&](TChangeF &d) {
        caption = d.windowTitle();
        boxWidth = Frame(d).width();
        d.CancelBtn->click();
    });
    code->Change1->trigger();
    EXPECT_EQ(caption.toStdString(), "Change CODE[013FH]");
    EXPECT_GE(boxWidth, CaptionText(caption));

    // Another, shorter program built in its place: the CODE view shows the
    // code image as it is now, not the old program's table.
    const uint16_t table = 0x0100 + 14;
    auto &image = f.Debug.Images().CodeImage;
    const uint8_t oldByte = image[table];
    ASSERT_EQ(oldByte, 3);
    test::WriteFileText(b.dir / "long" / "long.asm", ShortProgram);
    ASSERT_TRUE(b.Make()) << f.Messages.PlainText();
    auto &now = f.Debug.Images().CodeImage;
    EXPECT_EQ(code->View().CellText(table % 16 + 1, table / 16), HexByte(now[table]));
    EXPECT_EQ(code->View().CellText(1, 0), HexByte(0x80)); // SJMP
}

// A dialog as one of the views or commands opens it: its caption, the title
// text the window manager shows and the frame's width; the dialog is
// cancelled.
struct TDialogTitle {
    QString caption;
    int columns = -1;
    int frameWidth = 0;
    Qt::WindowFlags flags;
};

TDialogTitle OpenedDialogTitle(const std::function<void()> &open, const QString &shot)
{
    TDialogTitle t;
    QTimer poll;
    test::TWindowInFront inFront;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!inFront.Ready(d))
            return;
        poll.stop();
        QApplication::processEvents();
        t.caption = d->windowTitle();
        t.columns = test::TitleTextColumns(*d);
        t.frameWidth = Frame(*d).width();
        t.flags = d->windowFlags();
        const QByteArray dir = qgetenv("ORLO_SCREENSHOT_DIR");
        if (!dir.isEmpty()) {
            const QRect frame = Frame(*d);
            QGuiApplication::primaryScreen()
                ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                .save(QString::fromLocal8Bit(dir) + "/" + shot + ".png");
        }
        d->reject();
    });
    poll.start(20);
    open();
    poll.stop();
    return t;
}

// The top-level lines of the watch window as it shows them.
QStringList TopLines(TWatchForm &w)
{
    QStringList lines;
    auto *m = w.WatchTree->model();
    for (int r = 0; r < m->rowCount(); ++r)
        lines << m->index(r, 0).data().toString();
    return lines;
}

QModelIndex TopLine(TWatchForm &w, const QString &start)
{
    auto *m = w.WatchTree->model();
    for (int r = 0; r < m->rowCount(); ++r)
        if (m->index(r, 0).data().toString().startsWith(start))
            return m->index(r, 0);
    return {};
}

// Clicks a register view's row and opens its popup's first item ("Add to
// watch") as the right button would.
void AddRowToWatch(TRegisterForm &v, const QString &name)
{
    int row = -1;
    for (int r = 0; r < v.RegGrid->rowCount(); ++r)
        if (v.RegGrid->item(r, 0) && v.RegGrid->item(r, 0)->text() == name)
            row = r;
    ASSERT_GE(row, 0) << name.toStdString();
    const QRect cell = v.RegGrid->visualItemRect(v.RegGrid->item(row, 0));
    QTest::mouseClick(v.RegGrid->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_EQ(v.RegGrid->currentRow(), row);
    v.PopupMenu1->actions()[0]->trigger();
}

TEST(IdeViewsWm, RegisterViewsWatchesAndTheWatchWindow)
{
    TViewsBench b;
    ASSERT_NO_FATAL_FAILURE(b.StartLong());
    TMANForm &f = *b.form;
    auto &views = *f.ViewSet;
    f.ActionOf("Watch1")->trigger();
    TWatchForm &watch = *f.Code->Watch();
    ASSERT_TRUE(Until([&] { return watch.isVisible(); }));

    // The program's symbol tree shows once at the top, the local variables'
    // line under it.
    ASSERT_TRUE(Until([&] { return TopLines(watch).size() >= 2; }));
    EXPECT_EQ(TopLines(watch).filter("long.asm", Qt::CaseInsensitive).size(), 1) << TopLines(watch).join(" | ").toStdString();
    EXPECT_EQ(TopLines(watch).value(1).toStdString(), "Local variable");

    // Window > CPU; the REG view's R0 and R1 go to the watch with the values
    // of the bank PSW selects, as the SFR view's names do.
    f.ActionOf("CPU1")->trigger();
    TRegisterForm &reg = *views.RegView;
    ASSERT_TRUE(Until([&] { return reg.isVisible() && reg.RegGrid->rowCount() == 14; }));
    auto &data = f.Debug.Images().DataImage;
    SessionOf(f.Debug).Model().WriteData(0xD0, 0x08); // bank 1
    SessionOf(f.Debug).Model().WriteData(0x08, 0x5A);
    SessionOf(f.Debug).Model().WriteData(0x09, 0xC3);
    f.RefreshAllViews();
    AddRowToWatch(reg, "R0");
    AddRowToWatch(reg, "R1");
    watch.UpdateTree();
    ASSERT_TRUE(Until([&] { return TopLine(watch, "R1").isValid(); }));
    for (auto [name, value] : {std::pair{"R0", "5AH"}, std::pair{"R1", "0C3H"}}) {
        const QString line = TopLine(watch, name).data().toString();
        EXPECT_FALSE(line.contains("303")) << line.toStdString();
        EXPECT_TRUE(line.contains(value)) << line.toStdString();
    }
    EXPECT_EQ(data[0xD0], 0x08);

    // The SFR view: "P1" typed over ACC is refused and the cell shows ACC's
    // value again at once.
    TRegisterForm &sfr = *views.SfrView;
    ASSERT_TRUE(Until([&] { return sfr.isVisible() && sfr.RegGrid->rowCount() > 0; }));
    int acc = -1;
    for (int r = 0; r < sfr.RegGrid->rowCount(); ++r)
        if (sfr.RegGrid->item(r, 0)->text() == "ACC")
            acc = r;
    ASSERT_GE(acc, 0);
    QTest::mouseClick(sfr.RegGrid->viewport(), Qt::LeftButton, {},
                      sfr.RegGrid->visualItemRect(sfr.RegGrid->item(acc, 1)).center());
    const QString before = sfr.RegGrid->item(acc, 1)->text();
    b.prompt.records.clear();
    QTest::keyClicks(sfr.RegGrid, "P1");
    ASSERT_FALSE(b.prompt.records.empty());
    EXPECT_EQ(b.prompt.records.back().text, "Invalid character \"P1\"");
    EXPECT_EQ(sfr.RegGrid->item(acc, 1)->text(), before);
    EXPECT_EQ(before.toStdString(), HexByte(SessionOf(f.Debug).Model().ReadData(0xE0)));

    // A long value shows whole, at once: TABLE with a repeat count of 16.
    // (Shown as 16 bytes of code, as the watch dialog sets it.)
    TWatchNode *table = f.Code->Watch()->Tree.AddWatchExpression("TABLE");
    table->Item->RepeatCount = 16;
    table->Item->Default = 0;
    table->Item->Segment = 4;
    table->Item->ValueType = 0;
    watch.UpdateTree();
    QModelIndex tableLine;
    ASSERT_TRUE(Until([&] { return (tableLine = TopLine(watch, "TABLE")).isValid(); }));
    watch.WatchTree->scrollTo(tableLine);
    QApplication::processEvents();
    const QString text = tableLine.data().toString();
    EXPECT_TRUE(text.contains("03H(3),01H(1),04H(4)")) << text.toStdString();
    const QRect shown = watch.WatchTree->visualRect(tableLine);
    EXPECT_GE(shown.width(), watch.WatchTree->fontMetrics().horizontalAdvance(text)) << text.toStdString();
    Shot(f, "watch-after-make");

    // Edit watch on that line, its count made 24: the longer value shows
    // whole as the dialog closes, not at the next stop.
    watch.WatchTree->setCurrentIndex(tableLine);
    WhenShown<TInspectF>([&](TInspectF &d) {
        d.CNTStr->setText("24");
        d.OkBtn->click();
    });
    watch.PEditWatch();
    QApplication::processEvents();
    tableLine = TopLine(watch, "TABLE");
    watch.WatchTree->scrollTo(tableLine);
    QApplication::processEvents();
    const QString longer = tableLine.data().toString();
    EXPECT_TRUE(longer.contains("02H(2),03H(3),08H(8),04H(4)")) << longer.toStdString();
    EXPECT_GE(watch.WatchTree->visualRect(tableLine).width(), watch.WatchTree->fontMetrics().horizontalAdvance(longer))
        << longer.toStdString();

    // The project's watches come back in their order after a reopen.
    const QStringList order = {"R0", "R1", "TABLE"};
    auto users = [&](TWatchForm &w) {
        QStringList names;
        for (const QString &l : TopLines(w))
            for (const QString &n : order)
                if (l.startsWith(n + ":") || l == n)
                    names << n;
        return names;
    };
    EXPECT_EQ(users(watch), order);
    ASSERT_TRUE(f.Project.SaveProjectFile(b.project));
    ASSERT_TRUE(f.OpenProject(b.project));
    ASSERT_TRUE(b.Make()) << f.Messages.PlainText();
    f.ActionOf("Watch1")->trigger();
    TWatchForm &again = *f.Code->Watch();
    ASSERT_TRUE(Until([&] { return again.isVisible() && TopLines(again).size() >= 5; }));
    EXPECT_EQ(users(again), order) << TopLines(again).join(" | ").toStdString();


}

// The window lies wholly on the screen and off the main window's title bar.
void ExpectOnScreenBelowTitle(TMANForm &f, QWidget &w)
{
    const QRect area = f.screen()->availableGeometry(), frame = Frame(w), mainFrame = Frame(f);
    const QRect title(mainFrame.left(), mainFrame.top(), mainFrame.width(), f.geometry().top() - mainFrame.top());
    EXPECT_TRUE(area.contains(frame)) << w.windowTitle().toStdString() << " at " << frame.x() << "," << frame.y()
                                      << " " << frame.width() << "x" << frame.height();
    EXPECT_FALSE(frame.intersects(title)) << w.windowTitle().toStdString() << " over the title bar at " << frame.y()
                                          << " main " << mainFrame.y() << " " << f.geometry().y()
                                          << " inner " << w.geometry().x() << "," << w.geometry().y();
}

// Framed by the window manager and settled where it is.
bool Settled(QWidget &w)
{
    QRect last;
    int still = 0;
    return Until([&] {
        const QRect now = Frame(w);
        if (!Framed(w) || now != last) {
            last = now;
            still = 0;
            return false;
        }
        return ++still >= 10;
    });
}

TEST(IdeViewsWm, PeripheralWindowsStayOnTheScreen)
{
    TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject(), false, true);
    Maximise(f);
    TPeripheralViews &p = *f.ViewSet->PeripheralViews;

    // Peripherals > Ports: on the screen, below the main window's title bar.
    f.findChild<QAction *>("Ports")->trigger();
    ASSERT_TRUE(Settled(*p.Ports));
    ExpectOnScreenBelowTitle(f, *p.Ports);

    // Peripherals > Serial, then "Source >>" widens it: it stays on the
    // screen, and beside the ports window.
    f.findChild<QAction *>("Serial")->trigger();
    ASSERT_TRUE(Settled(*p.RS232));
    ExpectOnScreenBelowTitle(f, *p.RS232);
    EXPECT_FALSE(Frame(*p.RS232).intersects(Frame(*p.Ports)));
    const int narrow = Frame(*p.RS232).width();
    QTest::mouseClick(p.RS232->Expand, Qt::LeftButton);
    ASSERT_TRUE(Until([&] { return Frame(*p.RS232).width() > narrow; }));
    ASSERT_TRUE(Settled(*p.RS232));
    ExpectOnScreenBelowTitle(f, *p.RS232);
    EXPECT_EQ(p.RS232->Expand->text().toStdString(), "<< Source");
    Shot(f, "ports-and-serial");

    // Peripherals > T0 at the screen's right edge: "Source >>" pushes it to
    // the left to stay on the screen, "<< Source" brings it back.
    f.findChild<QAction *>("T0")->trigger();
    ASSERT_TRUE(Settled(*p.T0));
    const QRect area = f.screen()->availableGeometry();
    p.T0->move(area.right() + 1 - Frame(*p.T0).width(), Frame(*p.T0).top());
    ASSERT_TRUE(Settled(*p.T0));
    const QRect before = Frame(*p.T0);
    ASSERT_EQ(before.right(), area.right());
    QTest::mouseClick(p.T0->Expand, Qt::LeftButton);
    ASSERT_TRUE(Until([&] { return Frame(*p.T0).width() > before.width(); }));
    ASSERT_TRUE(Settled(*p.T0));
    ExpectOnScreenBelowTitle(f, *p.T0);
    EXPECT_LT(Frame(*p.T0).left(), before.left());
    QTest::mouseClick(p.T0->Expand, Qt::LeftButton);
    EXPECT_TRUE(Until([&] { return Frame(*p.T0) == before; }))
        << "back at " << Frame(*p.T0).x() << "," << Frame(*p.T0).y() << " " << Frame(*p.T0).width() << "x"
        << Frame(*p.T0).height() << ", was at " << before.x() << "," << before.y();
    // Moved by the user while wide, it stays where the user put it.
    QTest::mouseClick(p.T0->Expand, Qt::LeftButton);
    ASSERT_TRUE(Until([&] { return Frame(*p.T0).width() > before.width(); }));
    ASSERT_TRUE(Settled(*p.T0));
    const QPoint userPlace(area.left() + 40, Frame(*p.T0).top());
    // Moved through the window manager, as a drag of its title bar does (a
    // move by the program itself races the window manager's word on the
    // places it had before).
    // (xdotool places the window inside its frame.) A window that is not
    // where the user put it once it has settled is dragged again, as a user
    // drags again a window that did not follow: on a loaded machine one move
    // in some fifty was lost on its way, and the program's own place for
    // the widened window, asked for once more when the window manager's
    // report of the widening came late, can reach the window manager after
    // the user's move (the settled place above is the one the program asked
    // for, which Qt takes as the window's at once).
    const QPoint inFrame = p.T0->geometry().topLeft() - Frame(*p.T0).topLeft();
    bool moved = false;
    for (int attempt = 0; attempt < 4 && !moved; ++attempt) {
        ASSERT_TRUE(test::XDoTool({"windowmove", QString::number(p.T0->winId()),
                                   QString::number(userPlace.x() + inFrame.x()),
                                   QString::number(userPlace.y() + inFrame.y())}));
        moved = Until([&] { return Frame(*p.T0).topLeft() == userPlace; }, 15000) && Settled(*p.T0) &&
                Frame(*p.T0).topLeft() == userPlace;
    }
    ASSERT_TRUE(moved) << Frame(*p.T0).x() << "," << Frame(*p.T0).y();
    QTest::mouseClick(p.T0->Expand, Qt::LeftButton);
    ASSERT_TRUE(Until([&] { return Frame(*p.T0).width() == before.width(); }));
    ASSERT_TRUE(Settled(*p.T0));
    EXPECT_EQ(Frame(*p.T0).topLeft(), userPlace);
}

// sdcc's program and its OMF file, loaded by Load OMF file: the program's
// line once, the local variables' line under it.
TEST(IdeViewsWm, LoadOmfShowsTheProgramOnceInTheWatchWindow)
{
    if (!test::HaveProgram("sdcc"))
        GTEST_SKIP() << "sdcc is needed";
    test::TProgram p;
    std::string project;
    ASSERT_NO_FATAL_FAILURE(test::CompileCProjectFile(test::CProgram, p, project));
    TIdeBench b;
    TMANForm &f = b.Start(true, project, false, true);
    Maximise(f);
    f.Project.ProjectSettings.CompilerSelect = 1;
    f.ActionOf("Watch1")->trigger();
    b.prompt.textAnswers.push_back((p.Folder / "prog.omf").string());
    const int before = f.RefreshCount();
    f.ActionOf("OMF")->trigger();
    ASSERT_TRUE(b.WaitForStop(before)) << f.Messages.PlainText();
    TWatchForm &watch = *f.Code->Watch();
    ASSERT_TRUE(Until([&] { return watch.isVisible() && TopLines(watch).size() >= 2; }))
        << TopLines(watch).join(" | ").toStdString();
    const QStringList lines = TopLines(watch);
    EXPECT_EQ(lines.filter(lines.value(0)).size(), 1) << lines.join(" | ").toStdString();
    EXPECT_EQ(lines.value(1).toStdString(), "Local variable") << lines.join(" | ").toStdString();
    f.ActionOf("Watch1")->trigger(); // in front of the message window for the picture
    Shot(f, "watch-after-load-omf");
}

TEST(IdeViewsWm, ObjectFileAddressErrorAndQuotesInGeneratedSource)
{
    TViewsBench b;
    ASSERT_NO_FATAL_FAILURE(b.StartDemoWithCodeView());
    TMANForm &f = *b.form;
    TDataBase *code = b.code;

    // Block > Read on the CODE view with a start address that is no number:
    // the error in the message window, no box, nothing loaded.
    const fs::path file = b.dir / "some.bin";
    test::WriteFileText(file, "\x01\x02\x03");
    int shown = 0;
    ScopedModalRunner runner([&](QDialog &d) {
        auto *dialog = qobject_cast<TObjForm *>(&d);
        if (!dialog)
            return d.exec();
        ++shown;
        dialog->Format->SetItemIndex(0);
        dialog->ObjFNEdit->setText(QString::fromStdString(file.string()));
        dialog->CheckBox1->setChecked(false);
        dialog->CheckBox1Click();
        dialog->StartAdrEdit->setText("START");
        dialog->EndAdrEdit->setText("0002H");
        dialog->FileOK->click();
        return dialog->result();
    });
    auto &image = SessionOf(f.Debug).Images().CodeImage;
    image[0] = 0xA5;
    b.prompt.records.clear();
    code->Read1->trigger();
    EXPECT_EQ(shown, 1);
    for (const auto &r : b.prompt.records)
        EXPECT_NE(r.what, "message") << r.text;
    EXPECT_NE(f.Messages.PlainText().find("Object file address error"), std::string::npos) << f.Messages.PlainText();
    EXPECT_EQ(image[0], 0xA5);
    EXPECT_TRUE(f.View(TagMessages)->isVisible());

    // Gen source code over bytes with double quotes, in the string form:
    // the quote is a number of the list, in assembler and in C.
    const std::string bytes = "\"A\"\\B";
    std::copy(bytes.begin(), bytes.end(), image.begin() + 0x40);
    std::vector<std::string> texts;
    WhenShown<TOutputF>([&](TOutputF &dialog) {
        dialog.StartE->setText("40H");
        dialog.EndE->setText("44H");
        dialog.FillMode->Item(4)->click();
        texts.push_back(dialog.Memo1->toPlainText().trimmed().toStdString());
        dialog.Language->Item(1)->click();
        texts.push_back(dialog.Memo1->toPlainText().trimmed().toStdString());
        dialog.reject();
    });
    code->GenSource1->trigger();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "DB    22H, \"A\", 22H, \"\\B\"");
    EXPECT_EQ(texts[1], "0x22, \"A\", 0x22, 0x5C, \"B\",");
}

// The data-to-source generator with a start above the end: the real error
// box once for that text, then the user works on in the end field (the box
// came back at every click into it, and the focus with it).
TEST(IdeViewsWm, GeneratorRangeErrorLetsTheUserMendTheEnd)
{
    TViewsBench b;
    ASSERT_NO_FATAL_FAILURE(b.StartDemoWithCodeView());
    TMANForm &f = *b.form;
    TDataBase *code = b.code;
    TQtPrompt qt(&f);
    SetPrompt(&qt);

    // The error boxes, answered with Enter once the window manager has
    // framed and activated them.
    QStringList boxes;
    QTimer answer;
    test::TWindowInFront inFront;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!inFront.Ready(box))
            return;
        boxes << box->text();
        QTest::keyClick(box, Qt::Key_Return);
    });
    answer.start(20);

    auto clickInto = [](QLineEdit *e) {
        QTest::mouseClick(e, Qt::LeftButton, {}, e->rect().center());
        return Until([&] { return QApplication::focusWidget() == e && e->window()->isActiveWindow(); }, 20000);
    };
    QString mended, focusAfterBox;
    bool endTakesTheFocus = false;
    int boxesAfterSecondClick = -1;
    WhenShown<TOutputF>([&](TOutputF &d) {
        const QString preview = d.Memo1->toPlainText();
        if (clickInto(d.StartE)) {
            d.StartE->selectAll();
            QTest::keyClicks(d.StartE, "162H");
        }
        d.EndE->setText("100H");
        // Into the end field: the start's error, once.
        QTest::mouseClick(d.EndE, Qt::LeftButton, {}, d.EndE->rect().center());
        Until([&] { return !boxes.isEmpty() && QApplication::activeModalWidget() == &d; }, 60000);
        // Again into the end field: no box, the field keeps the focus.
        endTakesTheFocus = clickInto(d.EndE);
        boxesAfterSecondClick = int(boxes.size());
        EXPECT_EQ(d.Memo1->toPlainText(), preview) << "the preview changed for a refused range";
        // The end mended, back into the start: the preview of 100H..200H.
        d.EndE->selectAll();
        QTest::keyClicks(d.EndE, "200H");
        clickInto(d.StartE);
        mended = d.Memo1->toPlainText() != preview ? QString("%1-%2").arg(d.DataSourceStart, 0, 16).arg(d.DataSourceEnd, 0, 16)
                                                   : QString("unchanged");
        d.reject();
    });
    code->GenSource1->trigger();
    answer.stop();
    SetPrompt(&b.prompt);
    ASSERT_EQ(boxes.size(), 1) << boxes.join(" | ").toStdString();
    EXPECT_EQ(boxes[0].toStdString(), "End address < Start address");
    EXPECT_EQ(boxesAfterSecondClick, 1);
    EXPECT_TRUE(endTakesTheFocus) << "the end field never kept the focus";
    EXPECT_EQ(mended.toStdString(), "162-200");
}

// The dialogs of the views and of the Emulator menu show their whole
// captions in the window manager's title bars, in both languages: memory
// Goto, Change on a DATA cell, Change in the SFR view, Change of a watch,
// and the analyser and generator setting.
TEST(IdeViewsWm, DialogsShowTheirWholeCaptions)
{
    TViewsBench b;
    ASSERT_NO_FATAL_FAILURE(b.StartLong());
    TMANForm &f = *b.form;
    auto &views = *f.ViewSet;
    TQtPrompt qt(&f);
    SetPrompt(&qt);
    f.findChild<QAction *>("DumpCODE")->trigger();
    f.findChild<QAction *>("DumpDATA")->trigger();
    TDataBase *code = views.Memory[TagCode], *data = views.Memory[TagData];
    ASSERT_TRUE(Until([&] { return code->isVisible() && data->isVisible(); }));
    f.ActionOf("CPU1")->trigger();
    ASSERT_TRUE(Until([&] { return views.SfrView->isVisible() && views.SfrView->RegGrid->rowCount() > 0; }));
    TRegisterForm &reg = *views.RegView;
    ASSERT_TRUE(Until([&] { return reg.isVisible() && reg.RegGrid->rowCount() > 0; }));
    f.ActionOf("Watch1")->trigger();
    TWatchForm &watch = *f.Code->Watch();
    ASSERT_TRUE(Until([&] { return watch.isVisible(); }));
    AddRowToWatch(reg, "R6");
    watch.UpdateTree();
    ASSERT_TRUE(Until([&] { return TopLine(watch, "R6").isValid(); }));

    const struct {
        const char *name;
        std::function<void()> open;
    } dialogs[] = {
        {"memory-goto", [&] { code->Goto1->trigger(); }},
        {"data-change",
         [&] {
             data->DataGrid->setCurrentIndex(data->DataGrid->model()->index(0x31 / 16, 0x31 % 16 + 1));
             data->Change1->trigger();
         }},
        {"sfr-change",
         [&] {
             TRegisterForm &sfr = *views.SfrView;
             for (int r = 0; r < sfr.RegGrid->rowCount(); ++r)
                 if (sfr.RegGrid->item(r, 0) && sfr.RegGrid->item(r, 0)->text() == "ACC") {
                     sfr.RegGrid->scrollToItem(sfr.RegGrid->item(r, 1));
                     const QPoint at = sfr.RegGrid->visualItemRect(sfr.RegGrid->item(r, 1)).center();
                     QTest::mouseClick(sfr.RegGrid->viewport(), Qt::LeftButton, {}, at);
                     QTest::mouseDClick(sfr.RegGrid->viewport(), Qt::LeftButton, {}, at);
                 }
         }},
        {"watch-change",
         [&] {
             watch.WatchTree->setCurrentIndex(TopLine(watch, "R6"));
             watch.PChange();
         }},
        {"analyser-setting", [&] { f.ActionOf("TracerLogicanalyzer")->trigger(); }},
    };
    for (bool zh : {false, true}) {
        f.SetLanguage(zh);
        watch.UpdateTree();
        for (const auto &d : dialogs) {
            const QString shot = QString(d.name) + (zh ? "-zh" : "-en");
            SCOPED_TRACE(shot.toStdString());
            const TDialogTitle t = OpenedDialogTitle(d.open, shot);
            ASSERT_FALSE(t.caption.isEmpty()) << "no dialog";
            EXPECT_GT(t.columns, 0) << t.caption.toStdString() << ": no title text seen";
            const int whole = test::WholeTitleColumns(t.caption, t.flags);
            EXPECT_GE(t.columns, whole - 1) << t.caption.toStdString() << " shortened in a frame " << t.frameWidth
                                            << " wide, " << whole << " columns whole";
        }
    }
    f.SetLanguage(false);
    SetPrompt(&b.prompt);
}

// Every panel of the status bar shows its whole text at the main window's
// first size (1100 px) and at 1024 px, in both languages: the elapsed time
// at the last count of the pod's run timer ("Elapsed time:
// 10,995,116,277.750us") and past 10^11 us (a long run in the simulator,
// one digit more), the registers and the editor's panel of a modified
// source ("17:9  Modified  Insert   PC: 0110H").
TEST(IdeViewsWm, EveryStatusPanelShowsItsWholeText)
{
    TViewsBench b;
    TMANForm &f = b.Start(true, b.DemoProject(), false, true);
    ASSERT_TRUE(b.Make()) << f.Messages.PlainText();
    const int line = TIdeBench::DemoLine("MOV     P1,A");
    ASSERT_GT(line, 0);
    f.OpenSource(f.Project.ProjectDir + DemoSourceName, line, 1, -1);
    TSRCForm *w = f.ActiveSource();
    ASSERT_NE(w, nullptr);
    f.showNormal();
    w->Memo1()->setFocus();
    QTest::keyClick(w->Memo1(), Qt::Key_Space);
    ASSERT_TRUE(w->Modified());
    const struct {
        int width;
        int32_t crystalHz;
        uint64_t cycles;
        const char *time;
    } cases[] = {
        // The run timer's last count, 2^40 - 1 steps of 10 ns, as machine
        // cycles of a 48 MHz crystal (a quarter of a microsecond each).
        {1100, 48000000, ((uint64_t(1) << 40) - 1) * 4 / 100, "10,995,116,277.750us"},
        {1024, 48000000, ((uint64_t(1) << 40) - 1) * 4 / 100, "10,995,116,277.750us"},
        // Nearly 10^12 us: a 12 MHz crystal's cycle is a microsecond.
        {1024, 12000000, 999999999999, "999,999,999,999.000us"},
        {1100, 12000000, 999999999999, "999,999,999,999.000us"},
    };
    for (const auto &c : cases) {
        f.resize(c.width, 780);
        f.Project.ProjectSettings.CrystalHz = c.crystalHz;
        SessionOf(f.Debug).Core().ElapsedCounter = c.cycles;
        for (const bool zh : {false, true}) {
            const std::string name = "status-bar-" + std::to_string(c.width) + "-" + std::to_string(std::strlen(c.time)) +
                                     (zh ? "-zh" : "-en");
            SCOPED_TRACE(name);
            f.SetLanguage(zh);
            w->Memo1()->GotoLineCol(line, 2);
            f.UpdateMainStatus();
            // Each panel shows its whole text, and no panel lies over
            // another or beyond the bar.
            const auto cut = [&] {
                std::string out;
                QWidget *bar = f.Panels[0]->parentWidget();
                for (size_t i = 0; i < f.Panels.size(); ++i) {
                    QLabel *panel = f.Panels[i];
                    const QRect at = panel->geometry();
                    if (!panel->text().isEmpty() &&
                        (!panel->isVisible() ||
                         panel->contentsRect().width() < panel->fontMetrics().horizontalAdvance(panel->text())))
                        out += " \"" + panel->text().toStdString() + "\" " +
                               std::to_string(panel->contentsRect().width()) + " of " +
                               std::to_string(panel->fontMetrics().horizontalAdvance(panel->text())) + " px";
                    if (at.right() >= bar->width())
                        out += " panel " + std::to_string(i) + " beyond the bar";
                    if (i + 1 < f.Panels.size() && f.Panels[i + 1]->isVisible() && at.right() >= f.Panels[i + 1]->x())
                        out += " panel " + std::to_string(i) + " under panel " + std::to_string(i + 1);
                }
                return out;
            };
            ASSERT_TRUE(b.WaitFor([&] {
                return f.width() == c.width && f.Panels[7]->text().contains("PC: ") && cut().empty();
            }, 20000)) << "cut:" << cut() << "; window " << f.width() << [&] {
                std::string o;
                for (QLabel *p : f.Panels)
                    o += " [" + std::to_string(p->x()) + "+" + std::to_string(p->width()) + " min " +
                         std::to_string(p->minimumWidth()) + " " + p->text().toStdString() + "]";
                for (QWidget *g : f.Panels[0]->parentWidget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                    o += " {" + g->objectName().toStdString() + " " + std::to_string(g->x()) + "+" +
                         std::to_string(g->width()) + " min " + std::to_string(g->minimumSizeHint().width()) + "}";
                return o;
            }();
            EXPECT_EQ(f.Panels[0]->text().toStdString(), GetMessageText(787, zh) + c.time);
            EXPECT_NE(f.Panels[7]->text().toStdString().find("Modified"), std::string::npos);
            EXPECT_TRUE(f.Panels[7]->text().endsWith("H")) << f.Panels[7]->text().toStdString();
            ScreenShot(QString::fromStdString(name));
        }
    }
    f.SetLanguage(false);
    w->Memo1()->Core().SetModified(false);
}

} // namespace
} // namespace orlo

namespace orlo {
namespace {

// Edit watch (Ctrl+F5, or Run > Edit watch) with the watch window active
// edits the watch selected there, as the window's own popup does: the
// dialog shows that watch, and OK changes it instead of adding another.
TEST(IdeViewsWm, EditWatchInTheWatchWindowEditsItsSelectedWatch)
{
    TViewsBench b;
    ASSERT_NO_FATAL_FAILURE(b.StartLong());
    TMANForm &f = *b.form;
    f.ActionOf("Watch1")->trigger();
    TWatchForm &watch = *f.Code->Watch();
    ASSERT_TRUE(Until([&] { return watch.isVisible(); }));
    watch.AddToWatch("TABLE");
    watch.UpdateTree();
    QModelIndex line;
    ASSERT_TRUE(Until([&] { return (line = TopLine(watch, "TABLE")).isValid(); }));
    const auto tables = [&] { return TopLines(watch).filter(QRegularExpression("^TABLE\\b")).size(); };
    ASSERT_EQ(tables(), 1);

    struct Road {
        const char *what;
        std::function<void()> go;
        int format; // chosen in the dialog
    } roads[] = {
        {"Ctrl+F5", [&] { QTest::keyClick(watch.WatchTree, Qt::Key_F5, Qt::ControlModifier); }, 3},
        {"Run > Edit watch", [&] { ASSERT_TRUE(b.ChooseFromMenu(f.ActionOf("EditWatch1"), 60000, true)); }, 0},
    };
    for (const Road &r : roads) {
        SCOPED_TRACE(r.what);
        // The line clicked: the watch window active, the watch selected.
        // The main window in front with the keyboard first (the window
        // manager may not have handed it back yet after the last dialog).
        ASSERT_TRUE(test::Activate(f)) << "the main window never came in front";
        watch.WatchTree->scrollTo(line);
        QTest::mouseClick(watch.WatchTree->viewport(), Qt::LeftButton, {}, watch.WatchTree->visualRect(line).center());
        watch.WatchTree->setFocus();
        ASSERT_TRUE(Until([&] { return QApplication::focusWidget() == watch.WatchTree; }))
            << "focus on " << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "-")
            << "; active window " << (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className() : "-")
            << ", Qt's focus window "
            << (!QGuiApplication::focusWindow()              ? "-"
                : QGuiApplication::focusWindow() == f.windowHandle() ? "the main window's"
                                                                     : "another")
            << ", X's focus " << test::XDoTool({"getwindowfocus"}).value_or("?") << " (main window " << f.winId() << ")";
        ASSERT_EQ(watch.SelectedNode(), watch.Model->Node(line));
        QString expression;
        bool shown = false, adding = true;
        WhenShown<TInspectF>([&](TInspectF &d) {
            shown = true;
            expression = d.WatchStr->text();
            adding = d.WatchAddMode;
            d.FormatButtons->button(r.format)->click();
            d.OkBtn->click();
        });
        r.go();
        ASSERT_TRUE(Until([&] { return shown && !QApplication::activeModalWidget(); }));
        EXPECT_EQ(expression.toStdString(), "TABLE");
        EXPECT_FALSE(adding);
        EXPECT_EQ(tables(), 1) << TopLines(watch).join(" | ").toStdString();
        line = TopLine(watch, "TABLE");
        ASSERT_TRUE(line.isValid());
        EXPECT_EQ(watch.Model->Node(line)->Item->Format, r.format);
    }
}

} // namespace
} // namespace orlo

namespace orlo {
namespace {

// The section's header text shows whole: the section is as wide as its
// text needs and lies inside the grid's viewport.
std::string CutHeader(QTableView *grid, int column)
{
    QHeaderView *h = grid->horizontalHeader();
    const int x = h->sectionViewportPosition(column), w = h->sectionSize(column);
    const QString text = grid->model()->headerData(column, Qt::Horizontal).toString();
    if (w >= h->sectionSizeHint(column) && x >= 0 && x + w <= grid->viewport()->width())
        return {};
    return " \"" + text.toStdString() + "\" at " + std::to_string(x) + " width " + std::to_string(w) + " of " +
           std::to_string(h->sectionSizeHint(column)) + " in " + std::to_string(grid->viewport()->width());
}

// At the main window's first size (1100 px), in both languages: the REG and
// SFR windows' tables show their "Name" and "Value" headers whole, and the
// Breakpoints and Bookmarks views in a 400 px dock show their "Line" header
// whole; the same with REG moved into the right dock beside SFR, Trace,
// Breakpoints and Bookmarks, where each of the five is short.
TEST(IdeViewsWm, ColumnHeadersShowWhole)
{
    TViewsBench b;
    TMANForm &f = b.Start(true, b.DemoProject(), false, true);
    ASSERT_TRUE(b.Make()) << f.Messages.PlainText();
    f.showNormal();
    f.resize(1100, 780);
    for (const char *item : {"CPU1", "BreakPoints1", "Bookmarks1"})
        ASSERT_TRUE(b.ChooseFromMenu(f.ActionOf(item), 60000, true)) << item;
    auto &views = *f.ViewSet;
    std::vector<QTableView *> lists;
    for (int tag : {TagBreakpoints, TagBookmarks}) {
        QDockWidget *dock = f.View(tag);
        ASSERT_TRUE(Until([&] { return dock->isVisible(); }));
        lists.push_back(dock->findChild<QTableWidget *>());
        ASSERT_NE(lists.back(), nullptr);
    }
    // Docked at the right, 400 px wide.
    const auto narrow = [&] {
        for (int tag : {TagBreakpoints, TagBookmarks})
            if (f.dockWidgetArea(f.View(tag)) != Qt::RightDockWidgetArea || std::abs(f.View(tag)->width() - 400) > 4)
                return false;
        return true;
    };
    const auto cut = [&](bool withLists) {
        std::string out;
        for (TRegisterForm *v : {views.RegView, views.SfrView})
            for (QTableView *g : {static_cast<QTableView *>(v->RegGrid), static_cast<QTableView *>(v->PswGrid)})
                out += CutHeader(g, 0) + CutHeader(g, 1);
        if (withLists)
            for (QTableView *g : lists)
                out += CutHeader(g, 2);
        // Each register view lies whole inside the main window, grids and all.
        for (TRegisterForm *v : {views.RegView, views.SfrView})
            for (QWidget *w : {static_cast<QWidget *>(v), static_cast<QWidget *>(v->RegGrid),
                               static_cast<QWidget *>(v->PswGrid)})
                if (!f.rect().contains(QRect(w->mapTo(&f, QPoint(0, 0)), w->size())))
                    out += " " + v->objectName().toStdString() + "'s " + w->metaObject()->className() + " " +
                           std::to_string(w->width()) + " wide (min " + std::to_string(w->minimumWidth()) +
                           ") out of the window";
        return out;
    };
    for (const bool zh : {false, true}) {
        SCOPED_TRACE(zh ? "zh" : "en");
        f.SetLanguage(zh);
        // Dragged to the width again while a layout pass that follows the
        // language change puts the dock back to the width it had.
        ASSERT_TRUE(Until([&] {
            if (!narrow())
                f.resizeDocks({f.View(TagBreakpoints), f.View(TagBookmarks)}, {400, 400}, Qt::Horizontal);
            return f.width() == 1100 && views.RegView->isVisible() && views.SfrView->isVisible() &&
                   narrow() && cut(true).empty();
        })) << "cut:" << cut(true) << "; breakpoints " << f.View(TagBreakpoints)->width();
        for (QTableView *g : lists)
            EXPECT_EQ(g->model()->headerData(2, Qt::Horizontal).toString().toStdString(), GetMessageText(1328, zh));
        ScreenShot(zh ? "column-headers-1100-zh" : "column-headers-1100-en");
    }

    // Five views in the right dock, one above the other, the dock dragged
    // as narrow as it goes.
    ASSERT_TRUE(b.ChooseFromMenu(f.ActionOf("Trace1"), 60000, true));
    QDockWidget *reg = f.View(TagRegisters);
    f.removeDockWidget(reg);
    f.addDockWidget(Qt::RightDockWidgetArea, reg);
    reg->show();
    const auto five = [&] {
        int n = 0;
        for (int tag : {TagSfr, TagRegisters, TagTrace, TagBreakpoints, TagBookmarks})
            n += f.View(tag)->isVisible() && !f.View(tag)->isFloating() &&
                 f.dockWidgetArea(f.View(tag)) == Qt::RightDockWidgetArea;
        return n == 5;
    };
    for (const bool zh : {false, true}) {
        SCOPED_TRACE(zh ? "zh, five in the right dock" : "en, five in the right dock");
        f.SetLanguage(zh);
        const auto narrowest = [&] { return reg->width() <= std::max(reg->minimumSizeHint().width(), reg->minimumWidth()) + 2; };
        // Dragged narrow again while a layout pass that follows the move into
        // the dock or the language change puts the dock back to its width.
        ASSERT_TRUE(Until([&] {
            if (!narrowest())
                f.resizeDocks({reg}, {60}, Qt::Horizontal);
            return f.width() == 1100 && five() && narrowest() && cut(false).empty();
        }))
            << "cut:" << cut(false) << "; REG " << reg->width() << "x" << reg->height() << ", narrowest "
            << reg->minimumSizeHint().width();
        EXPECT_LT(reg->height(), 200) << "the right dock's views are not short";
        ScreenShot(zh ? "column-headers-right-dock-zh" : "column-headers-right-dock-en");
    }
    f.SetLanguage(false);
}

} // namespace
} // namespace orlo

namespace orlo {
namespace {

// A value typed into the XDATA view as a user types it: the view at 2000H
// shown as Real (or Longint), a cell clicked, a key that opens the Change
// box, the text typed there and OK. A real goes to memory in the byte order
// the cell reads (the sign and exponent first, C2 49 00 00 for -50.25), and
// a Real cell takes a plain decimal number as the real it names; any other
// number is the cell's bit pattern, as before.
TEST(IdeViewsWm, RealTypedIntoAMemoryViewIsStoredAsTheCellReadsIt)
{
    TViewsBench b;
    TMANForm &f = b.Start(true, b.DemoProject(), false, true);
    Maximise(f);
    f.findChild<QAction *>("DumpXDATA")->trigger();
    TDataBase *x = f.ViewSet->Memory[TagXData];
    ASSERT_TRUE(Until([&] { return x->isVisible(); }));
    auto &xdata = SessionOf(f.Debug).Images().XDataImage;

    const struct {
        const char *format; // "Real" or "Longint"
        uint16_t address;
        const char *typed;
        std::array<uint8_t, 4> bytes;
    } cases[] = {
        {"Real", 0x2004, "REAL(-50.25)", {0xC2, 0x49, 0x00, 0x00}},
        {"Real", 0x2008, "2.5", {0x40, 0x20, 0x00, 0x00}},
        {"Real", 0x200C, " -50.25 ", {0xC2, 0x49, 0x00, 0x00}},
        {"Real", 0x2010, "1E-3", {0x3A, 0x83, 0x12, 0x6F}},
        {"Real", 0x2014, "7", {0x40, 0xE0, 0x00, 0x00}},
        {"Real", 0x2018, "0C2490000H", {0xC2, 0x49, 0x00, 0x00}},
        {"Longint", 0x2020, "REAL(1.0)", {0x3F, 0x80, 0x00, 0x00}},
        {"Longint", 0x2024, "12345678H", {0x12, 0x34, 0x56, 0x78}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + c.typed);
        std::fill_n(xdata.begin() + c.address, 4, uint8_t(0xEE));
        (std::string(c.format) == "Real" ? x->Real1 : x->Longint1)->trigger();
        const int row = c.address / 16, col = (c.address % 16) / 4 + 1;
        const QModelIndex cell = x->DataGrid->model()->index(row, col);
        x->DataGrid->scrollTo(cell);
        QTest::mouseClick(x->DataGrid->viewport(), Qt::LeftButton, {}, x->DataGrid->visualRect(cell).center());
        ASSERT_EQ(x->StatusBar1->text().toStdString(), "Address: " + HexWord(c.address) + "H");
        bool typed = false;
        WhenShown<TChangeF>([&](TChangeF &d) {
            d.ChangeEdit->clear();
            QTest::keyClicks(d.ChangeEdit, c.typed);
            typed = true;
            d.OKBtn->click();
        });
        if (std::string(c.format) == "Real") {
            QTest::keyClick(x->DataGrid, Qt::Key_R, Qt::ShiftModifier); // any key opens the box
        } else {
            x->Change1->trigger();
        }
        ASSERT_TRUE(Until([&] { return typed && !QApplication::activeModalWidget(); }));
        EXPECT_TRUE(b.prompt.records.empty()) << b.prompt.records.back().text;
        b.prompt.records.clear();
        const std::array<uint8_t, 4> stored{xdata[c.address], xdata[c.address + 1u], xdata[c.address + 2u],
                                            xdata[c.address + 3u]};
        EXPECT_EQ(stored, c.bytes) << HexByte(stored[0]) << " " << HexByte(stored[1]) << " " << HexByte(stored[2])
                                   << " " << HexByte(stored[3]);
    }
    // The cell shows the real typed.
    x->Real1->trigger();
    EXPECT_EQ(x->View().CellText(2, 0x200), "-50.250000");
    EXPECT_EQ(x->View().CellText(3, 0x200), "2.5000000");

    // Text that is no number and no expression: the box says so, nothing
    // is written.
    std::fill_n(xdata.begin() + 0x2004, 4, uint8_t(0xEE));
    const QModelIndex cell = x->DataGrid->model()->index(0x200, 2);
    QTest::mouseClick(x->DataGrid->viewport(), Qt::LeftButton, {}, x->DataGrid->visualRect(cell).center());
    bool typed = false;
    WhenShown<TChangeF>([&](TChangeF &d) {
        d.ChangeEdit->clear();
        QTest::keyClicks(d.ChangeEdit, "2.5.1");
        typed = true;
        d.OKBtn->click();
    });
    QTest::keyClick(x->DataGrid, Qt::Key_2);
    ASSERT_TRUE(Until([&] { return typed && !QApplication::activeModalWidget(); }));
    ASSERT_EQ(b.prompt.records.size(), 1u);
    EXPECT_EQ(b.prompt.records[0].text, "Error in expression: 2.5.1");
    EXPECT_EQ(xdata[0x2004], 0xEE);
}

} // namespace
} // namespace orlo
