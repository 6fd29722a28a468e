// Speed of the 8051 core in simulated instructions per second, on a tight
// loop and on a mixed program with a timer interrupt, and the same mixed
// program in the s51 simulator of sdcc-ucsim, so that the ratio can be read
// in one run (items_per_second of BM_SimMixed over that of BM_S51Mixed).
//
// BM_ProcessTightLoop and BM_ProcessCoreMark time whole processes: orlotool
// sim against s51 on the same program, each run to the same stop address,
// both pinned to one core with taskset where it is installed (the core
// ORLO_BENCH_CPU, else the last one this process may use), the median of
// ORLO_BENCH_RUNS runs (5) each. Counters: orlotool_s and s51_s (median wall
// time), ratio (s51_s / orlotool_s), cpu_ratio (the same from the median
// processor times), instr_per_s (instructions over orlotool_s, start-up
// included) and instructions. CoreMark is built with
// sdcc from the sources of a CoreMark checkout named by ORLO_COREMARK_DIR
// (coremark.h, core_list_join.c, core_matrix.c, core_state.c, core_util.c)
// with the port in bench/coremark51; without it that benchmark is skipped.
#include "ToolProcess.h"
#include "mcs51/MemoryImages.h"
#include "sim51/Sim8051.h"
#include "toolchain/hex/IntelHex.h"

#include <benchmark/benchmark.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Piece {
    uint16_t at;
    std::vector<uint8_t> bytes;
};

// DJNZ R7,$; SJMP 0
const std::vector<Piece> TightLoop = {{0x0000, {0xDF, 0xFE, 0x80, 0xFC}}};

// Timer 0 in mode 1 interrupting a loop of table reads, arithmetic through
// the upper internal RAM, XDATA writes, the stack, MUL and bit operations.
const std::vector<Piece> Mixed = {
    {0x0000, {0x02, 0x00, 0x30}},                               // LJMP 0030h
    {0x000B, {0x05, 0x40, 0x32}},                               // INC 40h; RETI
    {0x0030, {0x75, 0x89, 0x01, 0x75, 0xA8, 0x82, 0xD2, 0x8C,   // TMOD, IE, SETB TR0
              0x90, 0x01, 0x00, 0x78, 0x90, 0x7F, 0x10,         // loop: DPTR, R0, R7
              0xE4, 0x93, 0x26, 0xF6, 0xF0, 0xA3, 0x08,         // inner: CLR A ... INC R0
              0xC0, 0xE0, 0xD0, 0xF0, 0xA4, 0x33, 0xB2, 0x00,   // PUSH ACC; POP B; MUL; RLC; CPL 00h
              0x92, 0x01, 0xDF, 0xED, 0x80, 0xE4}},             // MOV 01h,C; DJNZ R7,inner; SJMP loop
};

void Load(orlo::TMemoryImages &m, const std::vector<Piece> &program)
{
    for (const auto &p : program)
        std::copy(p.bytes.begin(), p.bytes.end(), m.CodeImage.begin() + p.at);
}

// Runs the core as the run worker does: batches of 100 instructions.
void RunCore(benchmark::State &state, const std::vector<Piece> &program)
{
    orlo::TMemoryImages images;
    Load(images, program);
    orlo::TSim8051 sim(images);
    sim.ResetTarget();
    constexpr int Batches = 1000;
    for (auto _ : state) {
        for (int i = 0; i < Batches; ++i) {
            sim.SimRun(100);
        }
        benchmark::DoNotOptimize(sim.CorePC);
    }
    state.SetItemsProcessed(state.iterations() * Batches * 100);
}

void BM_SimTightLoop(benchmark::State &state) { RunCore(state, TightLoop); }
BENCHMARK(BM_SimTightLoop);

void BM_SimMixed(benchmark::State &state) { RunCore(state, Mixed); }
BENCHMARK(BM_SimMixed);

// The mixed program in s51: one process per iteration stepping Steps
// instructions (its start-up is small beside them).
void BM_S51Mixed(benchmark::State &state)
{
    if (QStandardPaths::findExecutable("s51").isEmpty()) {
        state.SkipWithError("s51 is not installed");
        return;
    }
    QTemporaryDir dir;
    const std::string hexPath = (dir.path() + "/mixed.ihx").toStdString();
    orlo::TMemoryImages images;
    Load(images, Mixed);
    std::ofstream(hexPath) << orlo::ComposeIntelHex(images.CodeImage.data(), 0x0000, 0x00FF);
    constexpr long Steps = 2000000;
    const QByteArray commands =
        QByteArray("file \"") + hexPath.c_str() + "\"\nstep " + QByteArray::number(static_cast<qlonglong>(Steps)) + "\nquit\n";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        QProcess p;
        p.start("s51", {"-t", "C52", "-b", "-q", "-c", "-"});
        p.waitForStarted();
        p.write(commands);
        p.closeWriteChannel();
        p.waitForFinished(600000);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
    }
    state.SetItemsProcessed(state.iterations() * Steps);
}
BENCHMARK(BM_S51Mixed)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// ---- whole processes: orlotool sim against s51 ----

