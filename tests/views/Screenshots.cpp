// Screenshots of the memory windows and their dialogs for a person to look
// at (scripts/screenshots.sh runs it under Xvfb in English and Chinese).
//
//   views_screenshots OUTPUT-FOLDER
#include "views/forms/BlockDialogs.h"
#include "views/forms/MemoryViewForm.h"
#include "views/forms/PeripheralForms.h"
#include "views/forms/RegisterForms.h"
#include "views/forms/TracerForm.h"
#include "debuginfo/regdefs/RegisterDefs.h"

#include "FakeViewHost.h"
#include "support/ScreenshotProgram.h"
#include "mcs51/MemoryImages.h"
#include "common/Platform.h"
#include "sim51/TargetModel.h"
#include "common/Messages.h"

#include <QApplication>
#include <QMenu>
#include <QScreen>
#include <QLineEdit>
#include <QPainter>
#include <QTableView>

#include <cstring>
#include <iostream>

using namespace orlo;

int main(int argc, char **argv)
{
    // QApplication is built first because every widget below needs it, and Qt takes the arguments
    // it knows out of argc and argv before TScreenshotProgram sees them.
    QApplication app(argc, argv);
    const test::TScreenshotProgram shots(argc, argv, "views_screenshots", "views");
    // When the arguments do not fit, the program ends with whatever Usage returns and makes no
    // pictures.
    if (!shots.Ok())
        return shots.Usage();
    const bool zh = shots.Chinese();
    TMemoryImages images;
    TTargetModel model(images);
    test::FakeViewHost host;
    host.Zh = zh;
    const char text[] = "Hello, 8051!\r\n";
    // sizeof text counts the closing zero, so 15 bytes land at XDATA 100h..10Eh.
    std::memcpy(images.XDataImage.data() + 0x100, text, sizeof text);
    // Each DATA byte 00h..7Fh gets i*7 cut to 8 bits; for example i = 25h gives 259, stored as
    // 03h.
    for (int i = 0; i < 0x80; ++i)
        images.DataImage[i] = static_cast<uint8_t>(i * 7);
    // The order matters: all memory is marked valid and a refresh begins before the two writes
    // below, so those two bytes differ from the stop's values and show as changed.
    images.MarkAllMemoryValid();
    images.BeginMemoryRefresh(); // a stop
    images.DataImage[0x21] = 0x55; // changed since the stop: red
    images.XDataImage[0x105] = 0x3B;

    TDataBase data(TDataKind::Data, model, images, host);
    data.resize(660, 330);
    data.setWindowTitle(data.Caption());
    // Row 2, column 2 becomes the current cell, so the picture shows a selected cell.
    data.DataGrid->setCurrentIndex(data.DataGrid->model()->index(2, 2));
    shots.ShowAndSave(data, "data");

    TDataBase xdata(TDataKind::XData, model, images, host);
    xdata.resize(660, 330);
    xdata.setWindowTitle(xdata.Caption());
    xdata.DrawAsWord();
    xdata.DataGrid->scrollTo(xdata.DataGrid->model()->index(0x10, 1), QAbstractItemView::PositionAtTop);
    // The window is shown and pending events are handled before ReleaseSplitter runs, so the split
    // happens on a window that is already on screen.
    xdata.show();
    QApplication::processEvents();
    xdata.ReleaseSplitter(true, 300);
    shots.ShowAndSave(xdata, "xdata-split");

    TDataBase bits(TDataKind::Bit, model, images, host);
    bits.resize(420, 300);
    bits.setWindowTitle(bits.Caption());
    shots.ShowAndSave(bits, "bit");

    // The popup's Block submenu in the PDATA view (the whole item greyed)
    // and in the DATA view (Read and Write greyed): view and menus on the
    // screen together.
    auto blockMenu = [&](TDataKind kind, const QString &name) {
        // Each call builds its own view and destroys it at the end, so the PDATA and DATA pictures
        // do not share menu state.
        TDataBase view(kind, model, images, host);
        view.resize(520, 260);
        view.move(40, 40);
        view.setWindowTitle(view.Caption());
        view.show();
        // The view and each menu are settled before their geometry is read, so the areas united
        // below are their on-screen places.
        test::TScreenshotProgram::Settle();
        view.DmpMenu->popup(view.mapToGlobal(QPoint(120, 60)));
        test::TScreenshotProgram::Settle();
        // The capture area is the view's frame plus the popup, in global screen coordinates, and
        // grows by the submenu when one opens.
        QRect area = view.frameGeometry().united(view.DmpMenu->geometry());
        QMenu *block = view.Block1->menu();
        view.DmpMenu->setActiveAction(view.Block1);
        // The Block submenu is only opened when its item is enabled; in PDATA the whole item is
        // greyed, so that picture holds only the view and the popup.
        if (view.Block1->isEnabled()) {
            const QRect item = view.DmpMenu->actionGeometry(view.Block1);
            block->popup(view.DmpMenu->mapToGlobal(item.topRight()));
            test::TScreenshotProgram::Settle();
            area = area.united(block->geometry());
        }
        // A 4-pixel margin on each side keeps the menu shadows and frame edges inside the picture.
        area.adjust(-4, -4, 4, 4);
        const QString path = shots.PictureOf(name);
        // grabWindow with window 0 grabs that rectangle of the whole screen, so separate top-level
        // menus are caught with the view; the path is printed only when saving succeeds.
        if (QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).save(path))
            std::cout << path.toStdString() << "\n";
        // Both menus are closed before the view goes out of scope at the end of the call.
        block->close();
        view.DmpMenu->close();
    };
    blockMenu(TDataKind::PData, "pdata-block-menu");
    blockMenu(TDataKind::Data, "data-block-menu");

    TFillForm fill(zh, 0xFFFF);
    fill.StartE->setText("100H");
    fill.EndE->setText("1FFH");
    fill.FillE->setText("0");
    shots.ShowAndSave(fill, "fill");
    TMoveForm move(zh, 0xFFFF);
    shots.ShowAndSave(move, "move");
    TObjForm obj(zh);
    obj.setWindowTitle(QString::fromStdString(GetMessageText(992, zh)));
    obj.ObjFNEdit->setText("/home/user/demo/DEMO");
    shots.ShowAndSave(obj, "object-file");
    TOutputF gen(zh, images, false);
    // The range texts are set after SetUp, and RegenerateDataSource then rebuilds the preview from
    // them so the picture shows output for 100h..11Fh.
    gen.SetUp(1);
    gen.StartE->setText("100h");
    gen.EndE->setText("11Fh");
    gen.RegenerateDataSource();
    shots.ShowAndSave(gen, "data-source");

    // The peripheral windows with a serial port at 9600 baud from timer 1.
    TSfrAccess sfr(model, images);
    // The views get an 11059200 Hz crystal from this callback.
    TPeripheralViews views(sfr, host, [] { return 11059200u; });
    auto &d = images.DataImage;
    d[sfr::SCON] = 0x50;
    d[sfr::TMOD] = 0x21;
    // In timer 1 mode 2 with reload FDh and SMOD clear, the standard 8051 rate is 11059200 / (12 ×
    // 32 × (256 − 253)) = 9600 baud.
    d[sfr::TH1] = 0xFD;
    d[sfr::TL1] = 0xFD;
    d[sfr::TCON] = 0x40;
    d[sfr::IE] = 0x92;
    d[sfr::IP] = 0x10;
    d[sfr::P1] = 0xF0;
    d[sfr::P3] = 0xFF;
    d[sfr::T2CON] = 0x04;
    d[sfr::RCAP2H] = 0xFF;
    d[sfr::RCAP2L] = 0xDC;
    views.Ports->ShowPortsView();
    shots.ShowAndSave(*views.Ports, "ports");
    views.T0->ShowView();
    shots.ShowAndSave(*views.T0, "timer0");
    views.T1->ShowView();
    views.T1->ExpandClick();
    shots.ShowAndSave(*views.T1, "timer1-source");
    views.T2->ShowView();
    views.T2->ExpandClick();
    shots.ShowAndSave(*views.T2, "timer2-source");
    views.RS232->ShowView();
    views.RS232->ExpandClick();
    shots.ShowAndSave(*views.RS232, "serial-source");
    views.Int->ShowView();
    views.Int->SelectSource(5);
    views.Int->ExpandClick();
    shots.ShowAndSave(*views.Int, "interrupts-source");

    // SFR and REG views of an STC12 chip after a step: changed values red.
    TRegisterDefState defs;
    // ORLO_SOURCE_DIR gives the source tree, so the register definitions are read from its data
    // folder.
    const auto file = std::filesystem::path(ORLO_SOURCE_DIR) / "data" / "CPUSTC1T.INI";
    LoadRegisterDefs(defs, "IAP12X5A60S2", file);
    BuildSfrList(defs);
    images.MarkAllMemoryValid();
    // A second mark-and-refresh stands for the step; the four writes after it are what the SFR and
    // REG views show as changed.
    images.BeginMemoryRefresh();
    d[0xE0] = 0x3C;
    d[0xD0] = 0x81;
    d[0x81] = 0x09;
    d[0x08] = 0x42;
    // Only the SFR form gets the loaded definitions; the REG form below is built without them.
    TRegisterForm sfrForm(TRegisterView::TKind::Sfr, model, images, host, &defs);
    sfrForm.resize(330, 420);
    sfrForm.RefreshRegisterViews();
    shots.ShowAndSave(sfrForm, "sfr");
    TRegisterForm regForm(TRegisterView::TKind::Reg, model, images, host);
    regForm.resize(300, 330);
    regForm.View().SelectRow(13);
    regForm.RefreshRegisterViews();
    shots.ShowAndSave(regForm, "reg");

    // This trace host answers with fixed data: five disassembly texts cycled by address modulo 5,
    // source always found, and the other calls doing nothing.
    struct Tracing : ITraceHost {
        bool Zh;
        bool Chinese() const override { return Zh; }
        uint32_t CrystalHz() const override { return 11059200; }
        std::string Disassemble(uint16_t a) override
        {
            static const char *text[] = {"MOV   A,#05H", "MOV   B,#03H", "MUL   AB", "DIV   AB", "DJNZ  R7,0002H"};
            return text[a % 5];
        }
        bool FoundSourceD(uint16_t a, std::string &t, std::string &f) override
        {
            // Only address 2 in each group of five gets a real source line, which also puts
            // Chinese text into the picture.
            t = a % 5 == 2 ? "        MUL   AB          ; 乘法" : "        ...";
            f = "DEMO.ASM";
            return true;
        }
        void TraceListAdd() override {}
        void GotoPC(uint16_t) override {}
        bool TargetRunning() const override { return false; }
        void RequestSnapshot() override {}
        void StartProgress(const std::string &, int) override {}
        void StepProgress() override {}
        void ClearProgress() override {}
    } tracing;
    tracing.Zh = zh;
    TTraceSnapshot snap;
    // The 40 frames cycle through PCs 0..4, with 4 cycles for PCs 2 and 3 and 2 for the rest, so
    // one group of five is 14 cycles and the whole trace is 8 × 14 = 112.
    for (uint16_t i = 0; i < 40; ++i) {
        snap.TracePC.push_back(static_cast<uint16_t>(i % 5));
        snap.TraceSnapshot.push_back(i % 5 == 2 || i % 5 == 3 ? 4 : 2);
    }
    snap.TraceFrameCount = 40;
    TTracerF tracer(snap, tracing);
    tracer.resize(640, 300);
    tracer.show();
    shots.ShowAndSave(tracer, "tracer");
    return 0;
}
