// Speed of the memory-image refresh, done before every run or step.
#include "mcs51/MemoryImages.h"

#include <benchmark/benchmark.h>

static void BM_BeginMemoryRefresh(benchmark::State &state)
{
    orlo::TMemoryImages images;
    for (auto _ : state) {
        images.BeginMemoryRefresh();
        benchmark::DoNotOptimize(images.PrevCode.data());
    }
}
BENCHMARK(BM_BeginMemoryRefresh);
