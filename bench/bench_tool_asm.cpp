// The whole orlotool asm process with its listing against sdas8051 with its
// listing, on the 38,800-line program that scripts/gen-asm-program.py writes
// in both dialects (the goal: orlotool at most a third of sdas8051's time).
// Run from the build's bin folder, beside orlotool. Beside the wall time
// each reports the child's processor time (user and system, counter
// child_cpu_ms), which a loaded machine disturbs less.
#include "ToolProcess.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using orlo::bench::RunProcess;

// The generated program in a folder of its own, removed at exit.
struct Program {
    fs::path dir;
    bool ok = false;
    Program()
    {
        dir = fs::temp_directory_path() / ("orlo-bench-tool-asm-" + std::to_string(getpid()));
        fs::create_directories(dir);
        ok = RunProcess("python3", {ORLO_SOURCE_DIR "/scripts/gen-asm-program.py", dir.string()}, dir);
    }
    ~Program()
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

const Program &TheProgram()
{
    static Program p;
    return p;
}

void BM_OrlotoolAsmListing(benchmark::State &state)
{
    const Program &p = TheProgram();
    const std::string tool = orlo::bench::ToolPath();
    if (!p.ok)
        state.SkipWithError("scripts/gen-asm-program.py failed");
    double cpuMs = 0;
    for (auto _ : state)
        if (!RunProcess(tool, {"asm", "PROGRAM.ASM", "--lst"}, p.dir, &cpuMs)) {
            state.SkipWithError("orlotool asm failed");
            break;
        }
    state.counters["child_cpu_ms"] = benchmark::Counter(cpuMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_OrlotoolAsmListing)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sdas8051Listing(benchmark::State &state)
{
    const Program &p = TheProgram();
    if (!p.ok)
        state.SkipWithError("scripts/gen-asm-program.py failed");
    double cpuMs = 0;
    for (auto _ : state)
        if (!RunProcess("sdas8051", {"-l", "-o", "program.rel", "program.s"}, p.dir, &cpuMs)) {
            state.SkipWithError("sdas8051 failed (not installed?)");
            break;
        }
    state.counters["child_cpu_ms"] = benchmark::Counter(cpuMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Sdas8051Listing)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
