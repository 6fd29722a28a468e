// Typing and scrolling speed of the editor: no visible lag means well under
// 2 ms a keystroke and under 16 ms a page repaint.
#include "editor/EditorCore.h"
#include "editor/forms/TextEditor.h"

#include <QApplication>
#include <QKeyEvent>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

QApplication &App()
{
    static int argc = 1;
    static char name[] = "bench_editor";
    static char *argv[] = {name, nullptr};
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication app(argc, argv);
    return app;
}

// 100,000 characters typed one by one into the core, a new line every 60.
void BM_Insert100kCharacters(benchmark::State &state)
{
    for (auto _ : state) {
        orlo::TEditorCore e;
        e.SetLanguage(3);
        for (int i = 0; i < 100000; ++i) {
            if (i % 60 == 59)
                e.EnterKey();
            else
                e.TypeText(std::string(1, char('a' + i % 26)));
        }
        benchmark::DoNotOptimize(e.GetTextSize());
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_Insert100kCharacters)->Unit(benchmark::kMillisecond);

// One keystroke through the widget and a full repaint of the view (grab renders it), on a 10,000-line text.
void BM_KeystrokeWithRepaint(benchmark::State &state)
{
    App();
    orlo::TOvcTextFileEditor e;
    e.SetLeftMargin(30);
    e.resize(800, 600);
    e.SetLanguage(2);
    for (int i = 0; i < 10000; ++i)
        e.Core().AppendPara("    x = y + " + std::to_string(i) + "; /* comment */");
    e.show();
    e.setFocus();
    e.GotoLineCol(5000, 5);
    int n = 0;
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
        QApplication::sendEvent(&e, &press);
        benchmark::DoNotOptimize(e.viewport()->grab());
        if (++n % 50 == 0)
            e.Core().ProcessCommand(orlo::ccNewLine);
    }
}
BENCHMARK(BM_KeystrokeWithRepaint)->Unit(benchmark::kMicrosecond);

// Paging through a 100,000-line C file, each page rendered.
void BM_PageRepaint100kLines(benchmark::State &state)
{
    App();
    orlo::TOvcTextFileEditor e;
    e.SetLeftMargin(30);
    e.resize(800, 900);
    e.SetLanguage(2);
    for (int i = 0; i < 100000; ++i)
        e.Core().AppendPara(i % 7 ? "    if (count == " + std::to_string(i) + ") P1 ^= 0x01;   // toggle"
                                  : "/* block comment " + std::to_string(i) + " */");
    e.show();
    e.setFocus();
    for (auto _ : state) {
        e.Core().ProcessCommand(orlo::ccNextPage);
        if (e.Core().CaretLine() >= e.Core().GetLineCount())
            e.Core().ProcessCommand(orlo::ccFirstLine);
        benchmark::DoNotOptimize(e.viewport()->grab());
    }
}
BENCHMARK(BM_PageRepaint100kLines)->Unit(benchmark::kMicrosecond);

} // namespace
