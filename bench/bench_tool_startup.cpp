// The whole orlotool process: start, one small command, exit. Keeps the
// start-up figure in view (no Qt, no dynamic libstdc++; the goal is under
// 5 ms). Run from the build's bin folder, beside orlotool.
#include "ToolProcess.h"

#include <benchmark/benchmark.h>

namespace {

using orlo::bench::RunProcess;
using orlo::bench::ToolPath;

void BM_ToolMessage(benchmark::State &state)
{
    const std::string tool = ToolPath();
    for (auto _ : state)
        if (!RunProcess(tool, {"msg", "200"}))
            state.SkipWithError("orlotool msg failed");
}
BENCHMARK(BM_ToolMessage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ToolCommands(benchmark::State &state)
{
    const std::string tool = ToolPath();
    for (auto _ : state)
        if (!RunProcess(tool, {"--commands"}))
            state.SkipWithError("orlotool --commands failed");
}
BENCHMARK(BM_ToolCommands)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the cost of starting any process on this machine, to read the
// figures above against.
void BM_TrueProgram(benchmark::State &state)
{
    for (auto _ : state)
        if (!RunProcess("/bin/true", {}))
            state.SkipWithError("/bin/true failed");
}
BENCHMARK(BM_TrueProgram)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