// Nested DJNZ loops around DJNZ R7,$ (about 50 million instructions), ending
// at TightEnd.
const std::vector<Piece> NestedTightLoop = {{0x0000, {0x7C, 0x03,    // MOV R4,#3
                                                      0xDF, 0xFE,    // DJNZ R7,$
                                                      0xDE, 0xFC,    // DJNZ R6,0002h
                                                      0xDD, 0xFA,    // DJNZ R5,0002h
                                                      0xDC, 0xF8,    // DJNZ R4,0002h
                                                      0x80, 0xFE}}}; // SJMP $
constexpr uint16_t TightEnd = 0x000A;
// main51.c leaves CoreMark's CRCs at FF00h and ends at FFF0h.
constexpr uint16_t CoreMarkEnd = 0xFFF0;
constexpr uint16_t CoreMarkCrcs = 0xFF00;
constexpr int CoreMarkIterations = 4;

int RunCount()
{
    const char *e = std::getenv("ORLO_BENCH_RUNS");
    const int n = e ? std::atoi(e) : 0;
    return n > 0 ? n : 5;
}

// The command line with taskset in front when it is installed.
std::pair<std::string, std::vector<std::string>> Pinned(const std::string &program, std::vector<std::string> args)
{
    if (QStandardPaths::findExecutable("taskset").isEmpty())
        return {program, args};
    int cpu = -1;
    if (const char *e = std::getenv("ORLO_BENCH_CPU"))
        cpu = std::atoi(e);
    if (cpu < 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) == 0)
            for (int c = 0; c < CPU_SETSIZE; ++c)
                if (CPU_ISSET(c, &set))
                    cpu = c;
    }
    args.insert(args.begin(), {"-c", std::to_string(std::max(cpu, 0)), program});
    return {"taskset", args};
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Runs the program in the core until end, as the processes do; returns the
// instructions executed (0 when it never got there).
uint64_t InstructionsUntil(orlo::TMemoryImages &images, uint16_t end)
{
    orlo::TSim8051 sim(images);
    sim.ResetTarget();
    const std::vector<uint16_t> stops{end};
    uint64_t done = 0;
    while (done < 4000000000ull) {
        const orlo::TSimRun run = sim.SimRun(10000, stops);
        done += run.Executed;
        if (run.Stop == orlo::TSimStop::StopAddress)
            return done;
    }
    return 0;
}

// Times orlotool sim and s51 on the Intel HEX file hex, both run until end.
void CompareProcesses(benchmark::State &state, const std::filesystem::path &hex, uint16_t end, uint64_t instructions)
{
    if (QStandardPaths::findExecutable("s51").isEmpty()) {
        state.SkipWithError("s51 is not installed");
        return;
    }
    char until[8];
    std::snprintf(until, sizeof until, "%04X", unsigned(end));
    const std::filesystem::path commands = hex.parent_path() / "s51.cmd";
    std::ofstream(commands) << "file \"" << hex.string() << "\"\nbreak " << end << "\nrun\nquit\n";
    const auto ours = Pinned(orlo::bench::ToolPath(), {"sim", hex.string(), "--until", until, "--steps", "4000000000"});
    const auto theirs = Pinned("s51", {"-t", "C52", "-b", "-q", "-C", commands.string()});
    struct TTimes {
        std::vector<double> wall, cpu;
    };
    auto timed = [](const std::pair<std::string, std::vector<std::string>> &command, TTimes &times) {
        double cpuMs = 0;
        const auto start = std::chrono::steady_clock::now();
        const bool ok = orlo::bench::RunProcess(command.first, command.second, {}, &cpuMs);
        times.wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        times.cpu.push_back(cpuMs / 1e3);
        return ok;
    };
    TTimes ourTimes, theirTimes;
    for (auto _ : state) {
        for (int r = 0; r < RunCount(); ++r)
            if (!timed(ours, ourTimes) || !timed(theirs, theirTimes)) {
                state.SkipWithError("a simulator process failed");
                return;
            }
        state.SetIterationTime(Median(ourTimes.wall));
    }
    const double ourSeconds = Median(ourTimes.wall), theirSeconds = Median(theirTimes.wall);
    state.counters["orlotool_s"] = ourSeconds;
    state.counters["s51_s"] = theirSeconds;
    state.counters["ratio"] = theirSeconds / ourSeconds;
    // The same from the processes' own processor time (user and system),
    // which a busy machine disturbs less.
    state.counters["cpu_ratio"] = Median(theirTimes.cpu) / Median(ourTimes.cpu);
    state.counters["instr_per_s"] = static_cast<double>(instructions) / ourSeconds;
    state.counters["instructions"] = static_cast<double>(instructions);
}

