// Screenshots of the tracer window and its dialogs for a person to look at
// (scripts/screenshots.sh runs it under Xvfb in English and Chinese). The
// texts are the driver's tracer texts.
//
//   tracer_screenshots OUTPUT-FOLDER
#include "TracerParts.h"

#include "driverarm/forms/TraceDialogs.h"
#include "driverarm/trace/TracerTexts.h"

#include "support/ScreenshotProgram.h"

#include <QApplication>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>


using namespace orlo;

namespace {

// Set from the command line before any window is built. Text reads it on every lookup, so every
// caption comes in the chosen language.
bool chinese = false;

std::string Text(uint16_t n) { return TracerText(n, chinese); }

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const test::TScreenshotProgram shots(argc, argv, "tracer_screenshots", "tracer");
    if (!shots.Ok())
        return shots.Usage();
    chinese = shots.Chinese();

    // Settings, 123456789 elapsed ticks and the six event counters shown on the events page. The
    // capture cycles through five packet kinds, 3000 packets in all.
    test::TTracerParts parts({0x16, 1, 31, 72000000, 147}, 123456789, {987654321, 1234, 567, 89012, 345, 6});
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < 3000; ++i) {
        switch (i % 5) {
        case 0: // exception entry and exit of SysTick
            bytes.insert(bytes.end(), {0x0E, 15, uint8_t(i % 10 == 0 ? 0x10 : 0x20)});
            break;
        case 1:
            bytes.insert(bytes.end(), {0x17, uint8_t(i), 0x12, 0x00, 0x08});
            break;
        case 2:
            bytes.insert(bytes.end(), {0x47, uint8_t(i), 0x34, 0x00, 0x08, 0x86, uint8_t(i), uint8_t(i >> 8)});
            break;
        default:
            bytes.insert(bytes.end(), {uint8_t(0x85 | (i % 4) << 4), uint8_t(i)});
            break;
        }
        // One packet in 50 gets the delayed time stamp, so delayed records also appear in the
        // records shot.
        bytes.push_back(uint8_t(i % 50 == 0 ? 0xD0 : 0x30)); // local time stamp, some delayed
    }
    parts.decoder.Append(bytes);
    // Twenty passes of DecodeTrace run over the appended bytes to decode them.
    for (int i = 0; i < 20; ++i)
        parts.decoder.DecodeTrace();

    // With this word, comparator 0 loads into the cycle list in the DWT dialog.
    parts.comparators.Function[0] = 0x81;
    TTracerLinks l = parts.Links(Text);
    l.Running = [] { return false; };
    // The stub reports a successful link test with no differing words in 12 ms, so the settings
    // page has a result line to show.
    l.LinkTest = [](int &differing, int &milliseconds) {
        differing = 0;
        milliseconds = 12;
        return true;
    };
    TTracerWindow w(l);
    // The window's own timer is stopped, so the shots change only through the explicit
    // TraceUpdateTimer calls.
    w.TraceUpdate->stop();
    w.SetupTracerWindow();
    w.InitExceptionGrid();
    w.ClearEventTotals();
    w.TraceUpdateTimer();
    // Going to record 1234 and ticking again shows the page from 1000 with row 234 selected.
    w.View.Go("1234", parts.store.TraceRecordCount());
    w.TraceUpdateTimer();
    shots.ShowAndSave(w, "records");
    w.TraceOpt->setCurrentWidget(w.TracePage);
    w.LinkTest->click();
    shots.ShowAndSave(w, "settings");
    // The settings page with the link test's line at the window's smallest.
    w.resize(w.minimumSize());
    shots.ShowAndSave(w, "settings-smallest");
    w.TraceOpt->setCurrentWidget(w.ExceptionPage);
    shots.ShowAndSave(w, "exceptions");
    w.TraceOpt->setCurrentWidget(w.EventPage);
    shots.ShowAndSave(w, "events");

    TDwtDialog dwt(Text);
    dwt.LoadDwtDialog(parts.comparators, 0);
    shots.ShowAndSave(dwt, "dwt");
    parts.easy.Select = 1;
    parts.easy.Address = 0x20001234;
    parts.easy.Mask = 4;
    TEasyDialog e(Text, parts.easy);
    e.LoadEasyDialog();
    shots.ShowAndSave(e, "easy");
    parts.filter.Flags = FilterTypeBit | FilterNumberBit;
    parts.filter.Type = 10;
    parts.filter.Number = 1;
    TFilterDialog f(Text, parts.filter);
    shots.ShowAndSave(f, "filter");
    return 0;
}
