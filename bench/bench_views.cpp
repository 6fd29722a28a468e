// Memory window speed: one page of the 64 KB CODE view drawn after a scroll
// (the goal is well under 16 ms a page), offscreen.
#include "views/ViewHost.h"
#include "views/forms/MemoryViewForm.h"

#include "mcs51/MemoryImages.h"
#include "sim51/TargetModel.h"

#include <QApplication>
#include <QScrollBar>
#include <QTableView>
#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

using Host = orlo::TNullViewHost;

QApplication &App()
{
    static int argc = 1;
    static char name[] = "bench_views";
    static char *argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication app(argc, argv);
    return app;
}

void BM_CodeViewPageScroll(benchmark::State &state)
{
    App();
    orlo::TMemoryImages images;
    orlo::TTargetModel model(images);
    Host host;
    orlo::TDataBase view(orlo::TDataKind::Code, model, images, host);
    view.resize(700, 600);
    view.show();
    QApplication::processEvents();
    auto *bar = view.DataGrid->verticalScrollBar();
    for (auto _ : state) {
        int next = bar->value() + bar->pageStep();
        if (next > bar->maximum())
            next = 0;
        bar->setValue(next);
        view.DataGrid->viewport()->repaint();
    }
}
BENCHMARK(BM_CodeViewPageScroll)->Unit(benchmark::kMillisecond);

} // namespace