void BM_ProcessTightLoop(benchmark::State &state)
{
    QTemporaryDir dir;
    const std::filesystem::path hex = (dir.path() + "/tight.ihx").toStdString();
    orlo::TMemoryImages images;
    Load(images, NestedTightLoop);
    std::ofstream(hex) << orlo::ComposeIntelHex(images.CodeImage.data(), 0x0000, 0x00FF);
    orlo::TMemoryImages run;
    Load(run, NestedTightLoop);
    CompareProcesses(state, hex, TightEnd, InstructionsUntil(run, TightEnd));
}
BENCHMARK(BM_ProcessTightLoop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// Builds CoreMark into dir/coremark.ihx; an error text when it cannot.
std::string BuildCoreMark(const std::filesystem::path &dir)
{
    const char *source = std::getenv("ORLO_COREMARK_DIR");
    if (!source || !*source)
        return "ORLO_COREMARK_DIR (a CoreMark checkout) is not set";
    if (QStandardPaths::findExecutable("sdcc").isEmpty())
        return "sdcc is not installed";
    const std::filesystem::path port = std::filesystem::path(ORLO_SOURCE_DIR) / "bench" / "coremark51";
    // The parameter stack goes to external RAM (the internal 256 bytes are too
    // few for CoreMark's calls); sdcc ships no library built so, so the
    // arithmetic helpers CoreMark needs are built from sdcc's library sources.
    std::filesystem::path libSource;
    for (const char *d : {"/usr/share/sdcc/lib/src", "/usr/local/share/sdcc/lib/src"})
        if (std::filesystem::exists(std::filesystem::path(d) / "_mullong.c"))
            libSource = d;
    if (libSource.empty())
        return "sdcc's library sources are not installed";
    const std::vector<std::string> flags = {"-mmcs51", "--model-large", "--stack-auto", "--xstack",
                                            "--iram-size", "256", "--xram-size", "65536", "--code-size", "65536",
                                            "-DITERATIONS=" + std::to_string(CoreMarkIterations),
                                            "-I" + port.string(), "-I" + std::string(source)};
    std::vector<std::string> objects;
    auto compile = [&](const std::filesystem::path &c) {
        std::vector<std::string> args = flags;
        const std::string rel = c.stem().string() + ".rel";
        args.insert(args.end(), {"-c", c.string(), "-o", rel});
        objects.push_back(rel);
        return orlo::bench::RunProcess("sdcc", args, dir);
    };
    for (const char *f : {"_mullong", "_divulong", "_modulong", "_divslong", "_modslong", "_mulint", "_divsint",
                          "_modsint", "_divuint", "_moduint"})
        if (!compile(libSource / (std::string(f) + ".c")))
            return std::string("sdcc failed on ") + f;
    for (const char *f : {"core_list_join", "core_matrix", "core_state", "core_util"})
        if (!compile(std::filesystem::path(source) / (std::string(f) + ".c")))
            return std::string("sdcc failed on ") + f;
    std::vector<std::string> args = flags;
    std::filesystem::path library;
    for (const char *d : {"/usr/share/sdcc/lib/large-stack-auto", "/usr/local/share/sdcc/lib/large-stack-auto"})
        if (std::filesystem::exists(d))
            library = d;
    if (!library.empty())
        args.insert(args.end(), {"-L", library.string()});
    args.push_back((port / "main51.c").string());
    args.insert(args.end(), objects.begin(), objects.end());
    args.insert(args.end(), {"-o", "coremark.ihx"});
    // The linker warns that the helpers were built with options of their own
    // (and exits with 1); the reference CRCs check the program.
    orlo::bench::RunProcess("sdcc", args, dir);
    if (!std::filesystem::exists(dir / "coremark.ihx"))
        return "sdcc failed to link CoreMark";
    return {};
}

void BM_ProcessCoreMark(benchmark::State &state)
{
    QTemporaryDir dir;
    const std::filesystem::path folder = dir.path().toStdString();
    if (const std::string error = BuildCoreMark(folder); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::filesystem::path hex = folder / "coremark.ihx";
    orlo::TMemoryImages images;
    std::ifstream in(hex);
    std::stringstream text;
    text << in.rdbuf();
    orlo::THexParseResult program;
    if (!orlo::ParseIntelHex(text.str(), 0x10000, program)) {
        state.SkipWithError(("coremark.ihx: " + program.Error).c_str());
        return;
    }
    for (const auto &record : program.Records)
        std::copy(record.Data.begin(), record.Data.end(), images.CodeImage.begin() + record.Address);
    const uint64_t instructions = InstructionsUntil(images, CoreMarkEnd);
    // The CRCs of CoreMark's performance run: list, matrix and state.
    auto crc = [&](int i) {
        return images.XDataImage[CoreMarkCrcs + 2 * i] | images.XDataImage[CoreMarkCrcs + 2 * i + 1] << 8;
    };
    if (!instructions || crc(0) != 0xE714 || crc(1) != 0x1FD7 || crc(2) != 0x8E3A) {
        state.SkipWithError("CoreMark did not end with its reference CRCs");
        return;
    }
    CompareProcesses(state, hex, CoreMarkEnd, instructions);
}
BENCHMARK(BM_ProcessCoreMark)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
