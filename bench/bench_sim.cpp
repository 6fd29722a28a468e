// Speed of the 8051 core in simulated instructions per second, on a tight
// loop and on a mixed program with a timer interrupt, and the same mixed
// program in the s51 simulator of sdcc-ucsim, so that the ratio can be read
// in one run (items_per_second of BM_SimMixed over that of BM_S51Mixed).
#include "common/MemoryImages.h"
#include "sim51/Sim8051.h"
#include "toolchain/hex/IntelHex.h"

#include <benchmark/benchmark.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <chrono>
#include <fstream>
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
            sim.SimRunCount = 100;
            sim.SimRun();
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

} // namespace
