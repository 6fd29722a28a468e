// Typing and scrolling speed of the editor: no visible lag means well under
// 2 ms a keystroke and under 16 ms a page repaint.
#include "editor/EditorCore.h"
#include "editor/forms/TextEditor.h"

#include <QApplication>
#include <QKeyEvent>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>
#include <memory>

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

// A shown C editor of the given height holding lineCount lines made by line(i).
std::unique_ptr<orlo::TOvcTextFileEditor> CEditor(int height, int lineCount,
                                                  const std::function<std::string(int)> &line)
{
    App();
    auto e = std::make_unique<orlo::TOvcTextFileEditor>();
    e->SetLeftMargin(30);
    e->resize(800, height);
    e->SetLanguage(2);
    for (int i = 0; i < lineCount; ++i)
        e->Core().AppendPara(line(i));
    e->show();
    e->setFocus();
    return e;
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
    auto editor = CEditor(600, 10000, [](int i) { return "    x = y + " + std::to_string(i) + "; /* comment */"; });
    orlo::TOvcTextFileEditor &e = *editor;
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
    auto editor = CEditor(900, 100000, [](int i) {
        return i % 7 ? "    if (count == " + std::to_string(i) + ") P1 ^= 0x01;   // toggle"
                     : "/* block comment " + std::to_string(i) + " */";
    });
    orlo::TOvcTextFileEditor &e = *editor;
    for (auto _ : state) {
        e.Core().ProcessCommand(orlo::ccNextPage);
        if (e.Core().CaretLine() >= e.Core().GetLineCount())
            e.Core().ProcessCommand(orlo::ccFirstLine);
        benchmark::DoNotOptimize(e.viewport()->grab());
    }
}
BENCHMARK(BM_PageRepaint100kLines)->Unit(benchmark::kMicrosecond);

} // namespace
